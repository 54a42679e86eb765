#pragma once
// Two walkers that need no player input.
//   GVRPlayerMovement  walks the capsule on its object along the object's forward axis, the speed
//                      rising by `acceleration` each frame (per frame, not per second) and held
//                      in 0..`maxVelocity` (it never walks backwards: a `maxVelocity` below 0
//                      holds the speed at 0, with one warning at start-up); the capsule's
//                      simple move adds gravity.
//   teleport           moves the object of every collider that enters its trigger to the world
//                      position of `teleportTo` (position only; no filter).

#include "host/core/Component.h"
#include "host/physics/CharacterController.h"

namespace eva {

class Registry;

class GVRPlayerMovement final : public Component {
 public:
  static void Register(Registry& r);
  Ref<CharacterController> controller;
  float currentVelocity = 0.0f;
  float maxVelocity = 5.0f;
  float acceleration = 0.15f;

  void OnStart() override;
  void OnFrame() override { ForwardMovement(); }
  void ForwardMovement();
};

class teleport final : public Component {
 public:
  static void Register(Registry& r);
  ObjectRef teleportTo;
  void OnTriggerEnter(Collider& other) override;
};

// MouseLook: the desktop's stand-in for head tracking. Turns its object by the controller axes
// "Mouse X" (yaw) and "Mouse Y" (pitch, held within `minPitch`..`maxPitch`) that the window's
// mouse and the gamepad's right stick drive: 20 degrees per unit of axis, times `sensitivity`.
class MouseLook final : public Component {
 public:
  static void Register(Registry& r);
  float sensitivity = 1.0f;
  float minPitch = -80.0f;
  float maxPitch = 80.0f;
  float yaw = 0.0f;    // hidden: the look so far, degrees
  float pitch = 0.0f;  // hidden
  void OnStart() override;
  void OnFrame() override;
};

}  // namespace eva
