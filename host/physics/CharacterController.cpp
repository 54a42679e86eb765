#include "host/physics/CharacterController.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/PhysicsService.h"

namespace eva {

CollisionFlags CharacterController::Move(const Vec3& motion) {
  if (m_physics == nullptr || !InPhysics()) {
    m_flags = CollisionFlags::None;
    m_velocity = Vec3(0.0f);
    return m_flags;
  }
  return m_physics->MoveCharacter(*this, motion);
}

bool CharacterController::SimpleMove(const Vec3& speed) {
  const float dt = GetTime().FrameTime();
  const float g = m_physics != nullptr ? m_physics->Gravity().y : -9.81f;
  m_fallSpeed = IsGrounded() ? 0.0f : m_fallSpeed + g * dt;
  Move(Vec3(speed.x * dt, m_fallSpeed * dt, speed.z * dt));
  return IsGrounded();
}

ColliderShape CharacterController::Shape() const {
  ColliderShape s;
  s.type = ColliderShape::Type::Capsule;
  s.radius = radius;
  s.height = height;
  s.direction = 1;
  return s;
}

void CharacterController::Register(Registry& r) {
  auto b = r.Add<CharacterController>(
      "CharacterController",
      "The character capsule: moved by Move and SimpleMove, collides and slides");
  AddColliderFields<decltype(b), CharacterController>(b);
  b.Field("radius", &CharacterController::radius)
      .Field("height", &CharacterController::height)
      .Field("slopeLimit", &CharacterController::slopeLimit)
      .Field("stepOffset", &CharacterController::stepOffset)
      .Field("skinWidth", &CharacterController::skinWidth)
      .Field("minMoveDistance", &CharacterController::minMoveDistance);
}

}  // namespace eva
