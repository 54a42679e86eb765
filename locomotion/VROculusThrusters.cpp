/*
 * Turns presses of the rig's forward button into a velocity that persists between frames. OnStart
 * binds the rig, the frame hook changes moveDirection by thrust and then by braking, and the late
 * frame hook moves the capsule by the result. Only the frame hook is gated by the rig's canMove,
 * so a body that is already drifting goes on drifting while canMove is false.
 */
#include "locomotion/VROculusThrusters.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "locomotion/Rig.h"

namespace eva {

void VROculusThrusters::Register(Registry& r) {
  using T = VROculusThrusters;
  r.Add<T>("VROculusThrusters",
           "Drifting flight of the movement rig: the hand that holds the forward button thrusts "
           "along where it points; the velocity stays until braking, drag or contact slow it")
      .Field("brakeButton", &T::brakeButton)
      .Field("speedAdd", &T::speedAdd)
      .Field("maxSpeedMulti", &T::maxSpeedMulti)
      .Field("drag", &T::drag)
      .Field("brakePower", &T::brakePower)
      .Field("isOn", &T::isOn)
      .Field("breaksHit", &T::breaksHit)
      .Field("inverted", &T::inverted)
      .Field("reduceVelocityOnContact", &T::reduceVelocityOnContact)
      .Field("refSystem", &T::refSystem, FieldAccess::Internal)
      .Field("storedTransform", &T::storedTransform)
      .Field("moveDirection", &T::moveDirection);
}

void VROculusThrusters::OnStart() {
  VRMovementOculus* rig = FindComponent<VRMovementOculus>();
  if (rig == nullptr) {
    Log().Warning("VRAltMove is not on VRMove object disabling");
    SetEnabled(false);
    return;
  }
  refSystem = *rig;
  rig->mainMovementOverRide = true;
}

void VROculusThrusters::OnFrame() {
  if (refSystem->canMove) ThrusterMove();
}

void VROculusThrusters::Brakes(float chg) {
  // With chg 0.7 and a frame of 0.02 s the velocity is multiplied by 0.986; with chg 100 the raw
  // factor of -1 is raised to 0, a full stop.
  moveDirection *= std::max(0.0f, 1.0f - chg * GetTime().FrameTime());
}

void VROculusThrusters::ThrusterMove() {
  VRMovementOculus& rig = *refSystem;
  const InputData down = rig.InputReturnDown(rig.ForwardButton);
  const InputData up = rig.InputReturnUp(rig.ForwardButton);
  if (down.pressed) {
    isOn = true;
    storedTransform = down.selectedController;
  }
  if (down.pressed || isOn) {
    if (const SceneObject* hand = storedTransform.TryGet()) {
      const Vec3 f = inverted ? -hand->Forward() : hand->Forward();
      moveDirection += f * speedAdd * GetTime().FrameTime();
      const float cap = rig.moveSpeed * maxSpeedMulti;
      const float length = glm::length(moveDirection);
      // Scaling the whole vector keeps its direction: at a cap of 6, a length of 8 is multiplied
      // by 0.75.
      if (length > cap) moveDirection *= cap / length;
    }
  }
  // Tested after the thrust, so the frame of the release still accelerates once.
  if (up.pressed && (!storedTransform || rig.OnHand(up, storedTransform))) isOn = false;
  const InputData bdown = rig.InputReturnDown(brakeButton);
  const InputData bup = rig.InputReturnUp(brakeButton);
  if (bdown.pressed) breaksHit = true;
  // Sits between the press and the release checks, so a tap that starts and ends within one frame
  // still brakes once.
  if (breaksHit) Brakes(brakePower);
  if (bup.pressed) breaksHit = false;
}

void VROculusThrusters::OnLateFrame() {
  CharacterController* capsule = refSystem->yourRig.TryGet();
  if (capsule == nullptr) return;
  const CollisionFlags flags = capsule->Move(moveDirection * GetTime().FrameTime());
  // 0.95 is a rate per second, not a factor: a frame of 0.02 s keeps 0.981 of the velocity. Both
  // brakes follow the move, so they shorten the next frame's step.
  if (flags != CollisionFlags::None && reduceVelocityOnContact) Brakes(0.95f);
  if (drag != 0.0f) Brakes(drag);
}

}  // namespace eva
