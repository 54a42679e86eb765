#pragma once
// VROculusDragMovement: pulling the world along, for the movement rig (locomotion/Rig.h), on the
// rig's object.
//
// While the rig's `ForwardButton` is held on a hand (the latest press takes the drag over), every
// movement of that hand relative to the body moves the body 100 × `multipler` times as far per
// second the other way (`invertControls`: the same way), without the vertical part in
// `Grounded`, through the capsule's collision-aware move. `DragVisual`, when set, is placed at
// the hand when a drag starts and is active exactly while it lasts. The module sets the rig's
// `mainMovementOverRide` and runs the rig's gravity step every frame, also while `canMove` is
// false.
//
// The hand is measured in the body's frame (its offset from the body, in the body's axes), so the
// body's own motion between two frames (its fall, a push, a teleport, a turn) is never read as a
// pull of the hand. The drag ends when the dragging hand lets go, also in the frame both hands let
// go under `Both` (the rig's OnHand).

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class VRMovementOculus;

class VROculusDragMovement final : public Component {
 public:
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  TransformRef DragVisual;
  float multipler = 1.0f;
  bool invertControls = false;
  Vec3 lastPos{0.0f};  // the dragging hand in the body's axes after the last drag step
  bool isOn = false;
  Ref<VRMovementOculus> refSystem;
  TransformRef storedTransform;

  // --- operations -----------------------------------------------------------------------------
  void DraggingMove();

  void OnStart() override;
  void OnFrame() override;

 private:
  Vec3 HandOffset() const;  // the dragging hand in the body's own axes
  Vec3 ToWorld(const Vec3& bodyDelta) const;
};

}  // namespace eva
