// The movement rig on the character capsule and Bullet: its acceleration and clamps, the hand
// queries, the two-hand scheme, the Go's override of the hand selection, the debug schemes and
// their turns, gravity, and the modules' override.
#include <cmath>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "locomotion/RigFixture.h"

namespace eva::test {
namespace {

// AdvancedMove under Left: one hand drives every frame, also with no input.
TEST(Rig, AdvancedMoveRampsClampsAndStopsDead) {
  Rig r(R"("ControlsOn": "Left", "BackwardButton": "PrimaryIndexTrigger")");
  VRMovementOculus& rig = r.rig();
  // A full press in the direction of motion: +4 units per second each second, capped at 5.
  r.Hold("LeftTouch/PrimaryHandTrigger");
  float z = 0.0f, expected = 0.0f;
  for (int i = 1; i <= 72; ++i) {
    z += r.Frame().z;
    // The capsule skips a move shorter than its minMoveDistance (the ramp's first frame).
    const float step = 4.0f * kDt * static_cast<float>(i) * kDt;
    if (step >= r.capsule().minMoveDistance) expected += step;
  }
  EXPECT_NEAR(rig.curSpeed, 4.0f, 1e-4f);  // 72 float additions of 4/72
  EXPECT_NEAR(z, expected, 1e-4f);
  for (int i = 0; i < 36; ++i) r.Frame();
  EXPECT_EQ(rig.curSpeed, 5.0f);

  // A full press against the motion: the sign turns at once, at the speed it had.
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.Hold("LeftTouch/PrimaryIndexTrigger");
  const Vec3 back = r.Frame();
  EXPECT_FLOAT_EQ(rig.curSpeed, -(5.0f - 4.0f * kDt));
  EXPECT_NEAR(back.z, rig.curSpeed * kDt, 1e-5f);

  // No input: speed 0 clamps curSpeed to 0 in one update (decay has no lasting effect).
  r.Hold("LeftTouch/PrimaryIndexTrigger", false);
  EXPECT_EQ(r.Frame(), Vec3(0.0f));
  EXPECT_EQ(rig.curSpeed, 0.0f);
  // A new press ramps up from 0.
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.Frame();
  EXPECT_FLOAT_EQ(rig.curSpeed, 4.0f * kDt);
}

TEST(Rig, AHalfPressSettlesFarBelowTheTopSpeed) {
  Rig r(R"("ControlsOn": "Right")");
  r.input().SetControllerAxis("RightTouch/PrimaryHandTrigger", 0.6f);  // held: above 0.55
  for (int i = 0; i < 144; ++i) r.Frame();
  // Each update stores (c + 4 * 0.6 * dt) * 0.6: the fixed point is 3.6 dt.
  EXPECT_NEAR(r.rig().curSpeed, 3.6f * kDt, 1e-6f);
  EXPECT_LT(r.rig().curSpeed, 0.02f * r.rig().moveSpeed);  // a hundredth of the top speed
}

TEST(Rig, GroundedFlattensTheHandsDirectionAndFlightFollowsIt) {
  struct Row {
    const char* mode;
    float bodyY;
    bool climbs;  // the move has the hand's vertical part
  };
  for (const Row& row : {Row{"Grounded", 1.08f, false}, Row{"Flight", 5.0f, true}}) {
    SCOPED_TRACE(row.mode);
    Rig r(fmt::format(R"("ControlsOn": "Right", "MovementMode": "{}", "basicAcceleration": 10)",
                      row.mode),
          row.bodyY);
    for (int i = 0; i < 20; ++i) r.Frame();                // settle on the floor
    r.Pose(TrackedNode::RightHand, {-60.0f, 0.0f, 0.0f});  // pointing steeply up
    r.Hold("RightTouch/PrimaryHandTrigger");
    Vec3 moved(0.0f);
    for (int i = 0; i < 36; ++i) moved += r.Frame();
    // Forward of a hand pitched 60 degrees up: (0, sin 60, cos 60); Grounded keeps only cos 60.
    const float speedSum = moved.z / 0.5f;
    EXPECT_GT(speedSum, 0.5f);
    if (row.climbs)
      EXPECT_NEAR(moved.y, speedSum * std::sin(glm::radians(60.0f)), 1e-3f);
    else
      EXPECT_NEAR(moved.y, 0.0f, 0.01f);  // on the floor, within the capsule's skin
  }
}

TEST(Rig, ButtonQueriesTellWhichHand) {
  struct Row {
    const char* controlsOn;
    bool left, right;  // One goes down on that controller this frame
    bool pressed, isLeft, isRight;
    const char* selected;  // "left", "right" or "none"
  };
  const Row rows[] = {
      {"Left", false, false, false, false, false, "left"},  // the hand even when not pressed
      {"Left", false, true, false, false, false, "left"},
      {"Left", true, true, true, true, false, "left"},
      {"Right", false, false, false, false, false, "right"},
      {"Right", true, false, false, false, false, "right"},
      {"Right", false, true, true, false, true, "right"},
      {"Both", false, false, false, false, false, "none"},
      {"Both", true, false, true, true, false, "left"},
      {"Both", false, true, true, false, true, "right"},
      {"Both", true, true, true, true, true, "right"},  // both in one frame: the right wins
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{} left={} right={}", row.controlsOn, row.left, row.right));
    Rig r(fmt::format(R"("ControlsOn": "{}")", row.controlsOn));
    if (row.left) r.input().TapControllerButton("LeftTouch/One");
    if (row.right) r.input().TapControllerButton("RightTouch/One");
    r.Frame();
    const VRMovementOculus& rig = r.rig();
    for (const InputData& d :
         {rig.InputReturnDown(RuntimeButton::One), rig.InputReturnUp(RuntimeButton::One),
          rig.InputReturnGet(RuntimeButton::One)}) {
      EXPECT_EQ(d.pressed, row.pressed);
      EXPECT_EQ(d.isLeft, row.isLeft);
      EXPECT_EQ(d.isRight, row.isRight);
      const std::string selected = d.selectedController == rig.leftController    ? "left"
                                   : d.selectedController == rig.rightController ? "right"
                                   : !d.selectedController.IsSet()               ? "none"
                                                                                 : "?";
      EXPECT_EQ(selected, row.selected);
    }
    r.Frame();
    EXPECT_FALSE(rig.InputReturnDown(RuntimeButton::One).pressed);  // one frame only
  }
}

TEST(Rig, BothHandsInOneFrameMakeTwoMovesSharingTheSpeed) {
  Rig r(R"("basicAcceleration": 10)");  // acc = 50: each move is well above the capsule's 1 mm
  r.Pose(TrackedNode::RightHand, {0.0f, 90.0f, 0.0f});  // the right hand points along +X
  r.Hold("LeftTouch/PrimaryHandTrigger");
  r.Hold("RightTouch/PrimaryHandTrigger");
  const Vec3 d = r.Frame();
  const float first = 50.0f * kDt, second = first + 50.0f * kDt;
  EXPECT_NEAR(d.z, first * kDt, 1e-5f);   // the left hand's move
  EXPECT_NEAR(d.x, second * kDt, 1e-5f);  // the right hand's, on the shared speed
  EXPECT_FLOAT_EQ(r.rig().curSpeed, second);
  // With no input in Both no move is made and the speed is kept.
  r.Hold("LeftTouch/PrimaryHandTrigger", false);
  r.Hold("RightTouch/PrimaryHandTrigger", false);
  EXPECT_EQ(r.Frame(), Vec3(0.0f));
  EXPECT_FLOAT_EQ(r.rig().curSpeed, second);
}

TEST(Rig, TheGoUsesBothHandsOfItsSingleController) {
  Rig r(R"("oculusType": "Go", "ControlsOn": "Left", "basicAcceleration": 10)", 5.0f, "go");
  EXPECT_EQ(r.rig().ControlsOn, eControllerType::Both);
  EXPECT_EQ(r.rig().defaultLeft, RuntimeController::LeftGo);
  EXPECT_EQ(r.rig().defaultRight, RuntimeController::RightGo);
  r.Pose(TrackedNode::RightHand, {0.0f, 90.0f, 0.0f});
  r.Hold("RightGo/PrimaryHandTrigger");
  EXPECT_GT(r.Frame().x, 0.0f);  // the right hand drives, although scene data said Left
  r.input().TapControllerButton("RightTouch/One");
  r.Frame();
  EXPECT_FALSE(r.rig().InputReturnDown(RuntimeButton::One).pressed);  // a Touch is not queried
}

TEST(Rig, DebugSchemesMoveRelativeToTheHeadAndTurnByFortyFive) {
  // Remote with up and down both held: down wins, the body moves backward along the gaze.
  {
    Rig r(R"("MovementMode": "Remote")");
    r.Pose(TrackedNode::Head, {0.0f, 90.0f, 0.0f});
    r.Frame();
    r.Hold("Remote/Up");
    r.Hold("Remote/Down");
    const Vec3 d = r.Frame();
    EXPECT_NEAR(d.x, -5.0f * kDt, 1e-5f);
    EXPECT_NEAR(d.z, 0.0f, 1e-5f);
    r.input().SetStick("Remote/PrimaryTouchpad", {1.0f, 0.0f});  // virtual right goes down
    r.Frame();
    EXPECT_NEAR(r.body().EulerAngles().y, 45.0f, 1e-3f);
  }
  // Keyboard: Q and E turn the body, the axes move it in the head's frame, without gravity.
  {
    Rig r(R"("MovementMode": "Keyboard")");
    r.game.Tap(Key::Q);
    r.Frame();
    EXPECT_NEAR(r.body().EulerAngles().y, 315.0f, 1e-3f);
    // Q and E in one frame: the second turn adds to the first, so the two cancel.
    r.game.Tap(Key::Q);
    r.game.Tap(Key::E);
    r.Frame();
    EXPECT_NEAR(r.body().EulerAngles().y, 315.0f, 1e-3f);
    r.input().OverrideAxis("Horizontal", 1.0f);
    const Vec3 d = r.Frame();
    const Vec3 headRight = r.rig().headRig->Right();  // turned with the body
    EXPECT_NEAR(d.x, headRight.x * 5.0f * kDt, 1e-5f);
    EXPECT_NEAR(d.z, headRight.z * 5.0f * kDt, 1e-5f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
  }
  // Controller: the gamepad's stick and shoulders; with gravityInDebug the body also falls.
  {
    Rig r(R"("MovementMode": "Controller", "gravityInDebug": true)");
    r.input().SetStick("Gamepad/PrimaryThumbstick", {0.0f, 1.0f});
    r.Pose(TrackedNode::Head, {-45.0f, 0.0f, 0.0f});  // looking up: the move stays level
    const Vec3 d = r.Frame();
    EXPECT_NEAR(d.z, 5.0f * kDt * std::cos(glm::radians(45.0f)), 1e-5f);
    EXPECT_NEAR(d.y, -50.0f * 5.0f * kDt * kDt, 1e-4f);  // the gravity step, not the gaze
    r.input().TapControllerButton("Gamepad/SecondaryShoulder");
    r.Frame();
    EXPECT_NEAR(r.body().EulerAngles().y, 45.0f, 1e-3f);
  }
}

TEST(Rig, GravityIsAConstantFallThatStopsOnTheGround) {
  struct Row {
    const char* mode;
    bool falls;
  };
  for (const Row& row : {Row{"Grounded", true}, Row{"NoneWithGravity", true}, Row{"Flight", false},
                         Row{"None", false}}) {
    SCOPED_TRACE(row.mode);
    Rig r(fmt::format(R"("MovementMode": "{}")", row.mode), 3.0f);
    const float fall = 50.0f * kDt * 5.0f * kDt;  // PlayerGravity dt moveSpeed dt per frame
    EXPECT_NEAR(r.Frame().y, row.falls ? -fall : 0.0f, 1e-5f);
    EXPECT_NEAR(r.Frame().y, row.falls ? -fall : 0.0f, 1e-5f);  // not accelerating
    EXPECT_NEAR(r.rig().GetGravity(), -50.0f * kDt * 5.0f, 1e-5f);
    for (int i = 0; i < 72; ++i) r.Frame();
    if (row.falls) {
      EXPECT_TRUE(r.capsule().IsGrounded());
      EXPECT_EQ(r.Frame(), Vec3(0.0f));  // grounded: no gravity move
    }
  }
}

// Modules that take over movement leave the rig only its debug schemes.
TEST(Rig, MainMovementOverRideLeavesOnlyTheDebugSchemes) {
  struct Row {
    const char* mode;
    bool moves;
  };
  for (const Row& row :
       {Row{"Flight", false}, Row{"Grounded", false}, Row{"NoneWithGravity", false},
        Row{"Remote", true}, Row{"Controller", true}, Row{"Keyboard", true}}) {
    SCOPED_TRACE(row.mode);
    Rig r(fmt::format(R"("MovementMode": "{}", "basicAcceleration": 10)", row.mode), 3.0f);
    r.rig().mainMovementOverRide = true;
    r.Hold("LeftTouch/PrimaryHandTrigger");
    r.Hold("Remote/Up");
    r.input().SetStick("Gamepad/PrimaryThumbstick", {0.0f, 1.0f});
    r.input().OverrideAxis("Vertical", 1.0f);
    Vec3 moved(0.0f);
    for (int i = 0; i < 5; ++i) moved += r.Frame();
    if (row.moves)
      EXPECT_NEAR(moved.z, 5 * 5.0f * kDt, 1e-4f);
    else
      EXPECT_EQ(moved, Vec3(0.0f));  // neither input moves nor gravity
  }
}

TEST(Rig, GetHeightIsTheCapsulesHeightUnlessItIsFlat) {
  Rig r("");
  EXPECT_EQ(r.rig().GetHeight(), 2.0f);
  r.capsule().height = 0.4f;
  r.capsule().radius = 0.5f;
  EXPECT_EQ(r.rig().GetHeight(), 0.25f);
}

}  // namespace
}  // namespace eva::test
