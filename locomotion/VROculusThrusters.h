#pragma once
// VROculusThrusters: drifting flight for the movement rig (locomotion/Rig.h), on the rig's object.
//
// While the rig's `ForwardButton` is held, the hand that pressed it (the latest press on either
// hand takes over) accelerates the body by `speedAdd` per second along where it points, in full
// 3-D (`inverted`: the other way), up to the rig's `moveSpeed` × `maxSpeedMulti`. The velocity
// `moveDirection` outlives the thrust: the late frame hook moves the capsule by it every frame,
// and only braking shortens it: `brakeButton` held (× 1 − `brakePower` × dt), `drag` every frame,
// and × 1 − 0.95 × dt in each frame the capsule touched something (`reduceVelocityOnContact`).
// The module sets the rig's `mainMovementOverRide` and applies no gravity of its own.
//
// The thrust stops when the hand that fires lets go, also in the frame both hands let go under
// `Both` (the rig's OnHand). A braking factor × frame time above 1 would reverse the velocity:
// each braking step is clamped at a stop instead.

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Registry;
class VRMovementOculus;

class VROculusThrusters final : public Component {
 public:
  static void Register(Registry& r);

  // --- fields, in declared order --------------------------------------------------------------
  RuntimeButton brakeButton = RuntimeButton::PrimaryIndexTrigger;
  float speedAdd = 0.5f;
  float maxSpeedMulti = 2.0f;
  float drag = 0.0f;
  float brakePower = 0.7f;
  bool isOn = false;
  bool breaksHit = false;
  bool inverted = false;
  bool reduceVelocityOnContact = true;
  Ref<VRMovementOculus> refSystem;
  TransformRef storedTransform;
  Vec3 moveDirection{0.0f};

  // --- operations -----------------------------------------------------------------------------
  void ThrusterMove();
  void Brakes(float chg);

  void OnStart() override;
  void OnFrame() override;
  void OnLateFrame() override;
};

}  // namespace eva
