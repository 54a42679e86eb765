#pragma once
// The binding between the physics components (Collider and its kinds, Rigidbody,
// CharacterController) and the physics service, and the only way between them. Internal to
// host/physics: only its .cpp files include this header.
//
// A component calls the service through the virtual half, on the binding it was given when it
// first joined (or found through PhysicsService::Binding()); the service reads and writes the
// component's own physics state through the static half, the one friend of each component.
// Invariants: a component's record number is 0 while it is out of physics and the service's
// record index + 1 while it is in (or waiting to join); only the service sets it.

#include <cstdint>

#include "host/core/Math.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Collider.h"
#include "host/physics/Rigidbody.h"

namespace eva {

class PhysicsBinding {
 public:
  // --- the service, for the components ------------------------------------------------------
  virtual void AddCollider(Collider& c) = 0;
  virtual void RemoveCollider(Collider& c) = 0;
  virtual void ColliderChanged(Collider& c) = 0;
  virtual void AddBody(Rigidbody& b) = 0;
  virtual void RemoveBody(Rigidbody& b) = 0;
  // A field changed; `rebuild` when it changes the body's shape or kind (mass, kinematic).
  virtual void BodyChanged(Rigidbody& b, bool rebuild) = 0;
  virtual void BodyForce(Rigidbody& b, const Vec3& v, bool instant, bool torque) = 0;
  virtual Vec3 BodyVelocity(const Rigidbody& b, bool angular) const = 0;
  virtual void SetBodyVelocity(Rigidbody& b, const Vec3& v, bool angular) = 0;
  virtual CollisionFlags MoveCharacter(CharacterController& cc, const Vec3& motion) = 0;
  virtual Vec3 Gravity() const = 0;

  // --- the components, for the service ------------------------------------------------------
  static std::uint32_t Record(const Collider& c) { return c.m_physicsId; }
  static std::uint32_t Record(const Rigidbody& b) { return b.m_physicsId; }
  static void Bind(Collider& c, PhysicsBinding* p, std::uint32_t record) {
    c.m_physics = p;
    c.m_physicsId = record;
  }
  static void Bind(Rigidbody& b, PhysicsBinding* p, std::uint32_t record) {
    b.m_physics = p;
    b.m_physicsId = record;
  }
  static void Unbind(Collider& c) { c.m_physicsId = 0; }
  static void Unbind(Rigidbody& b) { b.m_physicsId = 0; }

  // A body's fields as the component holds them.
  struct BodyFields {
    float mass, drag, angularDrag;
    bool useGravity, isKinematic, freezeRotation;
  };
  static BodyFields Fields(const Rigidbody& b) {
    return {b.m_mass,       b.m_drag,        b.m_angularDrag,
            b.m_useGravity, b.m_isKinematic, b.m_freezeRotation};
  }
  static void SetClampedMass(Rigidbody& b, float kg) { b.m_mass = kg; }
  // The velocity the component keeps until the body joins (Bullet's from then on).
  static Vec3& KeptVelocity(Rigidbody& b, bool angular) {
    return angular ? b.m_angularVelocity : b.m_velocity;
  }
  static Vec3 KeptVelocity(const Rigidbody& b, bool angular) {
    return angular ? b.m_angularVelocity : b.m_velocity;
  }
  // Forces added before the body joined or while it is rebuilt, in world axes.
  static Vec3& PendingForce(Rigidbody& b, bool instant, bool torque) {
    return torque ? (instant ? b.m_angularImpulse : b.m_torque)
                  : (instant ? b.m_impulse : b.m_force);
  }
  // What the capsule's last move did.
  static void SetMoveResult(CharacterController& cc, CollisionFlags flags, const Vec3& velocity) {
    cc.m_flags = flags;
    cc.m_velocity = velocity;
  }

 protected:
  ~PhysicsBinding() = default;
};

}  // namespace eva
