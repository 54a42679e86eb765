#include "host/physics/CharacterController.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/physics/PhysicsBinding.h"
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
  // On the ground the fall starts again from one frame of gravity, so that every move presses
  // the capsule onto the ground it stands on and it stays grounded while standing still (a move
  // that goes nowhere touches nothing). The press is never shorter than a move can be.
  const bool grounded = IsGrounded();
  m_fallSpeed = (grounded ? 0.0f : m_fallSpeed) + g * dt;
  Vec3 motion(speed.x * dt, m_fallSpeed * dt, speed.z * dt);
  if (grounded && g < 0.0f) motion.y = std::min(motion.y, -2.0f * std::max(minMoveDistance, 0.0f));
  Move(motion);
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
      .Field("minMoveDistance", &CharacterController::minMoveDistance)
      .Snapshot([](const CharacterController& c, OrderedJson& entry) {
        entry["state"] = {{"isGrounded", c.IsGrounded()},
                          {"velocity", ToOrderedJson(EncodeValue(c.Velocity()))},
                          {"collisionFlags", ToOrderedJson(EncodeValue(c.Flags()))},
                          {"fallSpeed", ToOrderedJson(EncodeFloat(c.m_fallSpeed))}};
      });
}

}  // namespace eva
