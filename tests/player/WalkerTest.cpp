// GVRPlayerMovement and teleport on the real capsule and trigger volumes.

#include "player/Walkers.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Shared scene for the walker and teleport tests. The floor's top is at y 0, and the walker starts
// at y 1 with a half height of 0.9, so it drops 0.1 before it stands. The zone is 4 deep around z
// 40, so it spans z 38 to 42, straight ahead of the walker.
class Walker : public HostTest {
 protected:
  void SetUp() override {
    UseServices();
    Load(R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0], "components": [
        {"kind": "BoxCollider", "fields": {"size": [200, 1, 200]}}]},
      {"name": "Walker", "id": "walker", "position": [0, 1, 0], "components": [
        {"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
        {"kind": "GVRPlayerMovement"}]},
      {"name": "Zone", "id": "zone", "position": [0, 1, 40], "components": [
        {"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [4, 4, 4]}},
        {"kind": "teleport", "fields": {"teleportTo": "target"}}]},
      {"name": "Target", "id": "target", "position": [50, 3, 50]},
      {"name": "Crate", "id": "crate", "position": [0, 10, -40], "components": [
        {"kind": "Rigidbody", "fields": {"useGravity": false}}],
       "children": [{"name": "Handle", "id": "handle", "position": [0, 0, 1], "components": [
         {"kind": "SphereCollider", "fields": {"radius": 0.2}}]}]}
    ]})");
  }
  GVRPlayerMovement& W() { return Get<GVRPlayerMovement>("walker"); }
};

// The speed grows by 0.15 a frame: 33 * 0.15 = 4.95, and frame 34 would give 5.1, which is cut to
// 5.
TEST_F(Walker, ReachesTopSpeedOnThe34thFrame) {
  StepFrames(33);
  EXPECT_NEAR(W().currentVelocity, 4.95f, 1e-4f);
  StepFrames(1);
  EXPECT_FLOAT_EQ(W().currentVelocity, 5.0f);
  StepFrames(10);
  EXPECT_FLOAT_EQ(W().currentVelocity, 5.0f);
  // A negative acceleration brakes to exactly 0; without the lower bound the walker would go on
  // into reverse.
  W().acceleration = -1.0f;
  StepFrames(10);
  EXPECT_FLOAT_EQ(W().currentVelocity, 0.0f);
}

// The speed is held in 0..maxVelocity; a maxVelocity below 0 leaves only 0: the walker stands
// (falling still, gravity is the capsule's), and says so once.
TEST(WalkerLimits, AMaxVelocityBelowZeroHoldsTheSpeedAtZeroWithOneWarning) {
  HostContext game;
  game.UseServices();
  game.Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0], "components": [
      {"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
    {"name": "Walker", "id": "walker", "position": [0, 1, 0], "components": [
      {"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
      {"kind": "GVRPlayerMovement", "fields": {"maxVelocity": -2}}]}]})");
  const Vec3 start = game.Obj("walker").Position();
  for (int frame = 0; frame < 20; ++frame) {
    game.StepFrames(1);
    ASSERT_EQ(game.Get<GVRPlayerMovement>("walker").currentVelocity, 0.0f) << frame;
  }
  // Height is left out of the comparison because the capsule still settles onto the floor; x and z
  // must match exactly.
  const Vec3 end = game.Obj("walker").Position();
  EXPECT_EQ(end.x, start.x);
  EXPECT_EQ(end.z, start.z);
  EXPECT_EQ(game.engine.Log().CountContaining(LogLevel::Warning, "maxVelocity -2 is below 0"), 1u)
      << game.LogText();
}

TEST_F(Walker, TurningTurnsTheWalkAtOnceAndKeepsTheSpeed) {
  // 40 frames are past the 34 needed for top speed, so the next step is a full 5 * kFrame.
  StepFrames(40);
  Obj("walker").SetEulerAngles({0, 90, 0});
  const Vec3 before = Obj("walker").Position();
  StepFrames(1);
  const Vec3 step = Obj("walker").Position() - before;
  EXPECT_NEAR(step.x, 5.0f * static_cast<float>(kFrame), 1e-3f);
  EXPECT_NEAR(step.z, 0.0f, 1e-4f);
}

TEST_F(Walker, TeleportMovesWhatEntersOnlyItsPosition) {
  // The walker reaches the zone at z 40 and lands at the target.
  Obj("walker").SetEulerAngles({0, 0, 0});
  // At 5 units a second the zone's near face at z 38 is about 8 seconds away, so 12 leaves a
  // margin. The walk goes on along +z after the landing, which is why x is checked and z is not.
  RunUntil(12.0);
  EXPECT_GT(Obj("walker").Position().x, 49.0f) << LogText();
}

TEST_F(Walker, AChildColliderEnteringMovesOnlyTheChild) {
  // The crate's own origin is inside the zone too, but its collider sits on the handle, and that
  // is the object moved. Gravity is off, so the crate's position can be compared exactly.
  Obj("crate").SetPosition({0, 1, 39});  // the handle (z + 1) is inside the zone
  PhysicsSteps(2);
  EXPECT_EQ(Obj("handle").Position(), Vec3(50, 3, 50));
  EXPECT_EQ(Obj("crate").Position(), Vec3(0, 1, 39));
}

}  // namespace
}  // namespace eva::test
