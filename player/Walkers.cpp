/*
 * Three independent components that move or turn scene objects and share no state. The walker
 * looks up its capsule at start-up and pushes it every frame, the trigger acts only when something
 * enters it, and the look control takes its starting angles from its object and then overwrites
 * that object's rotation each frame.
 */
#include "player/Walkers.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/Collider.h"

namespace eva {

void GVRPlayerMovement::OnStart() {
  controller = Ref<CharacterController>(FindComponent<CharacterController>());
  if (maxVelocity < 0.0f)
    Log().Warning("{}: maxVelocity {} is below 0, so the speed is held at 0 (it stands still)",
                  World::Describe(*this), maxVelocity);
}

// The speed changes before the move, so from 0 with the default values the first call walks at
// 0.15 and the 34th, at 5.1, is held at 5.
void GVRPlayerMovement::ForwardMovement() {
  const Vec3 dir = GetObject().Forward();
  // Held in 0..maxVelocity; a maxVelocity below 0 leaves no room above 0: it stands.
  currentVelocity = std::clamp(currentVelocity + acceleration, 0.0f, std::max(0.0f, maxVelocity));
  controller->SimpleMove(dir * currentVelocity);
}

void GVRPlayerMovement::Register(Registry& r) {
  r.Add<GVRPlayerMovement>("GVRPlayerMovement",
                           "Walks its capsule forward, speeding up each frame to maxVelocity")
      .Field("controller", &GVRPlayerMovement::controller)
      .Field("currentVelocity", &GVRPlayerMovement::currentVelocity)
      .Field("maxVelocity", &GVRPlayerMovement::maxVelocity)
      .Field("acceleration", &GVRPlayerMovement::acceleration)
      .Operation("ForwardMovement", &GVRPlayerMovement::ForwardMovement);
}

// The target's position is read at each entry, so moving teleportTo changes where later arrivals
// land.
void teleport::OnTriggerEnter(Collider& other) {
  other.GetObject().SetPosition(teleportTo->Position());
}

void teleport::Register(Registry& r) {
  r.Add<teleport>("teleport", "Moves whatever enters its trigger to teleportTo's position")
      .Field("teleportTo", &teleport::teleportTo);
}

void MouseLook::OnStart() {
  const Vec3 e = GetObject().LocalEulerAngles();
  yaw = e.y;
  // Angles above 180 become negative, so 350 turns into -10. Left at 350, a slight tilt would be
  // clamped to maxPitch in the first frame.
  pitch = e.x > 180.0f ? e.x - 360.0f : e.x;
}

void MouseLook::OnFrame() {
  const Input& input = GetEngine().GetInput();
  constexpr float kDegreesPerUnit = 20.0f;
  yaw = WrapDegrees(yaw + input.GetControllerAxis("Mouse X") * kDegreesPerUnit * sensitivity);
  // A positive "Mouse Y" lowers the angle: at sensitivity 1, an axis of 0.5 takes a pitch of -75
  // to -85, which the default minPitch holds at -80.
  pitch = std::clamp(pitch - input.GetControllerAxis("Mouse Y") * kDegreesPerUnit * sensitivity,
                     minPitch, maxPitch);
  // Roll is written as 0, so any roll the object started with is lost in the first frame.
  GetObject().SetLocalEulerAngles({pitch, yaw, 0.0f});
}

void MouseLook::Register(Registry& r) {
  r.Add<MouseLook>("MouseLook", "Turns its object by the mouse (desktop head look)")
      .Field("sensitivity", &MouseLook::sensitivity)
      .Field("minPitch", &MouseLook::minPitch)
      .Field("maxPitch", &MouseLook::maxPitch)
      .Field("yaw", &MouseLook::yaw, FieldAccess::Hidden)
      .Field("pitch", &MouseLook::pitch, FieldAccess::Hidden);
}

}  // namespace eva
