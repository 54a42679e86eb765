#pragma once
// VROculusRubberBand: rubber-band movement for the movement rig (locomotion/Rig.h), on the rig's
// object.
//
// Pressing the rig's `ForwardButton` on a hand drops that hand's anchor (`DragPointL` or
// `DragPointR`) where the hand is; while the band is on, the body moves along the direction from
// the anchor to the hand (`invertDirection`: from the hand to the anchor) at the rig's
// `moveSpeed` × 0.5 × f, f growing from 0 at the anchor to 1 at `maxRadius` × 0.5 and beyond (a
// `maxRadius` of 0 or less: full speed at any pull). Without the vertical part in `Grounded`.
// Letting go removes the anchor and hides the band's line. The late frame hook draws an arc
// line (`RubberBandLineL`, `RubberBandLineR`) from each live anchor to its hand in blue, when
// `showLines`. At start-up the anchors and the lines' objects become children of the body
// (keeping their world poses), so they travel with it; the module sets the rig's
// `mainMovementOverRide` and runs the rig's gravity step every frame, also while `canMove` is
// false.
//
// Failures: any of the two anchors or lines missing at start-up logs two error lines and
// disables the module; the rig's own movement then stays in force. An anchor destroyed while its
// band is on ends that band.

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class LineArcSystem;
class VRMovementOculus;

class VROculusRubberBand final : public Component {
 public:
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  TransformRef DragPointL;
  TransformRef DragPointR;
  Ref<LineArcSystem> RubberBandLineL;
  Ref<LineArcSystem> RubberBandLineR;
  float maxRadius = 0.2f;
  bool showLines = true;
  bool rbLeftOn = false;
  bool rbRightOn = false;
  bool invertDirection = false;
  Ref<VRMovementOculus> refSystem;

  // --- operations -----------------------------------------------------------------------------
  void RubberBandMoveL();
  void RubberBandMoveR();
  static float ConvertRange(float originalStart, float originalEnd, float newStart, float newEnd,
                            float value);

  void OnStart() override;
  void OnFrame() override;
  void OnLateFrame() override;

 private:
  struct Band {
    TransformRef& anchor;
    bool& on;
    Ref<LineArcSystem>& line;
    const TransformRef& hand;
  };
  void BandMove(Band band);
  void DrawLine(const Band& band) const;
  Band Left();
  Band Right();
};

}  // namespace eva
