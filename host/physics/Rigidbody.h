#pragma once
// A rigid body: its object is moved by the physics simulation. The colliders on its object and on
// its children (down to the next object with a body of its own) make up its shape; a body
// without a solid collider still falls but touches nothing.
//
// Scene data sets the fields (mass, drag, angularDrag, useGravity, isKinematic, freezeRotation,
// velocity, angularVelocity); at run time they are read and changed through the accessors, which
// reach the simulation at once. After each physics step the body's object takes the body's pose;
// a kinematic body instead follows its object's transform, pushes what it meets and is not pushed.
//
// Forces added between two steps add up and act during the next step: continuous ones (Force,
// Acceleration) over the step, instant ones (Impulse, VelocityChange) at its start. Force and
// Impulse are divided by the mass; Acceleration and VelocityChange are not. Forces on a
// kinematic body are dropped.

#include <array>
#include <string_view>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"

namespace eva {

class PhysicsBinding;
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

  // Kilograms. The simulation takes masses from kMinMass to kMaxMass (Bullet's single precision
  // loses a heavier body's contacts): a body outside joins with its mass clamped and one warning
  // line. A mass that is not finite or not above 0 is refused (one warning line; in scene data,
  // a load error).
  static constexpr float kMinMass = 1e-4f;
  static constexpr float kMaxMass = 1e6f;
  static float ClampMass(float kg);
  float Mass() const { return m_mass; }
  void SetMass(float kg);
  // Velocity lost per second: v *= 1 - drag * dt in each step. Not finite or below 0: refused.
  float Drag() const { return m_drag; }
  void SetDrag(float drag);
  float AngularDrag() const { return m_angularDrag; }
  void SetAngularDrag(float drag);
  bool UseGravity() const { return m_useGravity; }
  void SetUseGravity(bool use);
  bool IsKinematic() const { return m_isKinematic; }
  void SetKinematic(bool kinematic);
  bool FreezeRotation() const { return m_freezeRotation; }
  void SetFreezeRotation(bool freeze);
  // World units per second and radians per second, world axes; zero on a kinematic body.
  Vec3 Velocity() const;
  void SetVelocity(const Vec3& v);
  Vec3 AngularVelocity() const;
  void SetAngularVelocity(const Vec3& w);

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
  friend class PhysicsBinding;
  float m_mass = 1.0f;
  float m_drag = 0.0f;
  float m_angularDrag = 0.05f;
  bool m_useGravity = true;
  bool m_isKinematic = false;
  bool m_freezeRotation = false;
  Vec3 m_velocity{0.0f};         // until it joins (then Bullet holds it)
  Vec3 m_angularVelocity{0.0f};  // likewise
  PhysicsBinding* m_physics = nullptr;
  std::uint32_t m_physicsId = 0;  // body record index + 1, 0: not in physics
  // Added before it joined, world axes; applied when it does.
  Vec3 m_force{0.0f}, m_torque{0.0f}, m_impulse{0.0f}, m_angularImpulse{0.0f};
};

}  // namespace eva
