/*
 * Moves a rigid body along a fixed wave by overwriting its velocity in each physics step instead
 * of applying forces. OnStart draws the drift and the twist and looks up the body; OnPhysicsStep
 * then takes the step's velocity from Advance, which touches only the component's own fields.
 */
#include "effects/FloatingPhysics.h"

#include <cmath>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/physics/Rigidbody.h"

namespace eva {

void FloatingPhysics::OnStart() {
  // The draws come before the body lookup, so an object without a Rigidbody takes as many numbers
  // from the shared generator as one with it.
  Random& random = GetEngine().GetRandom();
  xMovement = random.Range(-0.5f, 0.5f) * horizontalSpeed;
  xtorque = random.Range(-5.0f, 5.0f) * spinSpeed;
  ytorque = random.Range(-5.0f, 5.0f) * spinSpeed;
  ztorque = random.Range(-5.0f, 5.0f) * spinSpeed;
  m_body = FindComponent<Rigidbody>();
  if (auto* body = m_body.TryGet()) {
    // The water carries the body: without this, gravity would add its pull of one step to every
    // velocity set and the body would sink by about 0.2 m/s under its wave.
    body->SetUseGravity(false);
    body->AddRelativeTorque({xtorque, ytorque, ztorque});
  }
}

bool FloatingPhysics::Advance(float dt, Vec3& velocity) {
  if (sine < kPi && sw == 0) sine += dt;
  // The three tests judge this one copy, and their order matters: the third reads the sw that the
  // first may just have set.
  const float s = sine;
  if (s >= kPi) sw = 1;
  if (s <= 0.0f) sw = 0;
  if (s >= 0.0f && sw == 1) sine = 0.0f;
  // At verticalSpeed 1 the angle spans one whole wave per climb of the phase, so rise and fall
  // cancel: with verticalDistance 1 the velocity is 1 at sine pi/4 and -1 at 3 pi/4.
  velocity = {xMovement, std::sin(2.0f * sine * verticalSpeed) * verticalDistance, 0.0f};
  if (timer < kTwistPeriod) timer += dt;
  if (timer < kTwistPeriod) return false;
  timer = 0.0f;
  return true;
}

void FloatingPhysics::OnPhysicsStep() {
  Rigidbody* body = m_body.TryGet();
  if (body == nullptr) return;
  Vec3 velocity;
  const bool twist = Advance(GetTime().FrameTime(), velocity);
  body->SetVelocity(velocity);
  if (twist) body->AddRelativeTorque({xtorque, ytorque, ztorque});
}

template <class T>
void FloatingPhysics::RegisterAs(Registry& r, std::string_view name) {
  // The fields are the base's: name them as members of T for the builder.
  using F = float T::*;
  r.Add<T>(name, "Bobs on a sine wave, drifts along X and tumbles (the rigid body's velocity)")
      .Field("sine", F(&T::sine), FieldAccess::Hidden)
      .Field("sw", static_cast<int T::*>(&T::sw), FieldAccess::Hidden)
      .Field("timer", F(&T::timer), FieldAccess::Hidden)
      .Field("xMovement", F(&T::xMovement), FieldAccess::Hidden)
      .Field("xtorque", F(&T::xtorque), FieldAccess::Hidden)
      .Field("ytorque", F(&T::ytorque), FieldAccess::Hidden)
      .Field("ztorque", F(&T::ztorque), FieldAccess::Hidden)
      .Field("verticalSpeed", F(&T::verticalSpeed))
      .Field("verticalDistance", F(&T::verticalDistance))
      .Field("horizontalSpeed", F(&T::horizontalSpeed))
      .Field("spinSpeed", F(&T::spinSpeed));
}

void FloatingPhysicsCSharp::Register(Registry& r) {
  RegisterAs<FloatingPhysicsCSharp>(r, kTypeName);
}

void floating_object_js::Register(Registry& r) {
  RegisterAs<floating_object_js>(r, kTypeName);
}

}  // namespace eva
