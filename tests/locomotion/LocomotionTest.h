#pragma once
// The host test context for the teleport and rotation modules: the game's services (real Bullet,
// the navigation mesh, the simulated Rift), and helpers that hold the simulated controllers and
// hands the way a player would.

#include <string>
#include <string_view>

#include "host/xr/HeadsetRuntime.h"
#include "support/HostTest.h"

namespace eva::test {

class LocomotionTest : public HostTest {
 protected:
  void SetUp() override {
    GameOptions o;
    o.headset = "rift";
    UseServices(o);
  }
  Input& input() { return engine.GetInput(); }
  // "RightTouch/One" held or let go from the next frame on.
  void Hold(std::string_view control, bool down = true) {
    input().SetControllerButton(control, down);
  }
  void Stick(std::string_view control, Vec2 value) { input().SetStick(control, value); }
  // A tracked hand ("left-hand", "right-hand") in the body's space, pointing along `euler`.
  void PoseHand(std::string_view hand, const Vec3& position, const Vec3& euler) {
    input().SetPose(hand, Pose{position, QuatFromEuler(euler)});
  }
  // Yaw of an object in degrees, in [0, 360).
  float Yaw(std::string_view id) { return Obj(id).EulerAngles().y; }
};

// The difference between two angles in degrees, in (-180, 180].
inline float AngleDiff(float a, float b) {
  float d = std::fmod(a - b, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

}  // namespace eva::test
