#pragma once
// A rigid body: its object is moved by the physics simulation. The colliders on its object and on
// its children (down to the next object with a body of its own) make up its shape; a body
// without a solid collider still falls but touches nothing.
//
// The fields are the truth: the physics service reads them at each sync point (the start of
// every physics step) and writes velocity and angularVelocity back after it, together with the
// object's pose. So `velocity = ...` between two steps sets the velocity for the next one, and a
// kinematic body follows its object's transform instead of moving it.
//
// Forces added between two steps add up and act during the next step: continuous ones (Force,
// Acceleration) over the step, instant ones (Impulse, VelocityChange) at its start. Force and
// Impulse are divided by the mass; Acceleration and VelocityChange are not.

#include <array>
#include <string_view>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"

namespace eva {

class PhysicsService;
class Registry;

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

template <>
struct EnumTraits<ForceMode> {
  static constexpr std::string_view kName = "ForceMode";
  static constexpr std::array kMembers{
      std::pair{ForceMode::Force, std::string_view("Force")},
      std::pair{ForceMode::Acceleration, std::string_view("Acceleration")},
      std::pair{ForceMode::Impulse, std::string_view("Impulse")},
      std::pair{ForceMode::VelocityChange, std::string_view("VelocityChange")}};
};

class Rigidbody final : public Component {
 public:
  static constexpr std::string_view kTypeName = "Rigidbody";

  float mass = 1.0f;          // kg; at least 1e-4
  float drag = 0.0f;          // linear velocity lost per second: v *= 1 - drag * dt each step
  float angularDrag = 0.05f;  // the same for the angular velocity
  bool useGravity = true;
  bool isKinematic = false;     // moved by its transform, pushes others, is not pushed
  bool freezeRotation = false;  // the simulation never turns it
  Vec3 velocity{0.0f};          // world units per second, world axes
  Vec3 angularVelocity{0.0f};   // radians per second, world axes

  void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  // In the body's own axes.
  void AddRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);

  bool InPhysics() const { return m_physicsId != 0; }

  void OnEnable() override;
  void OnDisable() override;
  static void Register(Registry& r);

 private:
  friend class PhysicsService;
  PhysicsService* m_physics = nullptr;
  std::uint32_t m_physicsId = 0;  // body record index + 1, 0: not in physics
  // Accumulated until the next step, world axes. Continuous: force; instant: impulse.
  Vec3 m_force{0.0f}, m_torque{0.0f}, m_impulse{0.0f}, m_angularImpulse{0.0f};
};

}  // namespace eva
