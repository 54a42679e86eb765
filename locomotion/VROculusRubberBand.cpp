/*
 * Moves the rig's body by how far a hand is pulled away from an anchor. OnStart finds the rig,
 * takes over its main movement and hangs the anchors and lines under the body; the frame hooks
 * rely on the rig it stored. OnFrame picks the hands by the rig's ControlsOn, runs BandMove for
 * them and then applies gravity. Left() and Right() bundle one hand's fields, so both hands share
 * the same code, and the flags rbLeftOn and rbRightOn carry the state from the move to the drawing
 * in OnLateFrame.
 */
#include "locomotion/VROculusRubberBand.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "locomotion/LineArcSystem.h"
#include "locomotion/Rig.h"

namespace eva {

void VROculusRubberBand::Register(Registry& r) {
  using T = VROculusRubberBand;
  r.Add<T>("VROculusRubberBand",
           "Rubber-band movement: the forward button drops an anchor at the hand, and the body "
           "moves from the anchor towards the hand, faster the farther it is pulled")
      .Field("DragPointL", &T::DragPointL)
      .Field("DragPointR", &T::DragPointR)
      .Field("RubberBandLineL", &T::RubberBandLineL)
      .Field("RubberBandLineR", &T::RubberBandLineR)
      .Field("maxRadius", &T::maxRadius)
      .Field("showLines", &T::showLines)
      .Field("rbLeftOn", &T::rbLeftOn)
      .Field("rbRightOn", &T::rbRightOn)
      .Field("invertDirection", &T::invertDirection)
      .Field("refSystem", &T::refSystem, FieldAccess::Internal);
}

float VROculusRubberBand::ConvertRange(float originalStart, float originalEnd, float newStart,
                                       float newEnd, float value) {
  return (newEnd - newStart) / (originalEnd - originalStart) * value + newStart;
}

// The band refers to the fields instead of copying them, so when BandMove writes `on` it changes
// rbLeftOn itself. The rig is dereferenced here, so OnStart must have found it first.
VROculusRubberBand::Band VROculusRubberBand::Left() {
  return {DragPointL, rbLeftOn, RubberBandLineL, refSystem->leftController};
}
VROculusRubberBand::Band VROculusRubberBand::Right() {
  return {DragPointR, rbRightOn, RubberBandLineR, refSystem->rightController};
}

void VROculusRubberBand::OnStart() {
  refSystem = FindComponent<VRMovementOculus>();
  if (!DragPointL || !DragPointR || !RubberBandLineL || !RubberBandLineR) {
    Log().Error("Required Hookups for Rubber Band Assigned - Please Assign!");
    Log().Error("Rubber Band has been Disabled!");
    SetEnabled(false);
    return;
  }
  if (!refSystem) {
    Log().Warning("VROculusRubberBand is not on VRMove object disabling");
    SetEnabled(false);
    return;
  }
  VRMovementOculus& rig = *refSystem;
  rig.mainMovementOverRide = true;
  if (CharacterController* capsule = rig.yourRig.TryGet()) {
    SceneObject& body = capsule->GetObject();
    // An anchor that stayed put in the world would be left behind as the body moves.
    for (SceneObject* o : {DragPointL.TryGet(), DragPointR.TryGet(), &RubberBandLineL->GetObject(),
                           &RubberBandLineR->GetObject()})
      o->SetParent(&body, true);
  }
  DragPointL->SetActive(false);
  DragPointR->SetActive(false);
}

void VROculusRubberBand::OnFrame() {
  VRMovementOculus& rig = *refSystem;
  if (rig.canMove) {
    switch (rig.ControlsOn) {
      case eControllerType::Left:
        RubberBandMoveL();
        break;
      case eControllerType::Right:
        RubberBandMoveR();
        break;
      case eControllerType::Both:
        RubberBandMoveL();
        RubberBandMoveR();
        break;
    }
  }
  rig.ApplyGravity();
}

void VROculusRubberBand::RubberBandMoveL() {
  BandMove(Left());
}
void VROculusRubberBand::RubberBandMoveR() {
  BandMove(Right());
}

void VROculusRubberBand::BandMove(Band band) {
  VRMovementOculus& rig = *refSystem;
  const InputData down = rig.InputReturnDown(rig.ForwardButton);
  const InputData up = rig.InputReturnUp(rig.ForwardButton);
  SceneObject* anchor = band.anchor.TryGet();
  const SceneObject* hand = band.hand.TryGet();
  // Checked every frame, because the references can go empty after OnStart has tested them.
  if (anchor == nullptr || hand == nullptr) {  // nothing to pull between
    if (band.on)
      if (LineArcSystem* line = band.line.TryGet()) line->HideLine();
    band.on = false;
    return;
  }
  // In the press frame the anchor lands exactly on the hand, so the offset is zero and the body
  // does not move yet.
  if (rig.OnHand(down, band.hand)) {
    anchor->SetActive(true);
    anchor->SetPosition(hand->Position());
    band.on = true;
  } else if (!band.on) {
    return;
  }
  const Vec3 offset = hand->Position() - anchor->Position();
  const float d = glm::length(offset);
  const float half = maxRadius * 0.5f;
  // With maxRadius 0.2, half is 0.1: a pull of 0.05 gives f = 0.5, and a pull of 0.3 is clamped to
  // 0.1 and gives 1. The test on half avoids a division by zero.
  const float f = half > 0.0f ? ConvertRange(0.0f, half, 0.0f, 1.0f, std::clamp(d, -half, half))
                              : (d > 0.0f ? 1.0f : 0.0f);
  const float s = rig.moveSpeed * (invertDirection ? -0.5f : 0.5f);
  // The zero test keeps an unpulled band from dividing by zero. With moveSpeed 4, s is 2, so f =
  // 0.5 moves the body 1 unit per second.
  Vec3 v = (d > 0.0f ? offset / d : Vec3(0.0f)) * f * s * GetTime().FrameTime();
  // Dropped after scaling and not made up for, so a steep pull moves the body more slowly along
  // the ground.
  if (rig.MovementMode == eMovementMode::Grounded) v.y = 0.0f;
  if (CharacterController* capsule = rig.yourRig.TryGet()) capsule->Move(v);
  // Handled after the move, so the release frame still moves the body, and a press and release in
  // one frame leave the band off.
  if (rig.OnHand(up, band.hand)) {
    band.on = false;
    if (LineArcSystem* line = band.line.TryGet()) line->HideLine();
    anchor->SetActive(false);
  }
}

void VROculusRubberBand::DrawLine(const Band& band) const {
  // BandMove has already hidden the line of a band that ended; drawing it here would bring it
  // back.
  if (!band.on) return;
  LineArcSystem* line = band.line.TryGet();
  const SceneObject* anchor = band.anchor.TryGet();
  const SceneObject* hand = band.hand.TryGet();
  if (line == nullptr || anchor == nullptr || hand == nullptr) return;
  line->CreateLine(anchor->Position(), hand->Position(), Color{0.0f, 0.0f, 1.0f, 1.0f});
}

void VROculusRubberBand::OnLateFrame() {
  if (!showLines) return;
  DrawLine(Left());
  DrawLine(Right());
}

}  // namespace eva
