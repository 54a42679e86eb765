/*
 * Turns controller, gamepad or keyboard input into moves of the body capsule, frame by frame. A
 * start-up routine settles the head and hand anchors first, and canMove keeps the frame hook idle
 * if it has to wait. After that the movement mode picks the path: hand-driven movement with a
 * speed kept between frames, head-driven debug schemes, or gravity alone. Modules share the button
 * queries and the gravity step, and once one sets mainMovementOverRide the hook runs nothing but
 * the debug schemes.
 */
#include <string>

#include "host/core/Engine.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/tween/Tweens.h"
#include "host/xr/CameraRig.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

namespace {

// lo if x < lo, else hi if x > hi, else x: the test against lo comes first, which decides the
// result when lo > hi (a negative speed in AdvancedMove).
float ClampLowFirst(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// DebugMovement has a case for each of these modes; a scheme added here without one there would
// not move the body.
bool IsDebugScheme(eMovementMode m) {
  return m == eMovementMode::Remote || m == eMovementMode::Controller ||
         m == eMovementMode::Keyboard;
}

}  // namespace

void VRMovementOculus::Register(Registry& r) {
  using F = FieldAccess;
  using V = VRMovementOculus;
  r.Add<V>("VRMovementOculus",
           "The VR movement rig: moves the body capsule from controller, gamepad or keyboard "
           "input and serves the locomotion modules")
      .Field("oculusType", &V::oculusType)
      .Field("defaultLeft", &V::defaultLeft, F::Hidden)
      .Field("defaultRight", &V::defaultRight, F::Hidden)
      .Field("ControlsOn", &V::ControlsOn)
      .Field("ForwardButton", &V::ForwardButton)
      .Field("BackwardButton", &V::BackwardButton)
      .Field("canMove", &V::canMove)
      .Field("MovementMode", &V::MovementMode)
      .Field("gravityInDebug", &V::gravityInDebug)
      .Field("headIsForward", &V::headIsForward)
      .Field("moveSpeed", &V::moveSpeed)
      .Field("PlayerGravity", &V::PlayerGravity)
      .Field("basicAcceleration", &V::basicAcceleration)
      .Field("fadeTime", &V::fadeTime)
      .Field("accelSpeed", &V::accelSpeed, F::Internal)
      .Field("decay", &V::decay, F::Internal)
      .Field("acc", &V::acc, F::Internal)
      .Field("yourRig", &V::yourRig)
      .Field("AutoAssignTheRest", &V::AutoAssignTheRest)
      .Field("headRig", &V::headRig)
      .Field("leftController", &V::leftController)
      .Field("rightController", &V::rightController)
      .Field("myFade", &V::myFade)
      .Field("curSpeed", &V::curSpeed, F::Internal)
      .Field("gravityOverRide", &V::gravityOverRide, F::Internal)
      .Field("mainMovementOverRide", &V::mainMovementOverRide, F::Hidden)
      .Field("selectedController", &V::selectedController, F::Internal)
      .Field("startUpDone", &V::m_startUpDone, F::Internal);
}

// --- button queries ---------------------------------------------------------------------------

InputData VRMovementOculus::InputReturn(RuntimeButton myButton, Query query) const {
  const auto holds = [&](RuntimeController c) {
    const ControllerState& s = ControllerStateOf(GetEngine(), c);
    switch (query) {
      case Query::Held:
        return s.Get(myButton);
      case Query::Down:
        return s.GetDown(myButton);
      case Query::Up:
        return s.GetUp(myButton);
    }
    return false;
  };
  InputData d;
  // A one-hand setting names its hand even when nothing is pressed, so callers have to test
  // pressed before they use selectedController. Under Both it stays none until a hand holds.
  switch (ControlsOn) {
    case eControllerType::Left:
      d.pressed = d.isLeft = holds(defaultLeft);
      d.selectedController = leftController;
      break;
    case eControllerType::Right:
      d.pressed = d.isRight = holds(defaultRight);
      d.selectedController = rightController;
      break;
    case eControllerType::Both:
      d.isLeft = holds(defaultLeft);
      d.isRight = holds(defaultRight);
      d.pressed = d.isLeft || d.isRight;
      if (d.isRight)
        d.selectedController = rightController;
      else if (d.isLeft)
        d.selectedController = leftController;
      break;
  }
  return d;
}

InputData VRMovementOculus::InputReturnGet(RuntimeButton myButton) const {
  return InputReturn(myButton, Query::Held);
}
InputData VRMovementOculus::InputReturnDown(RuntimeButton myButton) const {
  return InputReturn(myButton, Query::Down);
}
InputData VRMovementOculus::InputReturnUp(RuntimeButton myButton) const {
  return InputReturn(myButton, Query::Up);
}

// --- body -------------------------------------------------------------------------------------

float VRMovementOculus::GetHeight() const {
  const CharacterController* c = yourRig.TryGet();
  if (c == nullptr) return 0.0f;
  return c->height > c->radius ? c->height : c->radius * 0.5f;
}

bool VRMovementOculus::OnHand(const InputData& d, const TransformRef& hand) const {
  const SceneObject* h = hand.TryGet();
  if (!d.pressed || h == nullptr) return false;
  if (d.selectedController.TryGet() == h) return true;
  // Catches the left hand when both hold under Both, since selectedController then names the right
  // one.
  return (d.isLeft && leftController.TryGet() == h) || (d.isRight && rightController.TryGet() == h);
}

float VRMovementOculus::GetGravity() const {
  return -(PlayerGravity * GetTime().FrameTime() * moveSpeed);
}

void VRMovementOculus::MoveBody(const Vec3& motion) {
  if (CharacterController* c = yourRig.TryGet()) c->Move(motion);
}

// Modules can call this in any mode; in Flight and None it returns without effect. The fall keeps
// no velocity between frames: with PlayerGravity 50, moveSpeed 5 and a frame of 0.01 s the rate is
// 2.5 per second, so the call moves the capsule down by 0.025.
void VRMovementOculus::ApplyGravity() {
  if (gravityOverRide) return;
  if (MovementMode != eMovementMode::Grounded && MovementMode != eMovementMode::NoneWithGravity &&
      !IsDebugScheme(MovementMode))
    return;
  CharacterController* c = yourRig.TryGet();
  if (c == nullptr || c->IsGrounded()) return;
  const float dt = GetTime().FrameTime();
  c->Move(Vec3(0.0f, -PlayerGravity * dt * moveSpeed * dt, 0.0f));
}

// --- movement ---------------------------------------------------------------------------------

float VRMovementOculus::GetAxisFromButton(RuntimeButton theButton, RuntimeController theController,
                                          bool isPositive) const {
  const ControllerState& s = ControllerStateOf(GetEngine(), theController);
  // Buttons without a case below count as fully pressed: 1, or -1 for backward.
  float v = 1.0f;
  switch (theButton) {
    case RuntimeButton::PrimaryIndexTrigger:
      v = s.Get(RuntimeAxis1D::PrimaryIndexTrigger);
      break;
    case RuntimeButton::PrimaryHandTrigger:
      v = s.Get(RuntimeAxis1D::PrimaryHandTrigger);
      break;
    case RuntimeButton::SecondaryThumbstickUp:
    case RuntimeButton::Down:
      v = s.Get(RuntimeAxis2D::PrimaryThumbstick).x;
      break;
    default:
      break;
  }
  return isPositive ? v : -v;
}

void VRMovementOculus::MoveInputSystem() {
  // Backward is read second and replaces forward when both buttons are held.
  const auto value = [&](RuntimeController k) {
    const ControllerState& s = ControllerStateOf(GetEngine(), k);
    float v = 0.0f;
    if (s.Get(ForwardButton)) v = GetAxisFromButton(ForwardButton, k, true);
    if (s.Get(BackwardButton)) v = GetAxisFromButton(BackwardButton, k, false);
    return v;
  };
  switch (ControlsOn) {
    case eControllerType::Left:
      // Called even at 0, which brings curSpeed to 0 once the button is released.
      AdvancedMove(leftController, value(defaultLeft));
      break;
    case eControllerType::Right:
      AdvancedMove(rightController, value(defaultRight));
      break;
    case eControllerType::Both: {
      // Both hands share curSpeed. A hand at 0 is skipped because its call would wipe the speed
      // the other hand is building; two active hands each accelerate and each move the body in the
      // same frame.
      if (const float l = value(defaultLeft); l != 0.0f) AdvancedMove(leftController, l);
      if (const float r = value(defaultRight); r != 0.0f) AdvancedMove(rightController, r);
      break;
    }
  }
}

void VRMovementOculus::AdvancedMove(const TransformRef& thisController, float speed) {
  const float dt = GetTime().FrameTime();
  // Recomputed on every call, so changes to moveSpeed or basicAcceleration count at once. The
  // defaults give 5 * 0.8 = 4, which adds 0.04 to the speed in a 0.01 s frame at full press.
  acc = moveSpeed * basicAcceleration;
  if (speed != 0.0f)
    curSpeed = curSpeed + acc * speed * dt;
  else
    curSpeed = curSpeed * decay;
  curSpeed = ClampLowFirst(curSpeed, -moveSpeed, moveSpeed);
  // With speed 0 both bounds are 0 and the body stops. When speed opposes curSpeed the bounds swap
  // and the direction flips at once: 0.96 with speed -1 has bounds 0.96 and -0.96, passes the low
  // test and becomes -0.96.
  curSpeed = ClampLowFirst(curSpeed, -(curSpeed * speed), curSpeed * speed);
  const SceneObject* hand = thisController.TryGet();
  if (hand == nullptr) return;
  Vec3 f = hand->Forward();
  // Pointing 60 degrees downward leaves a vector of length 0.5, so the body moves at half of
  // curSpeed.
  if (MovementMode == eMovementMode::Grounded) f.y = 0.0f;  // not renormalised
  MoveBody(f * curSpeed * dt);
}

void VRMovementOculus::DebugMovement() {
  const Input& input = GetEngine().GetInput();
  const SceneObject* head = headRig.TryGet();
  Vec3 motion(0.0f);
  bool turnLeft = false, turnRight = false;
  switch (MovementMode) {
    case eMovementMode::Remote: {
      const ControllerState& remote = ControllerStateOf(GetEngine(), RuntimeController::Remote);
      float v = 0.0f;
      if (remote.Get(RuntimeButton::Down))
        v = -1.0f;
      else if (remote.Get(RuntimeButton::Up))
        v = 1.0f;
      turnLeft = remote.GetDown(RuntimeButton::Left);
      turnRight = remote.GetDown(RuntimeButton::Right);
      if (head != nullptr) motion = head->Forward() * v;
      break;
    }
    case eMovementMode::Controller: {
      const ControllerState& pad = ControllerStateOf(GetEngine(), RuntimeController::Gamepad);
      const Vec2 stick = pad.Get(RuntimeAxis2D::PrimaryThumbstick);
      turnLeft = pad.GetDown(RuntimeButton::PrimaryShoulder);
      turnRight = pad.GetDown(RuntimeButton::SecondaryShoulder);
      // The head's full rotation applies, so a tilted head gives the motion a vertical part.
      if (head != nullptr) motion = head->Rotation() * Vec3(stick.x, 0.0f, stick.y);
      break;
    }
    case eMovementMode::Keyboard: {
      turnLeft = input.GetKeyDown(Key::Q);
      turnRight = input.GetKeyDown(Key::E);
      if (head != nullptr)
        motion =
            head->Rotation() * Vec3(input.GetAxis("Horizontal"), 0.0f, input.GetAxis("Vertical"));
      break;
    }
    default:
      return;
  }
  if (turnLeft) RotateByDegrees(-45.0f);
  if (turnRight) RotateByDegrees(45.0f);
  Vec3 d = motion * moveSpeed * GetTime().FrameTime();
  // Cuts the vertical part so that falling is left to ApplyGravity; the horizontal rest is not
  // rescaled, so a steep gaze slows the body.
  if (gravityInDebug) d.y = 0.0f;
  MoveBody(d);
  if (gravityInDebug) ApplyGravity();
}

// While the body turns toward a yaw of 90, a call with -45 makes 45 the new target. The fade
// starts before the capsule is looked up, so it plays even when there is no body to turn.
void VRMovementOculus::RotateByDegrees(float degrees) {
  if (VRFadeScript* fade = myFade.TryGet()) fade->StartRoutine(fade->FadeIn(fadeTime));
  CharacterController* c = yourRig.TryGet();
  if (c == nullptr) return;
  SceneObject& body = c->GetObject();
  Tweens& tweens = Tweens::Of(GetEngine());
  // From where the body is turning to, so that it adds up with a turn under way (a rotation
  // module's, or Q and E in one frame).
  const Vec3 e = EulerFromQuat(tweens.RotationTarget(body));
  // Over 0 seconds: complete at the tween layer's next step, later in this frame.
  tweens.Rotate(body, Vec3(e.x, e.y + degrees, e.z), 0.0f);
}

// --- hooks ------------------------------------------------------------------------------------

void VRMovementOculus::OnStart() {
  StartRoutine(StartUp());
}

void VRMovementOculus::OnEnable() {
  // A start-up cut short by a deactivation (routines end with their object's activity) runs
  // again; before the first start-up this does nothing. A disabled component's routines go on,
  // so after a disable the start-up may still be waiting: it is the rig's only routine.
  if (Started() && !m_startUpDone && GetWorld().GetScheduler().RoutineCount(*this) == 0)
    StartRoutine(StartUp());
}

Routine VRMovementOculus::StartUp() {
  // The Go setting forces Both whatever scene data chose; otherwise ControlsOn is kept.
  if (oculusType == eHMD::Go) {
    defaultLeft = RuntimeController::LeftGo;
    defaultRight = RuntimeController::RightGo;
    ControlsOn = eControllerType::Both;
  } else {
    defaultLeft = RuntimeController::LeftTouch;
    defaultRight = RuntimeController::RightTouch;
  }
  bool cameraRigMissing = false;
  if (AutoAssignTheRest) {
    // Keeps OnFrame from moving the body with anchors that are about to be replaced.
    canMove = false;
    co_await WaitSeconds{GetTime().FrameTime()};
    const CameraRig* rig = nullptr;
    // Looked up after the wait, so a body assigned meanwhile counts. Without a CameraRig the
    // anchors already set stay in use.
    if (const CharacterController* body = yourRig.TryGet())
      rig = body->GetObject().Find<CameraRig>();
    if (rig != nullptr) {
      leftController = rig->LeftHand();
      rightController = rig->RightHand();
      headRig = rig->CenterEye();
    } else {
      cameraRigMissing = true;
    }
  }
  // Has to follow the anchor assignment, which would otherwise overwrite both hands. AdvancedMove
  // then steers by where the head faces, while the buttons still come from the controllers.
  if (headIsForward) {
    leftController = headRig;
    rightController = headRig;
  }
  if (SceneObject* head = headRig.TryGet()) {
    VRFadeScript* fade = head->Find<VRFadeScript>();
    // A fade added here starts its enable hook's fade-in: the level opens from dark.
    if (fade == nullptr) fade = &GetWorld().AddComponent<VRFadeScript>(*head);
    myFade = fade;
  }
  canMove = true;
  // Set after the wait, so that OnEnable can tell an interrupted start-up from a finished one.
  m_startUpDone = true;
  CheckReferences(cameraRigMissing);
}

// Runs last in start-up, when the anchors are final, and gathers the names so that one warning
// covers them all. With AutoAssignTheRest and no yourRig the list names the CameraRig as well,
// because it is searched for on the capsule's object.
void VRMovementOculus::CheckReferences(bool cameraRigMissing) {
  std::string missing;
  const auto note = [&](bool present, std::string_view name) {
    if (!present) missing += fmt::format("{}{}", missing.empty() ? "" : ", ", name);
  };
  note(static_cast<bool>(yourRig), "yourRig");
  note(!cameraRigMissing, "a CameraRig on yourRig's object (AutoAssignTheRest)");
  note(static_cast<bool>(headRig), "headRig");
  note(static_cast<bool>(leftController), "leftController");
  note(static_cast<bool>(rightController), "rightController");
  if (!missing.empty())
    Log().Warning(
        "VRMovementOculus on {}: missing {}; what needs them does nothing "
        "(docs/locomotion.md)",
        GetObject().Path(), missing);
}

void VRMovementOculus::OnFrame() {
  if (!canMove) return;
  // Comes before the override test, so the debug schemes keep moving the body after a module has
  // taken over.
  if (IsDebugScheme(MovementMode)) DebugMovement();
  // Skips the gravity below too, so a module that takes over has to call ApplyGravity itself if
  // the body should fall.
  if (mainMovementOverRide) return;
  if (MovementMode == eMovementMode::NoneWithGravity) ApplyGravity();
  if (MovementMode != eMovementMode::Flight && MovementMode != eMovementMode::Grounded) return;
  MoveInputSystem();
  // Grounded input is flattened in AdvancedMove, so the fall comes from this separate step.
  if (MovementMode == eMovementMode::Grounded) ApplyGravity();
}

}  // namespace eva
