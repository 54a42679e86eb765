/*
 * Turns the fields of each collider kind into the ColliderShape that physics reads, and registers
 * them under the kind's name. Each Shape() fills in what its type needs and leaves the rest at the
 * defaults.
 */
#include "host/physics/Colliders.h"

#include "host/core/Registry.h"

namespace eva {

ColliderShape BoxCollider::Shape() const {
  ColliderShape s;
  s.type = ColliderShape::Type::Box;
  s.size = size;
  return s;
}

void BoxCollider::Register(Registry& r) {
  auto b = r.Add<BoxCollider>("BoxCollider", "A box-shaped collider or trigger volume");
  AddColliderFields<decltype(b), BoxCollider>(b);
  b.Field("size", &BoxCollider::size);
}

ColliderShape SphereCollider::Shape() const {
  ColliderShape s;
  s.type = ColliderShape::Type::Sphere;
  s.radius = radius;
  return s;
}

void SphereCollider::Register(Registry& r) {
  auto b = r.Add<SphereCollider>("SphereCollider", "A sphere-shaped collider or trigger volume");
  AddColliderFields<decltype(b), SphereCollider>(b);
  b.Field("radius", &SphereCollider::radius);
}

ColliderShape CapsuleCollider::Shape() const {
  ColliderShape s;
  s.type = ColliderShape::Type::Capsule;
  s.radius = radius;
  s.height = height;
  s.direction = direction;
  return s;
}

void CapsuleCollider::Register(Registry& r) {
  auto b = r.Add<CapsuleCollider>("CapsuleCollider", "A capsule-shaped collider or trigger volume");
  AddColliderFields<decltype(b), CapsuleCollider>(b);
  b.Field("radius", &CapsuleCollider::radius)
      .Field("height", &CapsuleCollider::height)
      .Field("direction", &CapsuleCollider::direction);
}

ColliderShape MeshCollider::Shape() const {
  ColliderShape s;
  s.type = ColliderShape::Type::Mesh;
  s.mesh = mesh;
  s.convex = convex;
  // Null until SetMesh succeeds; the primitive's name is passed along either way.
  s.triangles = m_triangles;
  return s;
}

bool MeshCollider::SetMesh(std::vector<Vec3> vertices, std::vector<int> indices) {
  // Both checks come before any move, so a refusal keeps the old triangles. Seven indices fail
  // here; with 4 vertices, index 4 or -1 fails below.
  if (indices.size() % 3 != 0) return false;
  for (int i : indices)
    if (i < 0 || static_cast<std::size_t>(i) >= vertices.size()) return false;
  // A fresh list each time: shapes handed out earlier share the old one and must not see it
  // change.
  auto list = std::make_shared<TriangleList>();
  list->vertices = std::move(vertices);
  list->indices = std::move(indices);
  m_triangles = std::move(list);
  ShapeChanged();
  return true;
}

void MeshCollider::Register(Registry& r) {
  auto b = r.Add<MeshCollider>("MeshCollider", "A collider shaped like a mesh (primitive names)");
  AddColliderFields<decltype(b), MeshCollider>(b);
  // Triangles given to SetMesh are not registered, only the name and the flag.
  b.Field("mesh", &MeshCollider::mesh).Field("convex", &MeshCollider::convex);
}

}  // namespace eva
