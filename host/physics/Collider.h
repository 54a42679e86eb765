#pragma once
// Colliders: the shapes the physics service knows. Components that react to trigger and collision
// events only need this base: the collider's object (GetObject()), its trigger flag and whether
// it takes part in physics. The concrete kinds (BoxCollider, SphereCollider, CapsuleCollider,
// MeshCollider in Colliders.h, and CharacterController) describe their shape through Shape().
//
// A collider takes part in physics while it is live (enabled, object active in the scene): it
// joins at the next physics sync point after its enable hook (the start of the next physics step,
// or the next query) and leaves at once in its disable hook. Leaving ends its overlaps silently
// (no exit on either side) and drops the events already queued for it. A collider belongs to the
// Rigidbody on its own object or, failing that, the nearest one up its parent chain; without one
// it is static. Shape and offset are read when it joins: call ShapeChanged() after changing
// them while it is in physics.

#include <string>

#include "host/core/Component.h"
#include "host/core/Math.h"

namespace eva {

class PhysicsBinding;

// What a collider is, in its object's local space (before the object's scale).
struct ColliderShape {
  enum class Type { Box, Sphere, Capsule, Mesh };
  Type type = Type::Box;
  Vec3 size{1.0f};      // Box: full size along each axis
  float radius = 0.5f;  // Sphere, Capsule
  float height = 2.0f;  // Capsule: total height, caps included
  int direction = 1;    // Capsule: 0 along x, 1 along y, 2 along z
  std::string mesh;     // Mesh: a primitive name ("cube", "plane", "sphere", ...)
  bool convex = false;  // Mesh: use the convex hull (required on a non-kinematic body)
};

class Collider : public Component {
 public:
  static constexpr std::string_view kTypeName = "Collider";

  bool isTrigger = false;
  Vec3 center{0.0f};        // offset of the shape from the object's origin, in its own axes
  float friction = 0.6f;    // of the collider's surface; two surfaces combine by their average
  float bounciness = 0.0f;  // 0 no bounce .. 1 full bounce; combined by their average

  virtual ColliderShape Shape() const { return {}; }

  // True while the collider is part of the physics world (or waiting to join at the next sync).
  bool InPhysics() const { return m_physicsId != 0; }
  // Re-reads shape, offset, trigger flag and material at the next sync point. Overlaps go on.
  void ShapeChanged();

  void OnEnable() override;
  void OnDisable() override;

 protected:
  PhysicsBinding* m_physics = nullptr;  // set when it first joins

 private:
  friend class PhysicsBinding;
  std::uint32_t m_physicsId = 0;  // record index + 1 in the physics service, 0: not in physics
};

// Registers the fields every collider kind shares (isTrigger, center, friction, bounciness).
template <class Builder, class T>
void AddColliderFields(Builder& b) {
  b.Field("isTrigger", static_cast<bool T::*>(&Collider::isTrigger))
      .Field("center", static_cast<Vec3 T::*>(&Collider::center))
      .Field("friction", static_cast<float T::*>(&Collider::friction))
      .Field("bounciness", static_cast<float T::*>(&Collider::bounciness));
}

}  // namespace eva
