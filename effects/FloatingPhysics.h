#pragma once
// Buoyancy: a floating object bobs, drifts and tumbles. FloatingPhysicsCSharp and
// floating_object_js are two names for this one behaviour; scene data uses either.
//
// At start-up the drift speed along world X (-0.5 to 0.5 times horizontalSpeed) and a twist
// about the body's own axes (each -5 to 5 times spinSpeed) are drawn from the engine's seeded
// generator, and the twist is given to the body as a torque. In every physics step the phase
// `sine` climbs by the step until it reaches pi (single precision); in that step it is reset to
// 0 and `sw` is set, the next step holds it at 0 and clears `sw`. The body's velocity is then
// overwritten with (xMovement, sin(2 sine verticalSpeed) verticalDistance, 0), so gravity and
// collisions never build up speed. The body's gravity is switched off at start-up (the water
// carries it), so it keeps to its wave instead of sinking by one step's pull each step. Every
// 10 s of steps the same twist is given again.
//
// Without a Rigidbody on the object nothing moves. No physics steps run at time scale 0.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class Rigidbody;

class FloatingPhysics : public Component {
 public:
  static constexpr float kPi = 3.1415927f;
  static constexpr float kTwistPeriod = 10.0f;  // seconds of steps between twists

  float sine = 0.0f;       // hidden: phase of the bobbing, 0 up to pi
  int sw = 0;              // hidden: 1 in the step after the phase reached pi
  float timer = 0.0f;      // hidden: seconds since the last twist
  float xMovement = 0.0f;  // hidden: drift along world X
  float xtorque = 0.0f;    // hidden: twist about the own X axis
  float ytorque = 0.0f;
  float ztorque = 0.0f;
  float verticalSpeed = 1.0f;
  float verticalDistance = 1.0f;
  float horizontalSpeed = 1.0f;
  float spinSpeed = 1.0f;

  void OnStart() override;
  void OnPhysicsStep() override;

  // One step of the phase and the timer, and the velocity it gives (world axes); true when the
  // twist is due. The physics-step hook applies both to the body.
  bool Advance(float dt, Vec3& velocity);

 protected:
  template <class T>
  static void RegisterAs(Registry& r, std::string_view name);

 private:
  Ref<Rigidbody> m_body;  // the body on the own object, taken at start-up
};

class FloatingPhysicsCSharp final : public FloatingPhysics {
 public:
  static constexpr std::string_view kTypeName = "FloatingPhysicsCSharp";
  static void Register(Registry& r);
};

// NOLINTNEXTLINE(readability-identifier-naming): the kind's name in scene data
class floating_object_js final : public FloatingPhysics {
 public:
  static constexpr std::string_view kTypeName = "floating_object_js";
  static void Register(Registry& r);
};

}  // namespace eva
