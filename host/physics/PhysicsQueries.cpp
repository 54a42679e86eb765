// Queries between steps: ray casts, and the ignored pairs that the broad phase filters out.

#include <algorithm>
#include <cassert>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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

enum class Entry { NotPrimitive, Hit, Miss };

// Where the segment a + t d (t in 0..1, in the shape's own space) first enters a box, a sphere or
// a capsule, by their equations: the surface itself, to float precision. A segment that starts
// inside is a miss, as it is for Bullet.
Entry ExactEntry(const btCollisionShape& shape, const btVector3& a, const btVector3& d, btScalar& t,
                 btVector3& normal) {
  // The first t >= 0 at which a + t d is at distance r from the point c (along `along` only
  // when `along` is given: the distance from the axis through c).
  const auto round = [&](const btVector3& c, btScalar r, int axis, btScalar& at, btVector3& n) {
    btVector3 p = a - c, q = d;
    if (axis >= 0) p[axis] = q[axis] = 0;
    const btScalar qq = q.dot(q), pq = p.dot(q), pp = p.dot(p) - r * r;
    if (qq <= 0 || pp < 0) return false;  // parallel to the axis, or starting inside
    const btScalar disc = pq * pq - qq * pp;
    if (disc < 0) return false;
    at = (-pq - btSqrt(disc)) / qq;
    if (at < 0 || at > 1) return false;
    n = (p + q * at) / r;
    return true;
  };
  switch (shape.getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
      const btVector3 h = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
      btScalar enter = -BT_LARGE_FLOAT, leave = BT_LARGE_FLOAT;
      int axis = -1;
      for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) {
          if (a[i] < -h[i] || a[i] > h[i]) return Entry::Miss;
          continue;
        }
        btScalar t0 = (-h[i] - a[i]) / d[i], t1 = (h[i] - a[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) {
          enter = t0;
          axis = i;
        }
        leave = std::min(leave, t1);
      }
      if (axis < 0 || enter > leave || enter < 0 || enter > 1) return Entry::Miss;
      t = enter;
      normal.setZero();
      normal[axis] = d[axis] > 0 ? -1 : 1;
      return Entry::Hit;
    }
    case SPHERE_SHAPE_PROXYTYPE:
      return round(btVector3(0, 0, 0), static_cast<const btSphereShape&>(shape).getRadius(), -1, t,
                   normal)
                 ? Entry::Hit
                 : Entry::Miss;
    case CAPSULE_SHAPE_PROXYTYPE: {
      const auto& capsule = static_cast<const btCapsuleShape&>(shape);
      const int up = capsule.getUpAxis();
      const btScalar r = capsule.getRadius(), half = capsule.getHalfHeight();
      bool hit = false;
      btScalar at;
      btVector3 n;
      t = BT_LARGE_FLOAT;
      if (round(btVector3(0, 0, 0), r, up, at, n)) {
        const btScalar y = a[up] + d[up] * at;
        if (y >= -half && y <= half) {
          t = at;
          normal = n;
          hit = true;
        }
      }
      for (const btScalar y : {-half, half}) {
        btVector3 c(0, 0, 0);
        c[up] = y;
        if (round(c, r, -1, at, n) && at < t) {
          t = at;
          normal = n;
          hit = true;
        }
      }
      return hit ? Entry::Hit : Entry::Miss;
    }
    default:
      return Entry::NotPrimitive;
  }
}

// Boxes, spheres and capsules are hit where their equations say (ExactEntry): Bullet's ray tests
// of convex shapes stop short of the surface, its default one by up to about a centimetre and its
// GJK one (used here for the other convex shapes) by up to a millimetre. Triangle meshes are
// exact either way.
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, bool hitTriggers)
      : ClosestRayResultCallback(from, to), hitTriggers(hitTriggers) {
    m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!hitTriggers && !o->hasContactResponse()) return false;
    return ClosestRayResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    const btCollisionShape* shape = r.m_collisionObject->getCollisionShape();
    btTransform pose = r.m_collisionObject->getWorldTransform();
    if (shape->isCompound() && index >= 0) {
      const auto& compound = static_cast<const btCompoundShape&>(*shape);
      pose = pose * compound.getChildTransform(index);
      shape = compound.getChildShape(index);
    }
    const btVector3 a = pose.invXform(m_rayFromWorld);
    btScalar t = 0;
    btVector3 n;
    switch (ExactEntry(*shape, a, pose.invXform(m_rayToWorld) - a, t, n)) {
      case Entry::Miss:
        return m_closestHitFraction;
      case Entry::Hit:
        if (t > m_closestHitFraction) return m_closestHitFraction;
        r.m_hitFraction = t;
        r.m_hitNormalLocal = pose.getBasis() * n;
        normalInWorldSpace = true;
        break;
      case Entry::NotPrimitive:
        break;
    }
    const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    child = index;
    return f;
  }
  bool hitTriggers;
  int child = -1;
};

// A ray's end in one 16-byte store. Built lane by lane (as btVector3's constructor does) it is
// written narrower than Bullet then reads it, and that load waits for the stores to retire: a
// stall that cost more than all the rest of Raycast (bench/teleport_arc.cpp casts 1,000 a frame).
btVector3 RayEnd(float x, float y, float z) {
  btVector3 v;
#if defined(__SSE2__)
  _mm_store_ps(v.m_floats, _mm_setr_ps(x, y, z, 0.0f));
#else
  v.setValue(x, y, z);
#endif
  return v;
}

}  // namespace

std::unique_ptr<btOverlapFilterCallback> MakeIgnoreFilter(PhysicsService::Impl& impl) {
  return std::make_unique<IgnoreFilter>(impl);
}

namespace {

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The closest hit on the segment from `from` to `to`, which is `length` long (0: measured on a
// hit only). The caller has brought the world up to date (Sync, FlushBounds).
inline bool CastSegment(PhysicsService::Impl& m, RayCallback& cb, const btVector3& from,
                        const btVector3& to, float length, RaycastHit& hit) {
  cb.m_rayFromWorld = from;
  cb.m_rayToWorld = to;
  m.world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  const std::uint32_t r = m.Resolve(
      cb.m_collisionObject, cb.m_collisionObject->getUserIndex2() == kBodyObject ? cb.child : -1);
  if (r == kNoRecord) return false;
  if (length == 0.0f) length = (to - from).length();
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
  hit.distance = cb.m_closestHitFraction * length;
  hit.collider = m.colliders[r].collider;
  return true;
}

}  // namespace

bool PhysicsService::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                             RaycastHit& hit, QueryTriggers triggers) {
  const float len = glm::length(direction);
  if (!(len > 0.0f) || !(maxDistance > 0.0f) || !std::isfinite(len)) return false;
  if (!Finite(origin)) return false;
  maxDistance = std::min(maxDistance, 1e6f);
  const float k = maxDistance / len;
  m_impl->Sync();
  m_impl->FlushBounds();
  const btVector3 from = RayEnd(origin.x, origin.y, origin.z);
  const btVector3 to =
      RayEnd(origin.x + direction.x * k, origin.y + direction.y * k, origin.z + direction.z * k);
  RayCallback cb(from, to, triggers == QueryTriggers::Hit);
  return CastSegment(*m_impl, cb, from, to, maxDistance, hit);
}

bool PhysicsService::Linecast(const Vec3& from, const Vec3& to, RaycastHit& hit,
                              QueryTriggers triggers) {
  std::size_t segment = 0;
  const Vec3 path[2] = {from, to};
  return LinecastPath(path, 2, hit, segment, triggers);
}

bool PhysicsService::LinecastPath(const Vec3* points, std::size_t count, RaycastHit& hit,
                                  std::size_t& segment, QueryTriggers triggers) {
  if (count < 2 || !Finite(points[0])) return false;
  Impl& m = *m_impl;
  m.Sync();
  m.FlushBounds();
  // Each point is checked and converted once, as the end of one segment and the start of the
  // next: the loop is most of the cost of a long path besides Bullet's own.
  btVector3 from = RayEnd(points[0].x, points[0].y, points[0].z);
  // One callback for the whole path: until a segment hits it holds no result to clear.
  RayCallback cb(from, from, triggers == QueryTriggers::Hit);
  for (std::size_t i = 1; i < count; ++i) {
    const Vec3& b = points[i];
    const Vec3 d = b - points[i - 1];
    const float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
    // A point that is nowhere (not finite) or farther than a ray cast may go: nothing after it.
    // The segment's start was checked, so its length tells.
    if (!(lengthSq <= 1e12f)) return false;
    const btVector3 to = RayEnd(b.x, b.y, b.z);
    if (lengthSq > 0.0f && CastSegment(m, cb, from, to, 0.0f, hit)) {
      segment = i - 1;
      return true;
    }
    from = to;
  }
  return false;
}

bool PhysicsService::Impl::Ignored(const btCollisionObject* a, const btCollisionObject* b) {
  for (const IgnoredPair& p : ignored) {
    Collider* ca = p.a.TryGet();
    Collider* cb = p.b.TryGet();
    if (ca == nullptr || cb == nullptr || Record(*ca) == 0 || Record(*cb) == 0) continue;
    const btCollisionObject* oa = BulletObject(Record(*ca) - 1);
    const btCollisionObject* ob = BulletObject(Record(*cb) - 1);
    if ((oa == a && ob == b) || (oa == b && ob == a)) return true;
  }
  return false;
}

void PhysicsService::Impl::RefilterPair(Collider& a, Collider& b) {
  // The broad phase asks the filter only when a pair appears: drop an existing pair, or
  // re-insert the proxy so that a pair no longer ignored is found again.
  if (Record(a) == 0 || Record(b) == 0) return;
  btCollisionObject* oa = BulletObject(Record(a) - 1);
  btCollisionObject* ob = BulletObject(Record(b) - 1);
  if (oa == nullptr || ob == nullptr || oa == ob) return;
  world.Stale();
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
