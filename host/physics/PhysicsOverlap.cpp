// The exact overlap test of trigger pairs: do two shapes, where they are now, intersect?
//
// Bullet's convex shapes are a core (a point for a sphere, a segment for a capsule, the box less
// its margin, the hull's points) grown by a margin, and this test takes them as exactly that:
// spheres and capsules are exact, a box has its edges rounded by its margin (at most 4 cm, less
// on small boxes), a convex hull is 5 mm larger than its points. Two such shapes are apart by the
// distance of their cores less both margins, which GJK gives without a penetration-depth search.
// Shapes closer than kTouch count as overlapping, so faces that touch overlap.
// A concave mesh is a surface: Bullet's closest-point algorithm reports what meets its triangles.

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

struct NearestResult final : btManifoldResult {
  NearestResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
      : btManifoldResult(a, b) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    nearest = std::min(nearest, depth);
  }
  btScalar nearest = BT_LARGE_FLOAT;
};

// A sphere against a box grown by its margin: the distance from the centre to the box's core.
bool SphereBox(const btSphereShape& s, const btTransform& ts, const btBoxShape& b,
               const btTransform& tb) {
  const btVector3 c = tb.invXform(ts.getOrigin());
  const btVector3& core = b.getImplicitShapeDimensions();
  btVector3 q = c;
  q.setMax(-core);
  q.setMin(core);
  return (c - q).length() - b.getMargin() - s.getRadius() < kTouch;
}

bool Convex(const btConvexShape& a, const btTransform& ta, const btConvexShape& b,
            const btTransform& tb) {
  const int ka = a.getShapeType(), kb = b.getShapeType();
  if (ka == SPHERE_SHAPE_PROXYTYPE && kb == SPHERE_SHAPE_PROXYTYPE)
    return (ta.getOrigin() - tb.getOrigin()).length() -
               static_cast<const btSphereShape&>(a).getRadius() -
               static_cast<const btSphereShape&>(b).getRadius() <
           kTouch;
  if (ka == SPHERE_SHAPE_PROXYTYPE && kb == BOX_SHAPE_PROXYTYPE)
    return SphereBox(static_cast<const btSphereShape&>(a), ta, static_cast<const btBoxShape&>(b),
                     tb);
  if (ka == BOX_SHAPE_PROXYTYPE && kb == SPHERE_SHAPE_PROXYTYPE)
    return SphereBox(static_cast<const btSphereShape&>(b), tb, static_cast<const btBoxShape&>(a),
                     ta);
  btGjkEpaSolver2::sResults r;
  btVector3 guess = tb.getOrigin() - ta.getOrigin();
  if (guess.length2() < 1e-12f) guess.setValue(1, 0, 0);
  if (btGjkEpaSolver2::Distance(&a, ta, &b, tb, guess, r))
    return r.distance - a.getMarginNonVirtual() - b.getMarginNonVirtual() < kTouch;
  // The cores touch or intersect; only a failed search says nothing, and then the penetration
  // test on the whole shapes decides.
  if (r.status == btGjkEpaSolver2::sResults::Penetrating) return true;
  return btGjkEpaSolver2::Penetration(&a, ta, &b, tb, guess, r, true) ||
         r.status == btGjkEpaSolver2::sResults::EPA_Failed;
}

}  // namespace

bool ShapesOverlap(const btCollisionObject& oa, const btCollisionShape& a, const btTransform& ta,
                   const btCollisionObject& ob, const btCollisionShape& b, const btTransform& tb,
                   btCollisionDispatcher& probe, const btDispatcherInfo& info) {
  if (a.isConvex() && b.isConvex())
    return Convex(static_cast<const btConvexShape&>(a), ta, static_cast<const btConvexShape&>(b),
                  tb);
  if (a.isConcave() && b.isConcave()) return false;  // two surfaces: Bullet has no test
  const btCollisionObjectWrapper wa(nullptr, &a, &oa, ta, -1, -1);
  const btCollisionObjectWrapper wb(nullptr, &b, &ob, tb, -1, -1);
  btCollisionAlgorithm* algorithm =
      probe.findAlgorithm(&wa, &wb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  if (algorithm == nullptr) return false;
  NearestResult result(&wa, &wb);
  algorithm->processCollision(&wa, &wb, info, &result);
  algorithm->~btCollisionAlgorithm();
  probe.freeCollisionAlgorithm(algorithm);
  return result.nearest < kTouch;
}

}  // namespace eva
