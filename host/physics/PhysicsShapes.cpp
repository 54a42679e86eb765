// Bullet shapes for collider descriptions, and the primitive meshes a MeshCollider can name.

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <glm/gtc/constants.hpp>

#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

// Surface of revolution about y from a profile of (radius, y) points, bottom to top.
void Lathe(const std::vector<Vec2>& profile, int segments, std::vector<Vec3>& vertices,
           std::vector<int>& indices) {
  // New vertices go after whatever the lists already hold, so the indices written below are offset
  // by this count.
  const int base = static_cast<int>(vertices.size());
  for (const Vec2& p : profile)
    for (int s = 0; s < segments; ++s) {
      // With 16 segments, s = 4 is a quarter turn and lands on +z. Each ring has exactly one
      // vertex per segment, with no second copy at the seam.
      const float a = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(segments);
      vertices.emplace_back(p.x * std::cos(a), p.y, p.x * std::sin(a));
    }
  // The modulo closes the ring: with 16 segments, the quad at s = 15 takes its far edge from
  // column 0.
  const auto at = [&](int ring, int s) { return base + ring * segments + (s % segments); };
  for (int ring = 0; ring + 1 < static_cast<int>(profile.size()); ++ring)
    for (int s = 0; s < segments; ++s) {
      const int a = at(ring, s), b = at(ring, s + 1), c = at(ring + 1, s + 1), d = at(ring + 1, s);
      // A ring of radius 0 is a pole whose vertices all coincide, so a triangle with an edge on it
      // would have no area and is left out. The test is > 0 rather than != 0 because the cosine of
      // the float nearest to half pi comes out slightly negative. The index order is
      // counterclockwise seen from outside.
      if (profile[static_cast<std::size_t>(ring)].x > 0.0f)
        indices.insert(indices.end(), {a, c, b});
      if (profile[static_cast<std::size_t>(ring) + 1].x > 0.0f)
        indices.insert(indices.end(), {a, d, c});
    }
}

// Appends rings + 1 points from low to high, as Lathe expects: the top half runs from equator to
// pole, the bottom half from pole to equator. Both ends are included, so two halves around the
// same centre repeat the equator.
void Hemisphere(std::vector<Vec2>& profile, float centreY, float radius, bool top, int rings) {
  for (int i = 0; i <= rings; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(rings);  // 0..1
    const float angle = top ? t * glm::half_pi<float>() : (t - 1.0f) * glm::half_pi<float>();
    profile.emplace_back(radius * std::cos(angle), centreY + radius * std::sin(angle));
  }
}

float MaxAbs(float a, float b) {
  return std::max(std::fabs(a), std::fabs(b));
}

}  // namespace

// Both lists are emptied first, so an unknown name returns false and leaves them empty.
bool PrimitiveMesh(const std::string& name, std::vector<Vec3>& v, std::vector<int>& idx) {
  v.clear();
  idx.clear();
  if (name == "cube") {
    // Bit 0 of the index picks x, bit 1 y and bit 2 z: corner 5 (binary 101) is (0.5, -0.5, 0.5).
    for (int i = 0; i < 8; ++i)
      v.emplace_back((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
    idx = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  } else if (name == "plane") {
    v = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    // This winding makes both triangles face +y; the same indices on the quad's corners below face
    // -z.
    idx = {0, 2, 1, 0, 3, 2};
  } else if (name == "quad") {
    v = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    idx = {0, 2, 1, 0, 3, 2};
  } else if (name == "sphere" || name == "capsule" || name == "cylinder") {
    std::vector<Vec2> profile;
    if (name == "sphere") {
      Hemisphere(profile, 0.0f, 0.5f, false, 6);
      // Both halves end on the equator; keeping it twice would add a band of zero height. That
      // leaves 13 rings.
      profile.pop_back();
      Hemisphere(profile, 0.0f, 0.5f, true, 6);
    } else if (name == "capsule") {
      // Here the two equators differ, at y = -0.5 and 0.5, and the band between them is the
      // straight wall. The whole capsule is 2 high.
      Hemisphere(profile, -0.5f, 0.5f, false, 4);
      Hemisphere(profile, 0.5f, 0.5f, true, 4);
    } else {
      // The points of radius 0 at both ends close the cylinder with flat caps.
      profile = {{0, -1}, {0.5f, -1}, {0.5f, 1}, {0, 1}};
    }
    Lathe(profile, 16, v, idx);
  } else {
    return false;
  }
  return true;
}

// On failure returns null with the reason in error. On success the result owns the shape and also
// the arrays that a triangle mesh reads from.
std::unique_ptr<BuiltShape> BuildShape(const ColliderShape& s, const Vec3& scale, bool forceConvex,
                                       std::string& error) {
  const Vec3 k = glm::abs(scale);
  auto built = std::make_unique<BuiltShape>();
  // The callers pass absolute values, so what this refuses in practice is NaN and infinity. Zero
  // passes.
  const auto finite = [](float x) { return std::isfinite(x) && x >= 0.0f; };
  switch (s.type) {
    case ColliderShape::Type::Box: {
      const Vec3 half = glm::abs(s.size) * k * 0.5f;
      if (!finite(half.x) || !finite(half.y) || !finite(half.z)) {
        error = "its size is not a finite number";
        return nullptr;
      }
      built->shape = std::make_unique<btBoxShape>(ToBt(half));
      break;
    }
    case ColliderShape::Type::Sphere: {
      // A sphere cannot be stretched, so the largest axis scale wins: radius 0.5 at scale (1, 2,
      // 3) becomes 1.5.
      const float r = std::fabs(s.radius) * std::max({k.x, k.y, k.z});
      if (!finite(r)) {
        error = "its radius is not a finite number";
        return nullptr;
      }
      built->shape = std::make_unique<btSphereShape>(r);
      break;
    }
    case ColliderShape::Type::Capsule: {
      // The axis indexes the scale vector on the next line, so a direction outside 0..2 has to be
      // brought into range first.
      const int axis = std::clamp(s.direction, 0, 2);
      const float along = k[axis];
      const float across = axis == 0   ? MaxAbs(k.y, k.z)
                           : axis == 1 ? MaxAbs(k.x, k.z)
                                       : MaxAbs(k.x, k.y);
      const float r = std::fabs(s.radius) * across;
      const float h = std::fabs(s.height) * along;
      if (!finite(r) || !finite(h)) {
        error = "its radius or height is not a finite number";
        return nullptr;
      }
      // Bullet's capsule height covers only the part between the cap centres, while h includes the
      // caps: h = 2 and r = 0.5 give 1. When h is less than the diameter this is 0 and the shape
      // is a sphere.
      const float cylinder = std::max(0.0f, h - 2.0f * r);
      if (axis == 0)
        built->shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
      else if (axis == 1)
        built->shape = std::make_unique<btCapsuleShape>(r, cylinder);
      else
        built->shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
      break;
    }
    case ColliderShape::Type::Mesh: {
      std::vector<Vec3> v;
      std::vector<int> idx;
      if (s.triangles != nullptr) {
        v = s.triangles->vertices;
        idx = s.triangles->indices;
        if (idx.empty()) {
          error = "its mesh has no triangles";
          return nullptr;
        }
      } else if (!PrimitiveMesh(s.mesh, v, idx)) {
        error = fmt::format(
            "unknown mesh \"{}\" (meshes: cube, plane, quad, sphere, capsule, cylinder)", s.mesh);
        return nullptr;
      }
      if (s.convex || forceConvex) {
        auto hull = std::make_unique<btConvexHullShape>();
        // Passing false puts off the bounds update, which would otherwise run for each point;
        // recalcLocalAabb then does it once.
        for (const Vec3& p : v) hull->addPoint(ToBt(p * k), false);
        hull->recalcLocalAabb();
        hull->setMargin(0.005f);
        built->shape = std::move(hull);
        break;
      }
      for (const Vec3& p : v)
        built->vertices.insert(built->vertices.end(), {p.x * k.x, p.y * k.y, p.z * k.z});
      built->indices = std::move(idx);
      // Bullet keeps raw pointers into these two arrays and does not copy them, so neither may be
      // resized or freed while the shape is in use.
      built->meshInterface = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(built->indices.size() / 3), built->indices.data(),
          static_cast<int>(3 * sizeof(int)), static_cast<int>(v.size()), built->vertices.data(),
          static_cast<int>(3 * sizeof(btScalar)));
      built->shape = std::make_unique<btBvhTriangleMeshShape>(built->meshInterface.get(), true);
      break;
    }
  }
  return built;
}

}  // namespace eva
