/*
 * Finds where a teleport aim lands and whether that place is allowed. CastArc traces a falling
 * path to its first hit, and IsValidTarget judges such a hit by tag, by navigation mesh or not at
 * all, depending on the mode. The functions keep no state between calls: the caller owns the
 * points and the hit.
 */
#include "locomotion/TeleportCast.h"

#include <cmath>

#include "host/core/Engine.h"
#include "host/navigation/NavigationService.h"
#include "host/physics/Collider.h"

namespace eva {

namespace {

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool CastArc(PhysicsService& physics, const Vec3& start, const Vec3& forward,
             const ArcSettings& settings, std::vector<Vec3>& points, RaycastHit& hit) {
  points.clear();
  points.push_back(start);
  const float res = settings.lineResolution;
  // With the default settings a unit `forward` gives a first step of 10 / 25 = 0.4. Gravity is
  // divided by 25 * 25 = 625 because it changes the step once per step.
  Vec3 v = forward * settings.forwardForce / res;
  const Vec3 g = physics.Gravity() * settings.gravityRatio / (res * res);
  if (!Finite(start) || !Finite(v) || !Finite(g)) return false;
  // The whole path first, then one cast of its steps in order: the same rays, stopping at the
  // same first hit, as casting step by step, for less than half the cost per step.
  points.resize(kArcPointLimit + 1);
  Vec3 p = start;
  for (std::size_t i = 1; i <= kArcPointLimit; ++i) {
    // The position moves before gravity bends the step, so the first step runs straight along
    // `forward`.
    p += v;
    v += g;
    points[i] = p;
  }
  std::size_t step = 0;
  if (!physics.LinecastPath(points.data(), points.size(), hit, step)) return false;
  // A hit on step 0 lies between points 0 and 1: one point is kept and the hit point becomes the
  // second.
  points.resize(step + 1);
  points.push_back(hit.point);
  return true;
}

bool TagTeleport(const RaycastHit& hit, std::string_view theTag) {
  return !theTag.empty() && hit.collider != nullptr && hit.collider->GetObject().CompareTag(theTag);
}

bool RandomPoint(Engine& engine, const Vec3& center, float range, Vec3& result) {
  NavigationService& nav = engine.RequireService<NavigationService>();
  const Vec3 candidate = center + engine.GetRandom().InsideUnitSphere() * range;
  // An unknown area gives a negative index, which must be ruled out before it is used as a shift
  // count.
  const int walkable = nav.AreaFromName("Walkable");
  NavMeshHit found;
  if (walkable >= 0 && nav.SamplePosition(candidate, 1.0f, 1u << walkable, found)) {
    result = found.position;
    return true;
  }
  result = Vec3(0.0f);
  return false;
}

bool NavMeshTeleport(Engine& engine, const RaycastHit& hit) {
  Vec3 unused;
  return RandomPoint(engine, hit.point, 0.01f, unused);
}

bool IsValidTarget(Engine& engine, TeleportType mode, const RaycastHit& hit,
                   std::string_view theTag) {
  switch (mode) {
    case TeleportType::NavMesh:
      return NavMeshTeleport(engine, hit);
    case TeleportType::TaggedPoint:
    case TeleportType::Tag:
      return TagTeleport(hit, theTag);
    case TeleportType::AnyCollider:
      return true;
  }
  return false;
}

}  // namespace eva
