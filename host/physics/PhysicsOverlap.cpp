// The exact overlap test of trigger pairs: do two shapes, where they are now, intersect?
//
// Bullet's convex shapes are a core (a point for a sphere, a segment for a capsule, the box less
// its margin, the hull's points) grown by a margin, and this test takes them as exactly that:
// spheres and capsules are exact, a box has its edges rounded by its margin (at most 4 cm, less
// on small boxes), a convex hull is 5 mm larger than its points. Two such shapes are apart by the
// distance of their cores less both margins, which GJK gives without a penetration-depth search.
// Shapes closer than kTouch count as overlapping, so faces that touch overlap.
// A concave mesh is a surface: a convex shape overlaps it when it meets one of its triangles.

#include <algorithm>

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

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

// Walks the mesh's triangles near the convex shape until one of them meets it.
struct TriangleTest final : btTriangleCallback {
  TriangleTest(const btTransform& mesh, const btConvexShape& convex, const btTransform& at)
      : mesh(mesh), convex(convex), at(at) {}
  void processTriangle(btVector3* v, int, int) override {
    if (hit) return;
    btTriangleShape triangle(v[0], v[1], v[2]);
    triangle.setMargin(0.0f);
    hit = Convex(triangle, mesh, convex, at);
  }
  const btTransform& mesh;
  const btConvexShape& convex;
  const btTransform& at;
  bool hit = false;
};

bool Concave(const btConcaveShape& mesh, const btTransform& tm, const btConvexShape& convex,
             const btTransform& tc) {
  btVector3 lo, hi;
  convex.getAabb(tm.inverse() * tc, lo, hi);  // in the mesh's own space
  const btVector3 pad(kTouch, kTouch, kTouch);
  TriangleTest test(tm, convex, tc);
  mesh.processAllTriangles(&test, lo - pad, hi + pad);
  return test.hit;
}

}  // namespace

bool ShapesOverlap(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                   const btTransform& tb) {
  if (a.isConvex() && b.isConvex())
    return Convex(static_cast<const btConvexShape&>(a), ta, static_cast<const btConvexShape&>(b),
                  tb);
  if (a.isConcave() && b.isConvex())
    return Concave(static_cast<const btConcaveShape&>(a), ta, static_cast<const btConvexShape&>(b),
                   tb);
  if (a.isConvex() && b.isConcave())
    return Concave(static_cast<const btConcaveShape&>(b), tb, static_cast<const btConvexShape&>(a),
                   ta);
  return false;  // two surfaces (or an empty shape): Bullet has no test for them either
}

}  // namespace eva
