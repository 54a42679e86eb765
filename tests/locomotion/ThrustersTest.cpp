// VROculusThrusters end to end: the simulated Rift's buttons and hands, the rig's capsule on real
// Bullet.
#include <string>

#include <gtest/gtest.h>

#include "locomotion/RigFixture.h"
#include "locomotion/VROculusThrusters.h"

namespace eva::test {
namespace {

std::string Thrusters(const std::string& fields = "") {
  return R"(, {"kind": "VROculusThrusters", "fields": {)" + fields + "}}";
}

constexpr const char* kGrip = "RightTouch/PrimaryHandTrigger";
constexpr const char* kBrake = "RightTouch/PrimaryIndexTrigger";

// Pointing forward for 2 s out of contact: 0.5 per second per second gives 1 unit per second,
// and the body has covered the sum of each frame's speed × dt (the capsule skips moves shorter
// than its minMoveDistance). Let go, it drifts at that speed; braked, it slows by 1 − 0.7 dt per
// frame to rest. The rig's own movement is overridden: the grip walks nothing of its own.
TEST(Thrusters, ThrustDriftAndBrakeToRest) {
  Rig r = ModuleRig("", Thrusters());
  VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
  EXPECT_TRUE(r.rig().mainMovementOverRide);
  r.Hold(kGrip);
  float z = 0.0f, expected = 0.0f;
  for (int i = 1; i <= 144; ++i) {
    z += r.Frame().z;
    const float step = 0.5f * kDt * static_cast<float>(i) * kDt;
    if (step >= r.capsule().minMoveDistance) expected += step;
  }
  EXPECT_NEAR(t.moveDirection.z, 1.0f, 1e-5f);
  EXPECT_NEAR(z, expected, 1e-4f);
  EXPECT_TRUE(t.isOn);
  r.Hold(kGrip, false);
  r.Frame();  // the thrust of the release frame still counts
  EXPECT_FALSE(t.isOn);
  const float speed = t.moveDirection.z;
  for (int i = 0; i < 72; ++i) EXPECT_NEAR(r.Frame().z, speed * kDt, 1e-6f);
  EXPECT_EQ(t.moveDirection.z, speed);

  r.Hold(kBrake);
  r.Frame();
  EXPECT_TRUE(t.breaksHit);
  EXPECT_FLOAT_EQ(t.moveDirection.z, speed * (1.0f - 0.7f * kDt));
  for (int i = 0; i < 72 * 20; ++i) r.Frame();
  EXPECT_LT(t.moveDirection.z, 1e-5f);
  EXPECT_GE(t.moveDirection.z, 0.0f);
  EXPECT_EQ(r.Frame(), Vec3(0.0f));  // at rest
  r.Hold(kBrake, false);
  r.Frame();
  EXPECT_FALSE(t.breaksHit);
}

// The cap is moveSpeed × maxSpeedMulti along any direction (straight up too: nothing pulls the
// rig down); inverted thrusts backwards; drag brakes every frame; a braking factor past 1 per
// frame stops rather than reversing.
TEST(Thrusters, CapInvertedDragAndOverlongBraking) {
  {
    Rig r = ModuleRig("", Thrusters(R"("speedAdd": 720, "maxSpeedMulti": 2)"));
    r.Pose(TrackedNode::RightHand, {-90, 0, 0});
    r.Hold(kGrip);
    r.game.StepFrames(3);
    const Vec3 v = r.game.Get<VROculusThrusters>("rig").moveDirection;
    EXPECT_NEAR(glm::length(v), 10.0f, 1e-4f);
    EXPECT_NEAR(v.y, 10.0f, 1e-4f);
    EXPECT_GT(r.body().Position().y, 5.1f);
  }
  {
    Rig r = ModuleRig("", Thrusters(R"("inverted": true, "drag": 0.5)"));
    VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
    r.Hold(kGrip);
    r.game.StepFrames(1);
    const float after1 = -0.5f * kDt * (1.0f - 0.5f * kDt);
    EXPECT_FLOAT_EQ(t.moveDirection.z, after1);
    r.Hold(kGrip, false);
    r.game.StepFrames(2);
    const float dragged = (after1 - 0.5f * kDt) * (1.0f - 0.5f * kDt) * (1.0f - 0.5f * kDt);
    EXPECT_FLOAT_EQ(t.moveDirection.z, dragged);
  }
  {
    Rig r = ModuleRig("", Thrusters(R"("brakePower": 1000)"));
    VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
    t.moveDirection = Vec3(0, 0, 3);
    r.Hold(kBrake);
    r.game.StepFrames(1);
    EXPECT_EQ(t.moveDirection, Vec3(0.0f));
  }
}

// Thrusting into a wall: in each frame of contact the velocity is scaled by 1 − 0.95 dt (off
// with reduceVelocityOnContact false).
TEST(Thrusters, ContactSlowsTheVelocity) {
  const std::string wall = R"(, {"name": "Wall", "position": [0, 5, 1.2],
      "components": [{"kind": "BoxCollider", "fields": {"size": [20, 20, 1]}}]})";
  for (const bool reduce : {true, false}) {
    SCOPED_TRACE(reduce);
    Rig r = ModuleRig("", Thrusters(reduce ? "" : R"("reduceVelocityOnContact": false)"), wall);
    VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
    t.moveDirection = Vec3(0, 0, 2);
    r.game.StepFrames(36);  // reaches the wall (0.2 away) within the first 8 frames
    const float before = t.moveDirection.z;
    r.game.StepFrames(1);
    EXPECT_FLOAT_EQ(t.moveDirection.z, reduce ? before * (1.0f - 0.95f * kDt) : 2.0f);
    EXPECT_LT(r.body().Position().z, 0.21f);
  }
}

// Two hands: a press on the second hand redirects the thrust; the first hand's release does not
// stop it; when both hands let go in one frame the thrust stops too.
TEST(Thrusters, TheLatestHandThrustsAndItsReleaseStopsIt) {
  Rig r = ModuleRig("", Thrusters());
  VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
  r.Pose(TrackedNode::LeftHand, {0, 90, 0});  // +X
  r.Hold(kGrip);
  r.game.StepFrames(2);
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.game.StepFrames(1);
  EXPECT_EQ(t.storedTransform, r.rig().leftController);
  const float x = t.moveDirection.x;
  EXPECT_GT(x, 0.0f);
  r.Hold(kGrip, false);
  r.game.StepFrames(1);
  EXPECT_TRUE(t.isOn);
  EXPECT_FLOAT_EQ(t.moveDirection.x, x + 0.5f * kDt);
  // Both down again (right takes over), then both up in one frame: off.
  r.Hold(kGrip);
  r.game.StepFrames(1);
  EXPECT_EQ(t.storedTransform, r.rig().rightController);
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.game.StepFrames(1);
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.game.StepFrames(1);
  EXPECT_EQ(t.storedTransform, r.rig().leftController);
  r.Hold(kGrip, false);
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.game.StepFrames(1);
  EXPECT_FALSE(t.isOn);
  const Vec3 drift = t.moveDirection;
  r.game.StepFrames(5);
  EXPECT_EQ(t.moveDirection, drift);
}

// canMove false: no thrust, but the drift goes on. No rig: one line, disabled.
TEST(Thrusters, CanMoveOffDriftsAndNoRigDisables) {
  Rig r = ModuleRig("", Thrusters());
  VROculusThrusters& t = r.game.Get<VROculusThrusters>("rig");
  t.moveDirection = Vec3(0, 0, 1.44f);
  r.rig().canMove = false;
  r.Hold(kGrip);
  EXPECT_NEAR(r.Frame().z, 1.44f * kDt, 1e-6f);
  EXPECT_FALSE(t.isOn);

  HostContext game;
  game.Load(R"({"objects": [{"name": "Alone", "id": "a", "components": [
    {"kind": "VROculusThrusters"}]}]})");
  game.StepFrames(2);
  EXPECT_EQ(game.Count("VRAltMove is not on VRMove object disabling"), 1u);
  EXPECT_FALSE(game.Get<VROculusThrusters>("a").Enabled());
}

}  // namespace
}  // namespace eva::test
