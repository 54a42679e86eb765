#pragma once
// The aim of the teleport, apart from any component: the fixed-step ballistic arc cast on the
// physics service's ray casts, and the tests that decide whether a hit is a place to land.
//
// The arc. From `start`, each step casts one ray along the step's velocity, exactly as long as
// it, then moves on by it and bends it by gravity: v0 = forward * forwardForce / lineResolution,
// g = gravity * gravityRatio / lineResolution^2. The arc ends at the first hit (its last point
// is the hit point) or, without one, once it holds kArcPointLimit + 1 points (1,000 steps and
// the start). Triggers are not hit. Settings that give no finite step (a lineResolution of 0)
// give an arc of the start point alone, which hits nothing.
//
// Targets. `AnyCollider`: every hit. `TaggedPoint`, `Tag`: the hit collider's object carries
// `theTag` exactly (an empty `theTag` accepts nothing). `NavMesh`: a point drawn within 0.01 of
// the hit has the navigation mesh's "Walkable" area within 1.0 of it.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/Enum.h"
#include "host/core/Math.h"
#include "host/physics/PhysicsService.h"

namespace eva {

class Engine;

enum class TeleportType { NavMesh = 0, TaggedPoint = 1, AnyCollider = 2, Tag = 3 };

template <>
struct EnumTraits<TeleportType> {
  static constexpr std::string_view kName = "TeleportType";
  static constexpr std::array kMembers{
      std::pair{TeleportType::NavMesh, std::string_view("NavMesh")},
      std::pair{TeleportType::TaggedPoint, std::string_view("TaggedPoint")},
      std::pair{TeleportType::AnyCollider, std::string_view("AnyCollider")},
      std::pair{TeleportType::Tag, std::string_view("Tag")}};
};

// An arc that has grown past this many points without a hit ends there.
inline constexpr std::size_t kArcPointLimit = 1000;

struct ArcSettings {
  float forwardForce = 10.0f;
  float gravityRatio = 1.0f;
  float lineResolution = 25.0f;
};

// Casts the arc from `start` along `forward` (a unit vector) under the world's gravity. Fills
// `points` (cleared first; its capacity is kept, so a cast every frame allocates nothing once it
// has grown) and returns whether it hit, with the hit in `hit`.
bool CastArc(PhysicsService& physics, const Vec3& start, const Vec3& forward,
             const ArcSettings& settings, std::vector<Vec3>& points, RaycastHit& hit);

// The target tests of the teleport's modes.
bool TagTeleport(const RaycastHit& hit, std::string_view theTag);
// A point on the "Walkable" navigation mesh within 1.0 of `center` + a random point of the
// sphere of radius `range`: true with it in `result`, false with `result` the zero vector.
bool RandomPoint(Engine& engine, const Vec3& center, float range, Vec3& result);
bool NavMeshTeleport(Engine& engine, const RaycastHit& hit);
bool IsValidTarget(Engine& engine, TeleportType mode, const RaycastHit& hit,
                   std::string_view theTag);

}  // namespace eva
