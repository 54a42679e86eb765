/*
 * Drives a first-person capsule from axes, jump requests and trigger zones. Each frame OnFrame
 * turns input into velocity, applies jump, friction, gravity and a speed cap, then makes a single
 * controller move. OnCapsuleHit runs during that move and records the ground, which the end of
 * OnFrame and the next frame's carry step rely on. The collision flags returned by the move decide
 * grounded at the start of the next frame, so the order of the steps matters.
 */
#include "player/FPSController2.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/input/Timeline.h"
#include "host/physics/Collider.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"

namespace eva {

void FPSController2::OnWake() {
  // This replaces any controller set through the registered field. The log line below dereferences
  // it at once, so the object must have a CharacterController.
  controller = Ref<CharacterController>(FindComponent<CharacterController>());
  Log().Info(fmt::format("Controller Slopelimit{}", controller->slopeLimit));
}

void FPSController2::OnFrame() {
  SceneObject& self = GetObject();
  const Input& input = GetEngine().GetInput();
  const float dt = GetTime().FrameTime();
  // 1. The ground normal, for the developer.
  if (auto* render = GetEngine().FindService<RenderService>())
    render->DrawDebugLine(self.Position(), self.Position() + groundNormal, Color{1, 0, 0, 1});
  // 2-5. Input, scaled quadratically below length 1 and cut to 1 above.
  Vec3 d(input.GetAxis("Horizontal"), 0.0f, input.GetAxis("Vertical"));
  // Autowalk replaces the axes completely. inhibit_autowalk acts as a multiplier: 1 walks forward,
  // and 0, set on entering a Float zone, gives no input.
  if (autowalk == 1) d = Vec3(0.0f, 0.0f, static_cast<float>(inhibit_autowalk));
  // The test for zero guards the division by len. A length of 0.5 becomes 0.25 for finer control
  // near the centre, while a diagonal of about 1.41 becomes 1.
  if (d != Vec3(0.0f)) {
    const float len = glm::length(d);
    const float scaled = std::min(1.0f, len);
    d = d / len * (scaled * scaled);
  }
  inputMoveDirection = d;
  // 6-7.
  inputJump = input.GetButton("Jump");
  // jumpcommand is a one-shot request: it is cleared as it is read, even if the capsule is in the
  // air and cannot jump.
  if (jumpcommand == 1) {
    inputJump = true;
    jumpcommand = 0;
  }
  // These flags come from the previous frame's move and overwrite what OnCapsuleHit stored in
  // grounded.
  grounded = HasFlag(collisionFlags, CollisionFlags::Below);
  // 8-9.
  if (floating) velocity.y = 0.1f;
  // Clearing grounded selects air acceleration and keeps the gravity step below from zeroing the
  // new upward speed. Velocity is held in the camera's yaw frame, so z is forward speed: 2 becomes
  // 3, still subject to the air cap.
  if (inputJump && grounded) {
    velocity.y += jumpspeed;
    velocity.z *= 1.5f;
    grounded = false;
  }
  // 10. Acceleration (the air factor on a jumping frame).
  const float a = static_cast<float>(grounded ? acceleration : acceleration_air);
  velocity += inputMoveDirection * a * dt;
  // 11. Friction on the horizontal part.
  Vec3 h = Vec3(velocity.x, 0.0f, velocity.z) * std::clamp(friction, 0.0f, 1.0f);
  // friction is the share of horizontal speed kept in a frame: 0.9 keeps 90 percent, 0 stops the
  // capsule and 1 removes nothing.
  velocity.x = h.x;
  velocity.z = h.z;
  // 12-13. Gravity; none while grounded.
  velocity.y += gravity * dt;
  if (grounded) {
    // This must follow the gravity step, or a standing capsule would keep that frame's downward
    // speed. max_speed is rewritten in both branches, so tune max_speed_ground and max_speed_air
    // instead.
    velocity.y = 0.0f;
    max_speed = max_speed_ground;
  } else {
    max_speed = max_speed_air;
  }
  // 14. Speed cap.
  if (glm::length(h) > max_speed) h = glm::normalize(h) * max_speed;
  // The cap covers horizontal speed only: (6, 0, 8) with a max_speed of 5 becomes (3, 0, 4), while
  // velocity.y is untouched.
  velocity.x = h.x;
  velocity.z = h.z;
  // 15-16. The move in the camera's yaw frame.
  const Vec3 m(h.x, velocity.y, h.z);
  // Using yaw alone keeps the movement level when the camera looks up or down. Turning the camera
  // also redirects speed already built up.
  const Quat yaw = AngleAxis(cameraObject->EulerAngles().y, kUp);
  // 17. Carried by the ground object.
  Vec3 g(0.0f);
  // The carry is the ground object's displacement since the last frame, already in world space, so
  // it is added after the yaw rotation.
  if (SceneObject* ground = ground_gameobject.TryGet()) g = ground->Position() - last_ground_pos;
  // 18. The move (capsule hits arrive during it).
  collisionFlags = controller->Move(yaw * m + g);
  // 19-21.
  if (HasFlag(collisionFlags, CollisionFlags::Above) && !stopmovingup) {
    Log().Info("ControllerColliderHit");
    // stopmovingup makes this happen once per flight. Further ceiling contacts are ignored until
    // OnCapsuleHit registers a landing.
    velocity.y = 0.0f;
    stopmovingup = true;
  }
  if (ground_gameobject.TryGet() != nullptr && !grounded) ground_gameobject = ObjectRef();
  // The ground is fetched again because the move may have changed it. Storing the new object's
  // position keeps the next carry from including the gap between two objects.
  if (SceneObject* ground = ground_gameobject.TryGet()) last_ground_pos = ground->Position();
}

void FPSController2::OnCapsuleHit(const CapsuleHit& hit) {
  // Only an upward-facing surface met while moving down counts as ground, so walls and ceilings do
  // not. If several hits in one move qualify, the last one becomes the ground object.
  if (hit.normal.y > 0.0f && hit.moveDirection.y < 0.0f) {
    groundNormal = hit.normal;
    grounded = true;
    ground_gameobject = hit.collider->GetObject().Self();
    stopmovingup = false;
  }
}

void FPSController2::OnTriggerEnter(Collider& other) {
  // Zones are recognised by the exact object name, so renaming one turns it off. While floating,
  // OnFrame resets the vertical speed to 0.1 before jump and gravity, which stops a fall from
  // building up.
  if (other.GetObject().Name() == "Float") {
    floating = true;
    inhibit_autowalk = 0;
  }
}

void FPSController2::OnTriggerExit(Collider& other) {
  if (other.GetObject().Name() == "Float") {
    floating = false;
    inhibit_autowalk = 1;
  }
}

void FPSController2::OnGui() {
  GuiLayer* gui = GetEngine().FindService<GuiLayer>();
  if (gui == nullptr || !gui->Current().IsKey()) return;
  const std::string name(KeyName(gui->Current().key));
  Log().Info("Detected key code: " + name);
  gui->Label({10, 10, 400, 20}, "Keycode =" + name);
}

void FPSController2::Register(Registry& r) {
  // Working state is registered beside the tuning values. OnFrame overwrites inputMoveDirection,
  // inputJump, grounded, max_speed and collisionFlags, so values set there from outside do not
  // last.
  r.Add<FPSController2>(
       "FPSController2",
       "First-person character on a capsule: axes, jump, ground carry, Float zones")
      .Field("inputMoveDirection", &FPSController2::inputMoveDirection)
      .Field("inputJump", &FPSController2::inputJump)
      .Field("grounded", &FPSController2::grounded)
      .Field("velocity", &FPSController2::velocity)
      .Field("max_speed", &FPSController2::max_speed)
      .Field("max_speed_air", &FPSController2::max_speed_air)
      .Field("max_speed_ground", &FPSController2::max_speed_ground)
      .Field("acceleration", &FPSController2::acceleration)
      .Field("acceleration_air", &FPSController2::acceleration_air)
      .Field("gravity", &FPSController2::gravity)
      .Field("friction", &FPSController2::friction)
      .Field("cameraObject", &FPSController2::cameraObject)
      .Field("controller", &FPSController2::controller)
      .Field("groundNormal", &FPSController2::groundNormal)
      .Field("jumpspeed", &FPSController2::jumpspeed)
      .Field("stopmovingup", &FPSController2::stopmovingup)
      .Field("collisionFlags", &FPSController2::collisionFlags)
      .Field("ground_gameobject", &FPSController2::ground_gameobject)
      .Field("last_ground_pos", &FPSController2::last_ground_pos)
      .Field("jumpcommand", &FPSController2::jumpcommand)
      .Field("floating", &FPSController2::floating)
      .Field("autowalk", &FPSController2::autowalk)
      .Field("inhibit_autowalk", &FPSController2::inhibit_autowalk)
      .Operation("toggle_autowalk", &FPSController2::toggle_autowalk)
      .Operation("JumpUp", &FPSController2::JumpUp);
}

}  // namespace eva
