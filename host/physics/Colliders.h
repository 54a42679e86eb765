#pragma once
// The collider kinds of scene data. Sizes are in the object's local space and scale with it: a
// box by each axis, a sphere's radius by the largest axis, a capsule's height by its own axis and
// its radius by the larger of the other two.

#include <string>
#include <vector>

#include "host/physics/Collider.h"

namespace eva {

class Registry;

class BoxCollider final : public Collider {
 public:
  static constexpr std::string_view kTypeName = "BoxCollider";
  Vec3 size{1.0f};
  ColliderShape Shape() const override;
  static void Register(Registry& r);
};

class SphereCollider final : public Collider {
 public:
  static constexpr std::string_view kTypeName = "SphereCollider";
  float radius = 0.5f;
  ColliderShape Shape() const override;
  static void Register(Registry& r);
};

class CapsuleCollider final : public Collider {
 public:
  static constexpr std::string_view kTypeName = "CapsuleCollider";
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;  // 0: x, 1: y, 2: z
  ColliderShape Shape() const override;
  static void Register(Registry& r);
};

// A triangle mesh from a primitive: "cube" (1 m box), "plane" (10 x 10 m in XZ, facing up),
// "quad" (1 x 1 m in XY, facing -z), "sphere" (0.5 m radius), "capsule" (0.5 m radius, 2 m
// high), "cylinder" (0.5 m radius, 2 m high). A concave mesh is only a surface: it blocks and
// touches, but something wholly inside it does not overlap it, and on a non-kinematic body it is
// used as its convex hull.
class MeshCollider final : public Collider {
 public:
  static constexpr std::string_view kTypeName = "MeshCollider";
  std::string mesh = "cube";
  bool convex = false;
  ColliderShape Shape() const override;
  // Shapes the collider from these triangles (its own space) instead of `mesh`, rebuilt at the
  // next sync point (a mesh changed at run time: ReverseNormals). Index lists that are not whole
  // triangles or name a vertex that does not exist are refused with false, changing nothing.
  bool SetMesh(std::vector<Vec3> vertices, std::vector<int> indices);
  bool HasOwnMesh() const { return m_triangles != nullptr; }

 private:
  std::shared_ptr<const TriangleList> m_triangles;

 public:
  static void Register(Registry& r);
};

// Triangles of a primitive mesh by name, in its own space (false if there is no such primitive).
// Counter-clockwise seen from outside. Physics and the navigation mesh build both read them.
bool PrimitiveMesh(const std::string& name, std::vector<Vec3>& vertices, std::vector<int>& indices);

}  // namespace eva
