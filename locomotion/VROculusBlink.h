#pragma once
// VROculusBlink: the short hop of the movement rig (locomotion/Rig.h), on the rig's own object.
//
// The player points a hand and the body (the rig's `yourRig` object) glides `blinkMoveTime`
// seconds along that hand's forward direction: `blinkDistance` when the ray meets nothing,
// otherwise up to twice the capsule's radius short of the first obstacle (never behind the
// hand), raised by the rig's GetHeight(). `Instant` hops when `BlinkButton` goes down;
// `HoldRelease` shows the landing point with the marker `blinkPoint` while the button is held
// (placed at once when the aim begins, then chasing the aim over 0.05 s) and hops to the marker
// when the hand that aims lets go. `BumpMe`, a delayed call after the glide plus a frame, nudges
// the capsule 0.01 up through its collision-aware move so that it settles where it landed.
//
// A release with no aim under way (the button was down before the module started, or another
// hand lets go) hops nowhere. `HoldRelease` without a marker hops to the landing point of the
// release frame. The glide is a tween of the body's transform: it goes on to its end if the rig
// or this module is switched off meanwhile, and a new hop replaces it.

#include <array>
#include <string_view>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Ref.h"
#include "host/tween/Tweens.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Registry;
class VRMovementOculus;

enum class eBlinkMode { Instant = 0, HoldRelease = 1 };

template <>
struct EnumTraits<eBlinkMode> {
  static constexpr std::string_view kName = "eBlinkMode";
  static constexpr std::array kMembers{
      std::pair{eBlinkMode::Instant, std::string_view("Instant")},
      std::pair{eBlinkMode::HoldRelease, std::string_view("HoldRelease")}};
};

class VROculusBlink final : public Component {
 public:
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  RuntimeButton BlinkButton = RuntimeButton::None;
  bool canBlink = true;
  bool fadeBlink = false;  // not read
  eBlinkMode BlinkMode = eBlinkMode::Instant;
  float blinkDistance = 10.0f;
  float blinkMoveTime = 0.4f;
  TransformRef blinkPoint;
  Ref<VRMovementOculus> refSystem;    // internal: the rig on this object
  bool inBlink = false;               // internal: HoldRelease is aiming
  TransformRef storedTransformBlink;  // internal: the hand that aims

  // --- operations -----------------------------------------------------------------------------
  void BlinkInput();
  void FowardBlinkNormal();
  void FowardBlinkHold();
  void BumpMe();
  // Where a hop from `hand` lands (before the lift by the rig's GetHeight()).
  Vec3 LandingPoint(const SceneObject& hand) const;

  void OnStart() override;
  void OnFrame() override;

 private:
  void Hop(const Vec3& landing);

  TweenId m_glide;
  TweenId m_aim;
};

}  // namespace eva
