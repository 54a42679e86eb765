// The character capsule's move: collide-and-slide on Bullet's convex sweeps.
//
// A move runs three passes, each a short collide-and-slide loop (sweep, stop skinWidth short of
// the hit, slide the rest along the surface, up to kIterations times):
//   up    the upward part of the motion, plus stepOffset when walking on the ground;
//   side  the horizontal part: walkable slopes are climbed, steeper ones and walls slide;
//   down  the downward part, plus what the up pass climbed for the step, plus (on the ground) a
//         short probe that keeps the capsule on the ground while it walks down slopes and steps.
// The flags say what the move touched: a move with no vertical part is Below only where it came
// down on something (the step's way down, the probe), so a move that goes nowhere is None.
// A step that lands on a surface steeper than slopeLimit, or higher than stepOffset above the
// floor it started from, is undone and the move is made again without it, so steep slopes cannot be
// climbed in small steps. A capsule that starts inside something is first pushed out. Hits are
// collected and raised as capsule-hit events on the capsule's own object when the move is done, so
// handlers never see a half-made move.

#include <algorithm>
#include <cmath>

#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

constexpr int kIterations = 4;
constexpr float kEpsilon = 1e-5f;
constexpr float kFlat = 0.999f;  // normals this close (cosine) are one surface

struct SweepHit {
  bool hit = false;
  float fraction = 1.0f;
  Vec3 normal{0.0f};
  Vec3 point{0.0f};
  const btCollisionObject* object = nullptr;
  int child = -1;
};

// Closest solid hit along a sweep, skipping the capsule itself, triggers, ignored pairs and
// surfaces the capsule moves away from or along (so a capsule resting on a floor slides freely).
struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
  SweepCallback(PhysicsService::Impl& impl, const btCollisionObject* self, const btVector3& from,
                const btVector3& to, const btVector3& dir)
      : ClosestConvexResultCallback(from, to), impl(impl), self(self), dir(dir) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse()) return false;
    if (!ClosestConvexResultCallback::needsCollision(proxy)) return false;
    return impl.ignored.empty() || !impl.Ignored(self, o);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    const btVector3 n =
        normalInWorld ? r.m_hitNormalLocal
                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.dot(dir) > -1e-4f) return btScalar(1);
    const btScalar f = ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
  PhysicsService::Impl& impl;
  const btCollisionObject* self;
  btVector3 dir;
  int child = -1;
};

// A short ray for the true surface under an edge contact.
struct SurfaceRay final : btCollisionWorld::ClosestRayResultCallback {
  SurfaceRay(PhysicsService::Impl& impl, const btCollisionObject* self, const btVector3& from,
             const btVector3& to)
      : ClosestRayResultCallback(from, to), impl(impl), self(self) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse()) return false;
    if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
    return impl.ignored.empty() || !impl.Ignored(self, o);
  }
  PhysicsService::Impl& impl;
  const btCollisionObject* self;
};

// Contacts that push the capsule out of what it starts inside.
struct PenetrationCallback final : btCollisionWorld::ContactResultCallback {
  PenetrationCallback(PhysicsService::Impl& impl, const btCollisionObject* self)
      : impl(impl), self(self) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse()) return false;
    if (!ContactResultCallback::needsCollision(proxy)) return false;
    return impl.ignored.empty() || !impl.Ignored(self, o);
  }
  btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    const float d = p.getDistance();
    if (d >= deepest) return 0;
    deepest = d;
    // The normal points from the second object towards the first.
    const btVector3 n = w0->getCollisionObject() == self ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
    push = FromBt(n) * -d;
    return 0;
  }
  PhysicsService::Impl& impl;
  const btCollisionObject* self;
  float deepest = -1e-4f;
  Vec3 push{0.0f};
};

enum class Pass { Up, Side, Down };

}  // namespace

CollisionFlags PhysicsService::Impl::Move(CharacterController& cc, std::uint32_t r,
                                          const Vec3& motionIn) {
  ColliderRec& rec = colliders[r];
  if (!rec.joined || rec.role != Role::Character) return CollisionFlags::None;
  world.Stale();  // the capsule moves
  btCollisionObject& self = *rec.own;
  auto* shape = static_cast<btConvexShape*>(rec.shape->shape.get());
  SceneObject& object = *rec.object;
  const Vec3 k = glm::abs(rec.scale);
  const float radius = std::fabs(cc.radius) * std::max(k.x, k.z);
  const float halfHeight = std::max(std::fabs(cc.height) * k.y * 0.5f, radius);
  const float skin = std::max(cc.skinWidth, 0.0f);
  const float walkable = std::cos(glm::radians(std::clamp(cc.slopeLimit, 0.0f, 90.0f)));
  const bool wasGrounded = cc.IsGrounded();
  Vec3 motion = motionIn;
  if (!std::isfinite(motion.x) || !std::isfinite(motion.y) || !std::isfinite(motion.z))
    motion = Vec3(0.0f);
  if (glm::length(motion) < cc.minMoveDistance) motion = Vec3(0.0f);

  const Vec3 start = FromBt(self.getWorldTransform().getOrigin());
  Vec3 pos = start;
  const auto place = [&](const Vec3& p) { self.getWorldTransform().setOrigin(ToBt(p)); };

  // Out of anything it was put inside (a teleport, a body that moved into it).
  for (int i = 0; i < kIterations; ++i) {
    PenetrationCallback pc(*this, &self);
    world.contactTest(&self, pc);
    if (pc.push == Vec3(0.0f)) break;
    pos += pc.push;
    place(pos);
  }

  struct Hit {
    std::uint32_t collider;
    std::uint32_t generation;
    Vec3 point, normal, direction;
    float length;
  };
  std::vector<Hit> hits;
  CollisionFlags flags = CollisionFlags::None;
  bool landed = false;
  bool landedSteep = false;
  float landedHeight = -1e30f;  // highest point it came down on

  const auto sweep = [&](const Vec3& from, const Vec3& to, const Vec3& dir) {
    SweepHit h;
    SweepCallback cb(*this, &self, ToBt(from), ToBt(to), ToBt(dir));
    const btQuaternion upright(0, 0, 0, 1);
    world.convexSweepTest(shape, btTransform(upright, ToBt(from)), btTransform(upright, ToBt(to)),
                          cb, 0.0f);
    if (!cb.hasHit()) return h;
    h.hit = true;
    h.fraction = cb.m_closestHitFraction;
    h.normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
    h.point = FromBt(cb.m_hitPointWorld);
    h.object = cb.m_hitCollisionObject;
    h.child = h.object->getUserIndex2() == kBodyObject ? cb.child : -1;
    return h;
  };

  const Vec3 horizontal(motion.x, 0.0f, motion.z);
  const bool walking = glm::length(horizontal) > kEpsilon;

  const auto slide = [&](Vec3 remaining, Pass pass) {
    for (int i = 0; i < kIterations; ++i) {
      const float len = glm::length(remaining);
      if (len < kEpsilon) return;
      const Vec3 dir = remaining / len;
      // Look skinWidth further than the move: a surface within the skin of where the capsule
      // ends up is touched, and the capsule stops the skin short of it.
      const float reach = len + skin;
      const SweepHit h = sweep(pos, pos + dir * reach, dir);
      if (!h.hit) {
        pos += remaining;
        return;
      }
      const float approach = std::max(-glm::dot(dir, h.normal), 0.05f);
      const float advance = std::clamp(reach * h.fraction - skin / approach, 0.0f, len);
      pos += dir * advance;
      const float bottom = pos.y - (halfHeight - radius);
      const float top = pos.y + (halfHeight - radius);
      bool isWalkable = h.normal.y >= walkable;
      bool onRim = false;  // standing on an edge with the axis well past it
      if (pass == Pass::Down && h.normal.y > 0.0f && h.normal.y < kFlat &&
          (!isWalkable || !walking)) {
        // The capsule's round bottom on an edge gets a slanted contact normal; what counts is
        // the surface the edge belongs to, just beyond the contact seen from the capsule.
        Vec3 beyond(h.point.x - pos.x, 0.0f, h.point.z - pos.z);
        const float off = glm::length(beyond);  // from the capsule's axis to the contact
        if (off > kEpsilon) beyond = beyond / off * 0.02f;
        const Vec3 from = h.point + beyond + Vec3(0, 0.05f, 0);
        SurfaceRay ray(*this, &self, ToBt(from), ToBt(from - Vec3(0, 0.1f, 0)));
        world.rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        const Vec3 surface = ray.hasHit() ? FromBt(ray.m_hitNormalWorld.normalized()) : Vec3(0.0f);
        const bool edge = ray.hasHit() && glm::dot(surface, h.normal) < kFlat;
        if (ray.hasHit() && surface.y >= walkable) isWalkable = true;
        // A walking capsule goes on over the edge (stairs, the step's way down). One that stands
        // still with its axis more than half its radius past the edge rests on the rim of its
        // bottom only: it slips off instead of hanging in the air (the touch is a side touch,
        // so its fall speed grows), as a foot would.
        if (edge && !walking && off > 0.5f * radius) {
          isWalkable = false;
          onRim = true;
        }
      }
      if (h.point.y <= bottom + 1e-3f && !onRim)
        flags |= CollisionFlags::Below;
      else if (h.point.y >= top - 1e-3f)
        flags |= CollisionFlags::Above;
      else
        flags |= CollisionFlags::Sides;
      const std::uint32_t hitRec = Resolve(h.object, h.child);
      if (hitRec != kNoRecord)
        hits.push_back({hitRec, colliders.Hot(hitRec).generation, h.point, h.normal, dir, advance});
      Vec3 leftover = dir * (len - advance);
      if (pass == Pass::Up) return;
      if (pass == Pass::Down) {
        if (h.normal.y > 0.0f) {
          landed = true;
          landedHeight = std::max(landedHeight, h.point.y);
        }
        if (isWalkable) return;
        landedSteep = true;
        leftover -= h.normal * glm::dot(leftover, h.normal);  // slides down steep slopes
      } else {
        Vec3 n = h.normal;
        if (!isWalkable) {  // walls and steep slopes block; only walkable ground is climbed
          n.y = 0.0f;
          if (glm::length(n) < kEpsilon) return;
          n = glm::normalize(n);
        }
        leftover -= n * glm::dot(leftover, n);
      }
      remaining = leftover;
    }
  };

  const bool moving = walking || motion.y < 0.0f;
  const float rise = std::max(motion.y, 0.0f);
  const float fall = std::max(-motion.y, 0.0f);
  const Vec3 base = pos;  // after the push out
  const auto attempt = [&](float stepUp) {
    pos = base;
    flags = CollisionFlags::None;
    hits.clear();
    landed = landedSteep = false;
    landedHeight = -1e30f;
    slide(Vec3(0.0f, rise + stepUp, 0.0f), Pass::Up);
    const float stepClimbed = std::min(stepUp, std::max(0.0f, pos.y - base.y));
    slide(horizontal, Pass::Side);
    slide(Vec3(0.0f, -(fall + stepClimbed), 0.0f), Pass::Down);
    // On the ground, going somewhere and not rising: keep to the ground over small drops
    // (slopes, stairs down). A move that goes nowhere touches nothing, so a capsule that stands
    // still without pressing down is not on the ground (nothing holds it there).
    if (wasGrounded && moving && motion.y <= 0.0f && !landed) {
      const Vec3 before = pos;
      const CollisionFlags beforeFlags = flags;
      const std::size_t beforeHits = hits.size();
      slide(Vec3(0.0f, -(skin + (walking ? cc.stepOffset : 0.0f) + 0.01f), 0.0f), Pass::Down);
      if (!landed) {  // nothing below within reach: the capsule walked off an edge
        pos = before;
        flags = beforeFlags;
        hits.resize(beforeHits);
      }
    }
  };
  const float stepUp =
      wasGrounded && walking && motion.y <= 0.0f ? std::max(cc.stepOffset, 0.0f) : 0.0f;
  attempt(stepUp);
  // Undo a step onto something steeper than the slope limit, or higher than the step offset.
  const float bottom = base.y - halfHeight;
  if (stepUp > 0.0f && (landedSteep || landedHeight > bottom - skin + stepUp + 1e-3f))
    attempt(0.0f);

  place(pos);
  world.updateSingleAabb(&self);
  const Vec3 moved = pos - start;
  object.SetPosition(object.Position() + moved);
  rec.stamp = object.PoseStamp();
  const float dt = engine.GetTime().FrameTime();
  SetMoveResult(cc, flags, dt > 0.0f ? moved / dt : Vec3(0.0f));

  World& w = engine.GetWorld();
  const std::uint32_t generation = colliders.Hot(r).generation;  // rec may move while handlers run
  for (const Hit& h : hits) {
    ColliderRec* self2 = colliders.Live(r, generation);
    ColliderRec* other = colliders.Live(h.collider, h.generation);
    if (self2 == nullptr) break;  // a handler took the capsule out of physics
    if (other == nullptr) continue;
    CapsuleHit hit;
    hit.collider = other->collider;
    hit.point = h.point;
    hit.normal = h.normal;
    hit.moveDirection = h.direction;
    hit.moveLength = h.length;
    w.RaiseEvent(*self2->object, Hook::CapsuleHit, [&](Component& c) { c.OnCapsuleHit(hit); });
  }
  return flags;
}

}  // namespace eva
