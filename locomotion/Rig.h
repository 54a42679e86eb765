#pragma once
// The movement rig, hub of VR locomotion, and what every locomotion module uses of it.
//
// VRMovementOculus sits on one scene object together with the modules (teleport, rotation,
// blink, rubber band, thrusters, drag movement, throw teleporter). A module finds it there at its
// start-up hook and keeps it in its field `refSystem`; through it the module reaches
//   - the body it moves: `yourRig`, the character capsule on the player's body object (which
//     also carries the CameraRig, so the tracked head and hands move and turn with it);
//   - the tracked head and hands: `headRig`, `leftController`, `rightController`;
//   - the screen fade on the head object: `myFade`, run for `fadeTime` seconds around jumps and
//     turns (fade.StartRoutine(fade.FadeIn(fadeTime)): the routine belongs to the fade);
//   - the button queries InputReturnGet / InputReturnDown / InputReturnUp, which tell which
//     hand a button condition belongs to (InputData);
//   - GetHeight(), the lift above a point at which the body is placed, and ApplyGravity(), the
//     rig's own gravity step for modules that take over movement (they set
//     `mainMovementOverRide`).
// Fields modules read: yourRig, headRig, leftController, rightController, myFade, fadeTime,
// moveSpeed, ControlsOn, defaultLeft, defaultRight, ForwardButton, MovementMode, oculusType,
// canMove. Field modules write: mainMovementOverRide (set, never cleared).
//
// The rig moves the body in its frame hook through the capsule's Move (collide and slide); it has
// no physics-step hook. Its start-up runs as a routine: with AutoAssignTheRest it waits about one
// frame (canMove false meanwhile), then takes the head and hand anchors from the CameraRig on
// yourRig's object; it makes sure the head object has a VRFadeScript. Deactivating the rig's
// object during that wait ends the routine; the next activation runs the start-up again, so the
// rig is never left with canMove false for good.
//
// Missing references (docs/locomotion.md): at the end of start-up the rig writes one warning
// naming each of yourRig, headRig, leftController and rightController that is missing (and a
// missing CameraRig when AutoAssignTheRest asked for one) and goes on. From then on whatever
// needs a missing reference does nothing: no capsule, no move and no gravity (GetHeight() is 0);
// a missing hand makes no move for that hand and the queries report it as `selectedController`
// none; without a head the debug schemes do not move (turns still happen) and no fade is made.

#include <array>
#include <string_view>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Ref.h"
#include "host/core/Routine.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Registry;
class CharacterController;
class VRFadeScript;

enum class eHMD { Rift = 0, Go = 1 };
enum class eControllerType { Left = 0, Right = 1, Both = 2 };
enum class eMovementMode {
  Flight = 0,
  Grounded = 1,
  None = 2,
  NoneWithGravity = 3,
  Remote = 4,
  Controller = 5,
  Keyboard = 6,
};

template <>
struct EnumTraits<eHMD> {
  static constexpr std::string_view kName = "eHMD";
  static constexpr std::array kMembers{std::pair{eHMD::Rift, std::string_view("Rift")},
                                       std::pair{eHMD::Go, std::string_view("Go")}};
};
template <>
struct EnumTraits<eControllerType> {
  static constexpr std::string_view kName = "eControllerType";
  static constexpr std::array kMembers{std::pair{eControllerType::Left, std::string_view("Left")},
                                       std::pair{eControllerType::Right, std::string_view("Right")},
                                       std::pair{eControllerType::Both, std::string_view("Both")}};
};
template <>
struct EnumTraits<eMovementMode> {
  static constexpr std::string_view kName = "eMovementMode";
  static constexpr std::array kMembers{
      std::pair{eMovementMode::Flight, std::string_view("Flight")},
      std::pair{eMovementMode::Grounded, std::string_view("Grounded")},
      std::pair{eMovementMode::None, std::string_view("None")},
      std::pair{eMovementMode::NoneWithGravity, std::string_view("NoneWithGravity")},
      std::pair{eMovementMode::Remote, std::string_view("Remote")},
      std::pair{eMovementMode::Controller, std::string_view("Controller")},
      std::pair{eMovementMode::Keyboard, std::string_view("Keyboard")}};
};

// What a button query found: a plain value, copied.
struct InputData {
  bool pressed = false;             // the condition holds on a hand the rig listens to
  TransformRef selectedController;  // the hand it belongs to; may be none
  bool isLeft = false;              // it holds on the left controller
  bool isRight = false;             // it holds on the right controller
};

class VRMovementOculus final : public Component {
 public:
  static constexpr std::string_view kTypeName = "VRMovementOculus";
  static void Register(Registry& r);

  // --- fields, in declared order ----------------------------------------------------------------
  eHMD oculusType = eHMD::Rift;
  RuntimeController defaultLeft = RuntimeController::LeftTouch;    // hidden; set at start-up
  RuntimeController defaultRight = RuntimeController::RightTouch;  // hidden; set at start-up
  eControllerType ControlsOn = eControllerType::Both;
  RuntimeButton ForwardButton = RuntimeButton::PrimaryHandTrigger;
  RuntimeButton BackwardButton = RuntimeButton::None;
  bool canMove = true;
  eMovementMode MovementMode = eMovementMode::Flight;
  bool gravityInDebug = false;
  bool headIsForward = false;
  float moveSpeed = 5.0f;
  float PlayerGravity = 50.0f;
  float basicAcceleration = 0.8f;
  float fadeTime = 0.3f;
  bool accelSpeed = true;  // internal
  float decay = 0.9f;      // internal
  float acc = 0.1f;        // internal
  Ref<CharacterController> yourRig;
  bool AutoAssignTheRest = true;
  TransformRef headRig;
  TransformRef leftController;
  TransformRef rightController;
  Ref<VRFadeScript> myFade;
  float curSpeed = 0.0f;              // internal
  bool gravityOverRide = false;       // internal; nothing sets it
  bool mainMovementOverRide = false;  // hidden; set by modules that take over movement
  TransformRef selectedController;    // internal; unused

  // --- operations -------------------------------------------------------------------------------
  // The button held / went down / went up this frame, on defaultLeft and/or defaultRight as
  // ControlsOn selects. Under Both the right hand wins selectedController when both hold.
  InputData InputReturnGet(RuntimeButton myButton) const;
  InputData InputReturnDown(RuntimeButton myButton) const;
  InputData InputReturnUp(RuntimeButton myButton) const;
  // The capsule's height if above its radius, else half the radius; 0 without a capsule.
  float GetHeight() const;
  // Whether the condition in `d` holds on `hand` (the rig's left or right anchor). Under Both,
  // when both hands hold in one frame, `selectedController` names only the right one; this also
  // answers for the left.
  bool OnHand(const InputData& d, const TransformRef& hand) const;
  // A constant fall of PlayerGravity * moveSpeed * dt per second while the capsule is not
  // grounded, in the modes that fall (Grounded, NoneWithGravity and the debug schemes).
  void ApplyGravity();
  float GetGravity() const;  // -(PlayerGravity * frame time * moveSpeed)
  void MoveInputSystem();
  void AdvancedMove(const TransformRef& thisController, float speed);
  void DebugMovement();
  float GetAxisFromButton(RuntimeButton theButton, RuntimeController theController,
                          bool isPositive) const;
  // Turns the body object about the vertical by `degrees` more than it is turning to, behind the
  // fade when there is one.
  void RotateByDegrees(float degrees);

  void OnStart() override;
  void OnEnable() override;
  void OnFrame() override;

 private:
  enum class Query { Held, Down, Up };
  InputData InputReturn(RuntimeButton myButton, Query query) const;
  Routine StartUp();
  void CheckReferences(bool cameraRigMissing);
  void MoveBody(const Vec3& motion);

  bool m_startUpDone = false;
};

}  // namespace eva
