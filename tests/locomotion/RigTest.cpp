// The movement rig on the character capsule and Bullet: its acceleration and clamps, the two-hand
// scheme, the Go's override of the hand selection, the debug schemes, gravity, the modules'
// override, the start-up routine and what it does without its references.
#include <cmath>
#include <memory>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/physics/CharacterController.h"
#include "host/xr/CameraRig.h"
#include "host/xr/HeadsetRuntime.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

constexpr float kDt = 1.0f / 72.0f;

// A floor, a body (capsule and camera rig) and the rig object; `rigFields` are the rig's fields
// as JSON members, `bodyY` the body's height (1.08 stands on the floor, higher is in the air).
std::string RigScene(const std::string& rigFields, float bodyY = 5.0f,
                     const char* bodyKinds = R"(, {"kind": "CameraRig"})") {
  return fmt::format(
      R"({{"settings": {{"navigation": {{"enabled": false}}}}, "objects": [
        {{"name": "Floor", "position": [0, -0.5, 0],
          "components": [{{"kind": "BoxCollider", "fields": {{"size": [200, 1, 200]}}}}]}},
        {{"name": "Body", "id": "body", "tag": "Player", "position": [0, {}, 0],
          "components": [{{"kind": "CharacterController"}}{}]}},
        {{"name": "Rig", "id": "rig", "components": [{{"kind": "VRMovementOculus", "fields": {{
          "yourRig": "body"{}{}}}}}]}}]}})",
      bodyY, bodyKinds, rigFields.empty() ? "" : ", ", rigFields);
}

class Rig {
 public:
  explicit Rig(const std::string& rigFields, float bodyY = 5.0f, const char* headset = "rift",
               const char* bodyKinds = R"(, {"kind": "CameraRig"})") {
    GameOptions o;
    o.headset = headset;
    game.UseServices(o);
    game.Load(RigScene(rigFields, bodyY, bodyKinds));
    // Hands tracked straight ahead (+Z) unless a test says otherwise; the head likewise.
    Pose(TrackedNode::LeftHand, {0.0f, 0.0f, 0.0f});
    Pose(TrackedNode::RightHand, {0.0f, 0.0f, 0.0f});
    game.StepFrames(2);  // the start-up routine waits about one frame
  }
  VRMovementOculus& rig() { return game.Get<VRMovementOculus>("rig"); }
  SceneObject& body() { return game.Obj("body"); }
  CharacterController& capsule() { return game.Get<CharacterController>("body"); }
  Input& input() { return game.engine.GetInput(); }
  void Pose(TrackedNode node, Vec3 euler) {
    input().SetPose(TrackedNodeName(node), eva::Pose{Vec3(0.0f), QuatFromEuler(euler)});
  }
  void Hold(const std::string& name, bool down = true) { input().SetControllerButton(name, down); }
  // Steps one frame and returns the body's displacement in it.
  Vec3 Frame() {
    const Vec3 before = body().Position();
    game.StepFrames(1);
    return body().Position() - before;
  }

  HostContext game;
};

TEST(Rig, StartUpTakesTheAnchorsAfterAFrameAndEnablesMovement) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(RigScene(R"("canMove": false, "ControlsOn": "Left")"));
  game.StepFrames(1);
  const auto& rig = game.Get<VRMovementOculus>("rig");
  EXPECT_FALSE(rig.canMove);  // waiting: the frame hook does nothing
  EXPECT_FALSE(rig.headRig);
  game.StepFrames(1);
  const CameraRig& cam = game.Get<CameraRig>("body");
  EXPECT_TRUE(rig.canMove);  // also when scene data had it false
  EXPECT_EQ(rig.headRig.TryGet(), cam.CenterEye());
  EXPECT_EQ(rig.leftController.TryGet(), cam.LeftHand());
  EXPECT_EQ(rig.rightController.TryGet(), cam.RightHand());
  EXPECT_EQ(rig.ControlsOn, eControllerType::Left);  // a Rift keeps the scene's choice
  EXPECT_EQ(rig.defaultLeft, RuntimeController::LeftTouch);
  EXPECT_EQ(game.Errors() + game.engine.Log().CountContaining(LogLevel::Warning, "missing"), 0u)
      << game.LogText();

  Rig forward(R"("headIsForward": true)");
  EXPECT_EQ(forward.rig().leftController, forward.rig().headRig);
  EXPECT_EQ(forward.rig().rightController, forward.rig().headRig);
}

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

TEST(Rig, MissingReferencesAreReportedOnceAndMakeNothingHappen) {
  // No camera rig on the body: the anchors stay unset and no hand moves the body.
  Rig r(R"("basicAcceleration": 10)", 5.0f, "rift", "");
  r.Hold("LeftTouch/PrimaryHandTrigger");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.Frame(), Vec3(0.0f));
  EXPECT_EQ(r.game.engine.Log().CountContaining(
                LogLevel::Warning,
                "VRMovementOculus on /Rig: missing a CameraRig on yourRig's object "
                "(AutoAssignTheRest), headRig, leftController, rightController"),
            1u)
      << r.game.LogText();
  const InputData d = r.rig().InputReturnGet(RuntimeButton::PrimaryHandTrigger);
  EXPECT_TRUE(d.pressed);
  EXPECT_FALSE(d.selectedController);

  // No capsule at all: queries work, nothing moves, turns and gravity do nothing.
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(R"({"objects": [{"name": "Rig", "id": "rig", "components": [
      {"kind": "VRMovementOculus", "fields": {"MovementMode": "Keyboard"}}]}]})");
  game.StepFrames(2);
  game.Tap(Key::E);
  game.StepFrames(5);
  EXPECT_EQ(game.Get<VRMovementOculus>("rig").GetHeight(), 0.0f);
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  EXPECT_EQ(game.engine.Log().CountContaining(LogLevel::Warning, "missing yourRig"), 1u);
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

namespace eva::test {
namespace {

// What scene changes do to the rig while it runs: a start-up cut short, anchors and the body
// destroyed under it.
TEST(Rig, AStartUpCutShortByADeactivationRunsAgainOnTheNextActivation) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(RigScene(R"("basicAcceleration": 10)"));
  game.StepFrames(1);  // the start-up waits
  SceneObject& rigObject = game.Obj("rig");
  rigObject.SetActive(false);  // ends the waiting routine
  game.StepFrames(3);
  rigObject.SetActive(true);
  game.StepFrames(2);
  auto& rig = game.Get<VRMovementOculus>("rig");
  EXPECT_TRUE(rig.canMove);
  EXPECT_TRUE(rig.leftController);
  game.engine.GetInput().SetControllerButton("LeftTouch/PrimaryHandTrigger", true);
  const float z = game.Obj("body").Position().z;
  game.StepFrames(2);
  EXPECT_GT(game.Obj("body").Position().z, z);
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

TEST(Rig, AnchorsAndTheBodyDestroyedWhileMovingStopItQuietly) {
  Rig r(R"("ControlsOn": "Left", "MovementMode": "Keyboard", "basicAcceleration": 10)");
  r.rig().MovementMode = eMovementMode::Flight;
  r.Hold("LeftTouch/PrimaryHandTrigger");
  EXPECT_GT(r.Frame().z, 0.0f);
  r.game.world().Destroy(*r.rig().leftController);
  r.Frame();
  EXPECT_EQ(r.Frame(), Vec3(0.0f));  // the hand is gone: no move
  EXPECT_FALSE(r.rig().InputReturnGet(RuntimeButton::PrimaryHandTrigger).selectedController);
  r.rig().MovementMode = eMovementMode::Keyboard;
  r.game.world().Destroy(r.body());
  r.game.Tap(Key::Q);
  r.game.StepFrames(3);
  EXPECT_EQ(r.rig().GetHeight(), 0.0f);
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

TEST(Rig, StartUpGivesTheHeadAFadeAndTurnsRunItForFadeTime) {
  Rig r(R"("MovementMode": "Keyboard", "fadeTime": 0.1)");
  const VRFadeScript* fade = r.rig().myFade.TryGet();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(&fade->GetObject(), r.rig().headRig.TryGet());  // added to the centre eye
  r.game.Simulate(2.5);  // the added fade's own opening fade-in (2 s) is over
  EXPECT_FALSE(fade->isFading);
  r.game.Tap(Key::E);
  r.Frame();
  EXPECT_TRUE(fade->isFading);
  EXPECT_NEAR(r.body().EulerAngles().y, 45.0f, 1e-3f);
  r.game.StepFrames(8);  // 0.1 s is 7.2 frames
  EXPECT_FALSE(fade->isFading);
  EXPECT_EQ(r.game.Errors(), 0u) << r.game.LogText();
}

TEST(Rig, AFadeTheHeadAlreadyHasIsTheOneUsed) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(R"({"settings": {"navigation": {"enabled": false}}, "objects": [
      {"name": "Body", "id": "body", "components": [{"kind": "CharacterController"},
        {"kind": "CameraRig", "fields": {"centerEyeAnchor": "eye"}}],
       "children": [{"name": "Eye", "id": "eye", "components": [{"kind": "VRFadeScript"}]}]},
      {"name": "Rig", "id": "rig", "components": [
        {"kind": "VRMovementOculus", "fields": {"yourRig": "body"}}]}]})");
  game.StepFrames(2);
  const auto& rig = game.Get<VRMovementOculus>("rig");
  EXPECT_EQ(rig.myFade.TryGet(), &game.Get<VRFadeScript>("eye"));
  std::size_t fades = 0;
  for (const Component* c : game.Obj("eye").Components())
    fades += c->KindName() == "VRFadeScript" ? 1u : 0u;
  EXPECT_EQ(fades, 1u);
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// Scene data names buttons and controllers by role, checked like any enumeration.
TEST(Rig, SceneDataNamesButtonsByRole) {
  const std::string errors = HostContext::SceneErrors(RigScene(R"("ForwardButton": "Grip")"));
  EXPECT_NE(errors.find("ForwardButton"), std::string::npos) << errors;
  EXPECT_NE(errors.find("expected one of None, One, Two, PrimaryIndexTrigger"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("(RuntimeButton), got \"Grip\""), std::string::npos) << errors;
  EXPECT_EQ(HostContext::SceneErrors(RigScene(R"("BackwardButton": "Down")")), "");
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// A desktop session as a recording replays it: W holds the grip, the mouse turns the head and
// with it the free hand that leads the walk, Left Ctrl moves the keys to the other hand.
TEST(Rig, ADesktopTimelineWalksWhereTheMouseLooks) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(RigScene(R"("ControlsOn": "Right", "basicAcceleration": 10)", 1.08f));
  game.PlayTimeline("locomotion/rig_desktop_walk.json");
  game.StepFrames(39);
  SceneObject& body = game.Obj("body");
  const Vec3 a = body.Position();
  EXPECT_GT(a.z, 1.0f);
  EXPECT_NEAR(a.x, 0.0f, 1e-4f);
  game.StepFrames(36);  // turned 20 degrees right by the mouse, still walking
  const Vec3 b = body.Position() - a;
  EXPECT_NEAR(std::atan2(b.x, b.z), glm::radians(20.0f), 1e-3f);
  game.StepFrames(15);  // W let go, then pressed for the left hand: the Right rig stands still
  EXPECT_EQ(game.Get<VRMovementOculus>("rig").curSpeed, 0.0f);
  EXPECT_TRUE(game.engine.GetInput().TimelineQuit());
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

}  // namespace
}  // namespace eva::test
