#pragma once
// VROculusTeleport: point-and-release teleport of the movement rig (locomotion/Rig.h), on the
// rig's own scene object.
//
// While the teleport button is held, the hand that pressed it aims, every frame: a straight ray
// (`useArcTeleporter` false) or a ballistic arc (locomotion/TeleportCast.h). The marker
// `teleportPoint` is active only over a valid target (`TeleportMode`); the line `teleportLine`
// shows the aim, in `canTeleportColor` or `canNotTeleportColor`. On release over a valid target
// the body (the rig's `yourRig` object) is placed on the marker, raised by the rig's
// GetHeight(): at once under the rig's fade, at once without it, or gliding over `teleportTime`;
// `BumpMe` then nudges the capsule through its collision-aware move, so that it settles and
// reports its contacts where it landed: a delayed call, one frame after a jump or after the
// glide's last step (`teleportTime` plus a frame), which goes on if the rig's object is switched
// off meanwhile.
//
// The aim is refreshed in the release frame before the teleport reads the marker. Straight ray:
// a target must lie farther than `TeleMinDstance` from the body (at that distance or closer the
// line is hidden, not drawn red); the marker is moved over 0.05 s (0 s in `TaggedPoint`) to
// `teleportGive` short of the hit, so a sweep of the hand lands a little behind the latest aim.
// Arc: the line is green whenever the arc hits something and red when it hits nothing; the
// marker alone tells whether the target is valid.
//
// Failures: at start-up, with `canTeleport`, a missing `teleportLine` or `teleportPoint` writes
// one fixed line and disables the component. A hand that the rig reports as none aims nowhere
// (line hidden, marker off); without the rig's fade a jump is made without it. Other missing
// references (the rig, its body, the marker later on) end the hook with the engine's error line.

#include <string>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Ref.h"
#include "host/physics/PhysicsService.h"
#include "host/tween/Tweens.h"
#include "host/xr/HeadsetRuntime.h"
#include "locomotion/TeleportCast.h"

namespace eva {

class Registry;
class LineArcSystem;
class VRMovementOculus;

class VROculusTeleport final : public Component {
 public:
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  RuntimeButton TeleportButton = RuntimeButton::One;
  bool canTeleport = true;
  TeleportType TeleportMode = TeleportType::AnyCollider;
  bool useArcTeleporter = true;
  bool fadeTeleport = true;
  float TeleMinDstance = 4.0f;
  float TeleMaxDistance = 500.0f;
  std::string theTag;
  float teleportTime = 0.0f;
  float forwardForce = 10.0f;
  float gravityRatio = 1.0f;
  float lineResolution = 25.0f;
  Ref<LineArcSystem> teleportLine;
  Color canTeleportColor{0.0f, 1.0f, 0.0f, 1.0f};
  Color canNotTeleportColor{1.0f, 0.0f, 0.0f, 1.0f};
  TransformRef teleportPoint;
  Ref<VRMovementOculus> refSystem;       // internal: the rig on this object
  float teleportGive = 0.2f;             // internal
  bool inBlink = false;                  // internal; unused
  TransformRef storedTransformBlink;     // internal; unused
  bool inTeleport = false;               // internal: aiming
  TransformRef storedTransformTeleport;  // internal: the hand that aims

  // --- operations -----------------------------------------------------------------------------
  void TeleportInput();
  void GetTeleportPoint();
  void CastArc(const TransformRef& start);
  void Teleport();
  void BumpMe();
  bool NavMeshTeleport(const RaycastHit& hit);
  bool TagTeleport(const RaycastHit& hit) const;
  bool ColliderTeleport(const RaycastHit&) const { return true; }
  bool RandomPoint(const Vec3& center, float range, Vec3& result);

  // The points of the last arc cast (also what the line strip was given).
  const std::vector<Vec3>& ArcPoints() const { return m_arc; }

  void OnStart() override;
  void OnFrame() override;

 private:
  bool IsValid(const RaycastHit& hit);
  void NoTarget();

  std::vector<Vec3> m_arc;  // kept between frames: an arc cast every frame allocates nothing
  TweenId m_glide;
};

}  // namespace eva
