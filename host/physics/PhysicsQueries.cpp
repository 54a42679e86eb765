// Queries between steps: ray casts, and the ignored pairs that the broad phase filters out.

#include <algorithm>
#include <cassert>
#include <cmath>

#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

class IgnoreFilter final : public btOverlapFilterCallback {
 public:
  explicit IgnoreFilter(PhysicsService::Impl& impl) : m_impl(impl) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const bool collides = (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
                          (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
    if (!collides || m_impl.ignored.empty()) return collides;
    return !m_impl.Ignored(static_cast<const btCollisionObject*>(p0->m_clientObject),
                           static_cast<const btCollisionObject*>(p1->m_clientObject));
  }

 private:
  PhysicsService::Impl& m_impl;
};

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, bool hitTriggers)
      : ClosestRayResultCallback(from, to), hitTriggers(hitTriggers) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!hitTriggers && !o->hasContactResponse()) return false;
    return ClosestRayResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
  bool hitTriggers;
  int child = -1;
};

}  // namespace

std::unique_ptr<btOverlapFilterCallback> MakeIgnoreFilter(PhysicsService::Impl& impl) {
  return std::make_unique<IgnoreFilter>(impl);
}

bool PhysicsService::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                             RaycastHit& hit, QueryTriggers triggers) {
  Impl& m = *m_impl;
  const float len = glm::length(direction);
  if (!(len > 0.0f) || !(maxDistance > 0.0f) || !std::isfinite(len)) return false;
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z))
    return false;
  maxDistance = std::min(maxDistance, 1e6f);
  m.Sync();
  m.FlushBounds();
  const Vec3 dir = direction / len;
  const btVector3 from = ToBt(origin), to = ToBt(origin + dir * maxDistance);
  RayCallback cb(from, to, triggers == QueryTriggers::Hit);
  m.world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  const std::uint32_t r = m.Resolve(
      cb.m_collisionObject, cb.m_collisionObject->getUserIndex2() == kBodyObject ? cb.child : -1);
  if (r == kNoRecord) return false;
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
  hit.distance = cb.m_closestHitFraction * maxDistance;
  hit.collider = m.colliders[r].collider;
  return true;
}

bool PhysicsService::Impl::Ignored(const btCollisionObject* a, const btCollisionObject* b) {
  for (const IgnoredPair& p : ignored) {
    Collider* ca = p.a.TryGet();
    Collider* cb = p.b.TryGet();
    if (ca == nullptr || cb == nullptr || ca->m_physicsId == 0 || cb->m_physicsId == 0) continue;
    const btCollisionObject* oa = BulletObject(ca->m_physicsId - 1);
    const btCollisionObject* ob = BulletObject(cb->m_physicsId - 1);
    if ((oa == a && ob == b) || (oa == b && ob == a)) return true;
  }
  return false;
}

void PhysicsService::Impl::RefilterPair(Collider& a, Collider& b) {
  // The broad phase asks the filter only when a pair appears: drop an existing pair, or
  // re-insert the proxy so that a pair no longer ignored is found again.
  if (a.m_physicsId == 0 || b.m_physicsId == 0) return;
  btCollisionObject* oa = BulletObject(a.m_physicsId - 1);
  btCollisionObject* ob = BulletObject(b.m_physicsId - 1);
  if (oa == nullptr || ob == nullptr || oa == ob) return;
  if (Ignored(oa, ob)) {
    world.getPairCache()->removeOverlappingPair(oa->getBroadphaseHandle(),
                                                ob->getBroadphaseHandle(), &dispatcher);
  } else {
    world.refreshBroadphaseProxy(oa);
  }
}

void PhysicsService::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  Impl& m = *m_impl;
  std::erase_if(m.ignored, [&](const IgnoredPair& p) {
    if (!p.a || !p.b) return true;  // one side is gone
    return (p.a.TryGet() == &a && p.b.TryGet() == &b) || (p.a.TryGet() == &b && p.b.TryGet() == &a);
  });
  if (ignore) m.ignored.push_back({Ref<Collider>(a), Ref<Collider>(b)});
  m.RefilterPair(a, b);
}

bool PhysicsService::IsIgnoringCollision(const Collider& a, const Collider& b) const {
  for (const IgnoredPair& p : m_impl->ignored)
    if ((p.a.TryGet() == &a && p.b.TryGet() == &b) || (p.a.TryGet() == &b && p.b.TryGet() == &a))
      return true;
  return false;
}

}  // namespace eva
