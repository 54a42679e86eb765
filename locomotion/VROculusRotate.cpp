/*
 * Reads controller input each frame and turns it into rotation tweens of the rig's body. OnFrame
 * sends control to the one handler that RotationMode selects. The stick, button and touch-pad
 * handlers work out a signed angle and pass it to RotateByDegrees2, which adds it to the yaw the
 * body is already heading for. The pointing handler goes to PointAndShootRotation instead, which
 * works out a yaw from the hand and the head.
 */
#include "locomotion/VROculusRotate.h"

#include <algorithm>
#include <cmath>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/tween/Tweens.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

void VROculusRotate::Register(Registry& r) {
  using T = VROculusRotate;
  r.Add<T>("VROculusRotate",
           "Turns the rig's body about the vertical: snap turns, a smooth turn, or facing where "
           "a hand points")
      .Field("canRotate", &T::canRotate)
      .Field("RotationMode", &T::RotationMode)
      .Field("RotateButton", &T::RotateButton)
      .Field("fadeRotate", &T::fadeRotate)
      .Field("rotateDegrees", &T::rotateDegrees)
      .Field("rotateTime", &T::rotateTime)
      .Field("slowRotateSpeed", &T::slowRotateSpeed)
      .Field("refSystem", &T::refSystem, FieldAccess::Internal)
      .Operation("PointShootPressed", &T::PointShootPressed)
      .Operation("QuickStickRotate", &T::QuickStickRotate)
      .Operation("SlowStickRotate", &T::SlowStickRotate)
      .Operation("ButtonRotateLR", &T::ButtonRotateLR)
      .Operation("TouchPadMove", &T::TouchPadMove)
      .Operation("RotateByDegrees", &T::RotateByDegrees);
}

void VROculusRotate::OnStart() {
  refSystem = FindComponent<VRMovementOculus>();
}

void VROculusRotate::OnFrame() {
  // Only this poll looks at canRotate: it does not stop a turn already under way, and the
  // registered operations turn the body whatever it says.
  if (!canRotate) return;
  switch (RotationMode) {
    case eRotationMode::ButtonPointAndShoot:
      return PointShootPressed();
    case eRotationMode::QuickStick:
    case eRotationMode::TouchPadSwipe:
      return QuickStickRotate();
    case eRotationMode::SlowStick:
      return SlowStickRotate();
    case eRotationMode::ButtonRotateLR:
      return ButtonRotateLR();
    case eRotationMode::TouchPadClick:
      return TouchPadMove();
    case eRotationMode::None:
      return;
  }
}

void VROculusRotate::QuickStickRotate() {
  const VRMovementOculus& rig = *refSystem;
  RuntimeController hands[2] = {rig.defaultLeft, rig.defaultRight};
  // Left gives [0, 1), Right gives [1, 2) and Both gives [0, 2), so one loop serves the three
  // settings.
  std::size_t first = 0, last = 0;  // [first, last) of hands
  switch (rig.ControlsOn) {
    case eControllerType::Both:
      last = 2;
      break;
    case eControllerType::Left:
      last = 1;
      break;
    case eControllerType::Right:
      first = 1;
      last = 2;
      break;
  }
  for (std::size_t i = first; i < last; ++i) {
    const ControllerState& s = ControllerStateOf(GetEngine(), hands[i]);
    // Left and right are tested separately. If both go down in one frame, -45 and then +45 are
    // added to the heading and it ends where it was.
    if (s.GetDown(RuntimeButton::Left)) RotateByDegrees2(-rotateDegrees);
    if (s.GetDown(RuntimeButton::Right)) RotateByDegrees2(rotateDegrees);
  }
}

void VROculusRotate::SlowStickRotate() {
  const VRMovementOculus& rig = *refSystem;
  const auto stickX = [&](RuntimeController c) {
    return ControllerStateOf(GetEngine(), c).Get(RuntimeAxis2D::PrimaryThumbstick).x;
  };
  float x = 0.0f;
  switch (rig.ControlsOn) {
    case eControllerType::Both:
      // Two sticks add up but turn no faster than one at full deflection: 0.7 + 0.6 is cut to 1,
      // while 0.5 and -0.5 cancel out.
      x = std::clamp(stickX(rig.defaultLeft) + stickX(rig.defaultRight), -1.0f, 1.0f);
      break;
    case eControllerType::Right:
      x = stickX(rig.defaultRight);
      break;
    case eControllerType::Left:
      x = stickX(rig.defaultLeft);
      break;
  }
  // The dead zone is a threshold and is not subtracted from x: 0.1 does nothing, and 0.5 at the
  // default speed adds 0.5 * 0.7 = 0.35 degrees in this frame.
  if (std::abs(x) > kSlowStickDeadZone) RotateByDegrees2(x * slowRotateSpeed);
}

void VROculusRotate::ButtonRotateLR() {
  const VRMovementOculus& rig = *refSystem;
  if (ControllerStateOf(GetEngine(), rig.defaultLeft).GetDown(RotateButton))
    RotateByDegrees2(-rotateDegrees);
  if (ControllerStateOf(GetEngine(), rig.defaultRight).GetDown(RotateButton))
    RotateByDegrees2(rotateDegrees);
}

void VROculusRotate::TouchPadMove() {
  const VRMovementOculus& rig = *refSystem;
  for (RuntimeController c : {rig.defaultLeft, rig.defaultRight}) {
    const ControllerState& s = ControllerStateOf(GetEngine(), c);
    const float x = s.Get(RuntimeAxis2D::PrimaryTouchpad).x;
    // A touch alone does nothing; the pad has to be clicked in this frame. A click with x between
    // -0.2 and 0.2 matches neither branch below.
    if (!s.GetDown(RuntimeButton::PrimaryTouchpad)) continue;
    if (x >= kTouchPadClickOffset)
      RotateByDegrees2(-rotateDegrees);
    else if (x <= -kTouchPadClickOffset)
      RotateByDegrees2(rotateDegrees);
  }
}

void VROculusRotate::PointShootPressed() {
  const VRMovementOculus& rig = *refSystem;
  const InputData d = rig.InputReturnDown(RotateButton);
  // If both flags are set, the left hand is handled last, and its yaw does not build on the right
  // hand's, because this path does not read RotationTarget.
  if (d.isRight) PointAndShootRotation(rig.rightController);
  if (d.isLeft) PointAndShootRotation(rig.leftController);
}

void VROculusRotate::RotateByDegrees2(float degrees) {
  VRMovementOculus& rig = *refSystem;
  if (fadeRotate)
    if (VRFadeScript* fade = rig.myFade.TryGet()) fade->StartFadeIn(rig.fadeTime);
  SceneObject& body = rig.yourRig->GetObject();
  Tweens& tweens = Tweens::Of(GetEngine());
  // From where the body is turning to, not from where it is in the middle of a turn: turns
  // started before the last one ended add up instead of replacing what it had left to do.
  const Vec3 e = EulerFromQuat(tweens.RotationTarget(body));
  // If the body is at 20 on its way to 45, another 45 gives a target of 90, not 65. The x and z
  // angles are carried over, so only the yaw changes.
  tweens.Rotate(body, Vec3(e.x, e.y + degrees, e.z), rotateTime);
}

void VROculusRotate::PointAndShootRotation(const TransformRef& selectedController) {
  VRMovementOculus& rig = *refSystem;
  if (fadeRotate)
    if (VRFadeScript* fade = rig.myFade.TryGet()) fade->StartFadeIn(rig.fadeTime);
  const SceneObject& hand = *selectedController;
  const Vec3 pointed = hand.Position() + hand.Forward();
  // The direction runs from the head to a point ahead of the hand, so where the hand is held
  // matters as well as where it points. With the head at (0, 1.6, 0), the hand at (0.3, 1.2, 0.4)
  // and forward (0, 0, 1), v is (0.3, -0.4, 1.4) and the yaw about 12 degrees.
  const Vec3 v = pointed - rig.headRig->Position();
  // The yaw of the look rotation along (v.x, 0, v.z); straight up or down looks along +z.
  const float a =
      (v.x == 0.0f && v.z == 0.0f) ? 0.0f : WrapDegrees(glm::degrees(std::atan2(v.x, v.z)));
  const float b = GetObject().LocalEulerAngles().y;
  // Unlike RotateByDegrees2, this sets the x and z angles of the target to 0.
  Tweens::Of(GetEngine()).Rotate(rig.yourRig->GetObject(), Vec3(0.0f, a - b, 0.0f), rotateTime);
}

}  // namespace eva
