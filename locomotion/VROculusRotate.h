#pragma once
// VROculusRotate: turns the player's body about the vertical axis, on the movement rig's own
// scene object (locomotion/Rig.h).
//
// Schemes (`RotationMode`): snap turns by `rotateDegrees` when the virtual left or right button
// goes down (`QuickStick`, and `TouchPadSwipe`, which is the same), when `RotateButton` goes
// down on the left or right controller (`ButtonRotateLR`), or on a touch-pad click off centre
// (`TouchPadClick`: x >= 0.2 turns by -rotateDegrees, x <= -0.2 by +rotateDegrees); a smooth turn
// of x * `slowRotateSpeed` degrees started in every frame while the thumbstick's x lies beyond
// 0.1 (`SlowStick`); or, when `RotateButton` goes down, facing the body the way the hand points
// (`ButtonPointAndShoot`). `QuickStick` and `SlowStick` listen to the hands of the rig's
// `ControlsOn`; `ButtonRotateLR` and `TouchPadClick` to both.
//
// Every turn is a tween of the body object's rotation over `rotateTime` (host/tween), about the
// body's own origin (docs/locomotion.md: the turn pivot). A turn by an angle starts from where
// the body is already turning to (the tween layer's RotationTarget), so turns started before the
// last one ended add up: two snap turns in one frame turn by their sum, flicks land on multiples
// of `rotateDegrees` however fast they follow each other, and the smooth turn turns
// `slowRotateSpeed` degrees per frame at full deflection. The point-and-turn's target is the
// pointed yaw itself. With `fadeRotate` the rig's fade runs with each turn (for the smooth turn:
// in every frame of it).
//
// Failures: no checks. A missing rig, body, hand or head ends the hook with the engine's error
// line; every turn goes without the fade when the rig has none.

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Ref.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Registry;
class VRMovementOculus;

enum class eRotationMode {
  ButtonPointAndShoot = 0,
  QuickStick = 1,
  SlowStick = 2,
  ButtonRotateLR = 3,
  TouchPadClick = 4,
  TouchPadSwipe = 5,
  None = 6,
};

template <>
struct EnumTraits<eRotationMode> {
  static constexpr std::string_view kName = "eRotationMode";
  static constexpr std::array kMembers{
      std::pair{eRotationMode::ButtonPointAndShoot, std::string_view("ButtonPointAndShoot")},
      std::pair{eRotationMode::QuickStick, std::string_view("QuickStick")},
      std::pair{eRotationMode::SlowStick, std::string_view("SlowStick")},
      std::pair{eRotationMode::ButtonRotateLR, std::string_view("ButtonRotateLR")},
      std::pair{eRotationMode::TouchPadClick, std::string_view("TouchPadClick")},
      std::pair{eRotationMode::TouchPadSwipe, std::string_view("TouchPadSwipe")},
      std::pair{eRotationMode::None, std::string_view("None")}};
};

class VROculusRotate final : public Component {
 public:
  static void Register(Registry& r);

  // Beyond this thumbstick deflection the smooth turn turns; a touch-pad click this far off
  // centre snaps.
  static constexpr float kSlowStickDeadZone = 0.1f;
  static constexpr float kTouchPadClickOffset = 0.2f;

  // --- fields, in declared order --------------------------------------------------------------
  bool canRotate = true;
  eRotationMode RotationMode = eRotationMode::QuickStick;
  RuntimeButton RotateButton = RuntimeButton::None;
  bool fadeRotate = false;
  float rotateDegrees = 45.0f;
  float rotateTime = 0.2f;
  float slowRotateSpeed = 0.7f;
  Ref<VRMovementOculus> refSystem;  // internal: the rig on this object

  // --- operations -----------------------------------------------------------------------------
  void PointShootPressed();
  void QuickStickRotate();
  void SlowStickRotate();
  void ButtonRotateLR();
  void TouchPadMove();
  void PointAndShootRotation(const TransformRef& selectedController);
  void RotateByDegrees(float degrees) { RotateByDegrees2(degrees); }
  void RotateByDegrees2(float degrees);

  void OnStart() override;
  void OnFrame() override;
};

}  // namespace eva
