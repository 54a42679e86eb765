#include "host/physics/Rigidbody.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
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
  switch (mode) {
    case ForceMode::Force:
      m_force += force;
      break;
    case ForceMode::Acceleration:
      m_force += force * std::max(mass, 1e-4f);
      break;
    case ForceMode::Impulse:
      m_impulse += force;
      break;
    case ForceMode::VelocityChange:
      m_impulse += force * std::max(mass, 1e-4f);
      break;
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
  if (mode == ForceMode::Force || mode == ForceMode::Acceleration)
    m_torque += torque;
  else
    m_angularImpulse += torque;
}

void Rigidbody::AddRelativeTorque(const Vec3& torque, ForceMode mode) {
  AddTorque(GetObject().TransformDirection(torque), mode);
}

void Rigidbody::OnEnable() {
  if (PhysicsService* physics = GetEngine().FindService<PhysicsService>()) physics->AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (m_physics != nullptr) m_physics->RemoveBody(*this);
}

void Rigidbody::Register(Registry& r) {
  r.Add<Rigidbody>("Rigidbody", "Moves its object by the physics simulation")
      .Field("mass", &Rigidbody::mass)
      .Field("drag", &Rigidbody::drag)
      .Field("angularDrag", &Rigidbody::angularDrag)
      .Field("useGravity", &Rigidbody::useGravity)
      .Field("isKinematic", &Rigidbody::isKinematic)
      .Field("freezeRotation", &Rigidbody::freezeRotation)
      .Field("velocity", &Rigidbody::velocity)
      .Field("angularVelocity", &Rigidbody::angularVelocity);
}

}  // namespace eva
