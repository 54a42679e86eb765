#pragma once
// The throw teleporter: VROculusThrowTeleporter, a module of the movement rig (locomotion/Rig.h)
// on the rig's object, and TeleportThrower, the component of the teleporter object it copies.
//
// Per hand: a press of `TeleportButton` with no teleporter spawns a copy of the template
// (`TeleportThrower`) at the hand, held in it (a child of the hand, kinematic, its collisions
// with the rig's capsule ignored); letting go throws it; the next press teleports the body onto
// it (raised by the rig's GetHeight(): at once under the fade, at once, or gliding over
// `teleportTime`; `BumpMe` nudges the capsule 0.01 down a frame after the jump or the glide) and
// destroys it; `CancelButton` destroys it without teleporting. A teleporter destroyed by
// anything else counts as gone: the next press spawns a new one.
//
// TeleportThrower records its world position once per physics step while held (at most
// `MAX_COUNT` − 1 entries, the oldest dropped). The release detaches it keeping its pose, makes
// the body dynamic (unless `stayKinematic`) and applies the throw impulse twice: at once and by
// the delayed call "Throw" a frame later; the impulse is GetWorldVelocity() (newest minus oldest
// recorded position, divided by `MAX_COUNT` − 1) × `addedThrowForce` (0: × 1) ÷ the physics
// step. A counted contact (the other object tagged `LookTag`; with no tag, any object but the
// teleporter's parent) teleports the rig at once (`TeleportOnContact`) and/or fixes the
// teleporter to the object hit (`sticksToObjects`) under a holder object "TeleportHelper".

#include <string>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"
#include "host/tween/Tweens.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Registry;
class Rigidbody;
class VRMovementOculus;
class VROculusThrowTeleporter;

class TeleportThrower final : public Component {
 public:
  static constexpr std::string_view kTypeName = "TeleportThrower";
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  bool isSelected = false;
  float addedThrowForce = 1.0f;
  bool stayKinematic = false;
  bool TeleportOnContact = false;
  bool sticksToObjects = false;
  std::string LookTag;
  int MAX_COUNT = 10;  // values below 2 count as 2
  Ref<Rigidbody> yourBody;
  Ref<VROculusThrowTeleporter> myTeleporter;
  std::vector<Vec3> positions;
  bool hasHelper = false;

  // --- operations -----------------------------------------------------------------------------
  void PickUp();
  void Drop(bool isImpulse);
  void Throw();
  void AddForce();
  Vec3 GetWorldVelocity() const;
  void UnlockObject();
  void DeleteThrower();
  void DoBehavior(SceneObject& theParent);

  void OnStart() override;
  void OnPhysicsStep() override;
  void OnTriggerEnter(Collider& other) override;
  void OnCollisionEnter(const Collision& collision) override;

 private:
  Rigidbody* Body();
  int Bound() const { return MAX_COUNT < 2 ? 2 : MAX_COUNT; }
  void Contact(SceneObject& other);

  bool m_dropped = false;  // let go (a tap may let go before the start-up)
  bool m_gone = false;     // destroyed by its own contact: no more reactions
};

class VROculusThrowTeleporter final : public Component {
 public:
  static constexpr std::string_view kTypeName = "VROculusThrowTeleporter";
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  RuntimeButton TeleportButton = RuntimeButton::PrimaryIndexTrigger;
  RuntimeButton CancelButton = RuntimeButton::One;
  bool fadeTeleport = true;
  float teleportTime = 0.0f;
  Ref<eva::TeleportThrower> leftPorter;
  Ref<eva::TeleportThrower> rightPorter;
  Ref<eva::TeleportThrower> TeleportThrower;  // the template
  Ref<VRMovementOculus> refSystem;

  // --- operations -----------------------------------------------------------------------------
  void TeleportMe(const SceneObject& teleportPoint);
  void BumpMe();
  void LeftThrower();
  void RightThrower();

  void OnStart() override;
  void OnFrame() override;

 private:
  void Thrower(Ref<eva::TeleportThrower>& porter, bool left);
  void Spawn(Ref<eva::TeleportThrower>& porter, const TransformRef& hand);

  TweenId m_glide;
};

}  // namespace eva
