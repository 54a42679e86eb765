#include "host/physics/Rigidbody.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/PhysicsService.h"

namespace eva {

namespace {
bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

void Rigidbody::AddForce(const Vec3& force, ForceMode mode) {
  if (!Finite(force)) {
    Log().Warning("{}: ignored a force that is not finite", World::Describe(*this));
    return;
  }
  const float m = std::max(m_mass, 1e-4f);
  const bool instant = mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
  const Vec3 f =
      mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange ? force * m : force;
  if (m_physics != nullptr && m_physicsId != 0) {
    m_physics->BodyForce(*this, f, instant, false);
  } else {
    (instant ? m_impulse : m_force) += f;
  }
}

void Rigidbody::AddRelativeForce(const Vec3& force, ForceMode mode) {
  AddForce(GetObject().TransformDirection(force), mode);
}

void Rigidbody::AddTorque(const Vec3& torque, ForceMode mode) {
  if (!Finite(torque)) {
    Log().Warning("{}: ignored a torque that is not finite", World::Describe(*this));
    return;
  }
  // Acceleration and VelocityChange would need the inertia; they act as Force and Impulse.
  const bool instant = mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
  if (m_physics != nullptr && m_physicsId != 0) {
    m_physics->BodyForce(*this, torque, instant, true);
  } else {
    (instant ? m_angularImpulse : m_torque) += torque;
  }
}

void Rigidbody::AddRelativeTorque(const Vec3& torque, ForceMode mode) {
  AddTorque(GetObject().TransformDirection(torque), mode);
}

// Changes reach the simulation at once when the body is in it; otherwise they wait in the
// fields for it to join.
void Rigidbody::SetMass(float kg) {
  m_mass = std::max(kg, 1e-4f);
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
void Rigidbody::SetDrag(float drag) {
  m_drag = drag;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetAngularDrag(float drag) {
  m_angularDrag = drag;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetUseGravity(bool use) {
  m_useGravity = use;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetKinematic(bool kinematic) {
  if (m_isKinematic == kinematic) return;
  m_isKinematic = kinematic;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
void Rigidbody::SetFreezeRotation(bool freeze) {
  m_freezeRotation = freeze;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
Vec3 Rigidbody::Velocity() const {
  return m_physicsId != 0 ? m_physics->BodyVelocity(*this, false) : m_velocity;
}
Vec3 Rigidbody::AngularVelocity() const {
  return m_physicsId != 0 ? m_physics->BodyVelocity(*this, true) : m_angularVelocity;
}
void Rigidbody::SetVelocity(const Vec3& v) {
  if (!Finite(v)) return;
  m_velocity = v;
  if (m_physicsId != 0) m_physics->SetBodyVelocity(*this, v, false);
}
void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (!Finite(w)) return;
  m_angularVelocity = w;
  if (m_physicsId != 0) m_physics->SetBodyVelocity(*this, w, true);
}

void Rigidbody::OnEnable() {
  if (PhysicsService* physics = GetEngine().FindService<PhysicsService>()) physics->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (m_physics != nullptr) m_physics->RemoveBody(*this);
}

void Rigidbody::Register(Registry& r) {
  r.Add<Rigidbody>("Rigidbody", "Moves its object by the physics simulation")
      .Field("mass", &Rigidbody::m_mass)
      .Field("drag", &Rigidbody::m_drag)
      .Field("angularDrag", &Rigidbody::m_angularDrag)
      .Field("useGravity", &Rigidbody::m_useGravity)
      .Field("isKinematic", &Rigidbody::m_isKinematic)
      .Field("freezeRotation", &Rigidbody::m_freezeRotation)
      .Field("velocity", &Rigidbody::m_velocity)
      .Field("angularVelocity", &Rigidbody::m_angularVelocity);
}

}  // namespace eva
