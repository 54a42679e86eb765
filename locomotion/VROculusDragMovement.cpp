/*
 * Moves the rig's capsule by the change in a hand's offset from the body between two frames.
 * OnFrame runs the drag step and then the rig's gravity. DraggingMove starts, continues and ends a
 * drag, with lastPos, isOn and storedTransform as its memory. HandOffset and ToWorld are a pair:
 * one goes into the body's axes, the other back out.
 */
#include "locomotion/VROculusDragMovement.h"

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "locomotion/Rig.h"

namespace eva {

void VROculusDragMovement::Register(Registry& r) {
  using T = VROculusDragMovement;
  r.Add<T>("VROculusDragMovement",
           "Pulling the world along: while the forward button is held, the body moves against "
           "the hand's movement, scaled up")
      .Field("DragVisual", &T::DragVisual)
      .Field("multipler", &T::multipler)
      .Field("invertControls", &T::invertControls)
      .Field("lastPos", &T::lastPos)
      .Field("isOn", &T::isOn)
      .Field("refSystem", &T::refSystem, FieldAccess::Internal)
      .Field("storedTransform", &T::storedTransform);
}

void VROculusDragMovement::OnStart() {
  VRMovementOculus* rig = FindComponent<VRMovementOculus>();
  if (rig == nullptr) {
    Log().Warning("VROculusDragMovement is not on VRMove object disabling");
    SetEnabled(false);
    return;
  }
  refSystem = *rig;
  rig->mainMovementOverRide = true;
  if (SceneObject* visual = DragVisual.TryGet()) visual->SetActive(false);
}

void VROculusDragMovement::OnFrame() {
  VRMovementOculus& rig = *refSystem;
  if (rig.canMove) DraggingMove();
  rig.ApplyGravity();
}

Vec3 VROculusDragMovement::HandOffset() const {
  const SceneObject* hand = storedTransform.TryGet();
  const CharacterController* capsule = refSystem->yourRig.TryGet();
  if (hand == nullptr) return Vec3(0.0f);
  // Without a capsule the world position stands in for the offset, and ToWorld then passes the
  // difference through unchanged.
  if (capsule == nullptr) return hand->Position();
  const SceneObject& body = capsule->GetObject();
  // With the body at (2, 0, 0) turned 90 degrees in yaw and the hand at (3, 0, 0), the offset is
  // (0, 0, 1).
  return glm::inverse(body.Rotation()) * (hand->Position() - body.Position());
}

Vec3 VROculusDragMovement::ToWorld(const Vec3& bodyDelta) const {
  const CharacterController* capsule = refSystem->yourRig.TryGet();
  return capsule != nullptr ? capsule->GetObject().Rotation() * bodyDelta : bodyDelta;
}

void VROculusDragMovement::DraggingMove() {
  VRMovementOculus& rig = *refSystem;
  const InputData down = rig.InputReturnDown(rig.ForwardButton);
  const InputData up = rig.InputReturnUp(rig.ForwardButton);
  if (down.pressed) {
    storedTransform = down.selectedController;
    // Taken at the press, so the first step of a drag measures no movement and the body does not
    // jump.
    lastPos = HandOffset();
    isOn = true;
    if (SceneObject* visual = DragVisual.TryGet()) {
      visual->SetActive(true);
      if (const SceneObject* hand = storedTransform.TryGet()) visual->SetPosition(hand->Position());
    }
  }
  if (!isOn) return;
  const Vec3 delta = ToWorld(HandOffset() - lastPos);
  // With multipler 1 and a frame of 0.01 s, a hand movement of 0.02 gives 0.02 * -100 * 0.01 =
  // -0.02.
  const float k = multipler * (invertControls ? 100.0f : -100.0f);
  Vec3 v = delta * k * GetTime().FrameTime();
  if (rig.MovementMode == eMovementMode::Grounded) v.y = 0.0f;
  if (CharacterController* capsule = rig.yourRig.TryGet()) capsule->Move(v);
  // Read again after the move, so the next step is measured from the offset this one leaves.
  lastPos = HandOffset();
  // Tested after the move, so the pull of the release frame still counts. If no hand is stored,
  // any release ends the drag.
  if (up.pressed && (!storedTransform || rig.OnHand(up, storedTransform))) {
    isOn = false;
    if (SceneObject* visual = DragVisual.TryGet()) visual->SetActive(false);
  }
}

}  // namespace eva
