#pragma once
// FPSController2: the first-person character for play without the headset's locomotion. Each
// frame it turns the axes "Horizontal" and "Vertical" (or auto-walk) into a velocity in the yaw
// frame of `cameraObject`, with acceleration, friction, a speed cap, gravity and jumping, adds
// the displacement of the ground object it stands on, and moves the character capsule on its
// object once. Its speeds are displacements per frame; only acceleration and gravity are scaled
// by the frame time. Inside a trigger zone whose object is named "Float" it rises and auto-walk
// stops. Its GUI hook logs each key event and shows "Keycode =<key>" during it.
//
// Failures: without a capsule on its object or without `cameraObject` the frame hook ends with
// one error line per frame (a missing reference), as any failed engine call.

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/physics/CharacterController.h"

namespace eva {

class Registry;

class FPSController2 final : public Component {
 public:
  static void Register(Registry& r);

  Vec3 inputMoveDirection{0.0f};
  bool inputJump = false;
  bool grounded = false;
  Vec3 velocity{0.0f};
  float max_speed = 0.1f;
  float max_speed_air = 0.13f;
  float max_speed_ground = 0.1f;
  int acceleration = 10;
  int acceleration_air = 10;
  float gravity = -0.18f;
  float friction = 0.8f;
  ObjectRef cameraObject;
  Ref<CharacterController> controller;
  Vec3 groundNormal{0.0f};
  float jumpspeed = 0.16f;
  bool stopmovingup = false;
  CollisionFlags collisionFlags = CollisionFlags::None;
  ObjectRef ground_gameobject;
  Vec3 last_ground_pos{0.0f};
  int jumpcommand = 0;
  bool floating = false;
  int autowalk = 0;
  int inhibit_autowalk = 1;

  void toggle_autowalk() { autowalk = autowalk == 0 ? 1 : 0; }
  void JumpUp() { jumpcommand = 1; }

  void OnWake() override;
  void OnFrame() override;
  void OnCapsuleHit(const CapsuleHit& hit) override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
  void OnGui() override;
};

}  // namespace eva
