// The movement rig's start-up and what scene changes do to it: the anchors it takes, the fade it
// finds or adds, a start-up cut short, references missing or destroyed under it, scene data's
// button names, and a desktop session replayed.
#include <cmath>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/input/TimelinePlayer.h"
#include "host/render/RenderService.h"

#include "locomotion/RigFixture.h"
#include "locomotion/VRFadeScript.h"

namespace eva::test {
namespace {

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

// Disabling the component leaves its object's routines running: enabled again during the wait,
// the rig does not start a second start-up beside the first (here without a CameraRig, whose
// absence each start-up reports once).
TEST(Rig, TheComponentDisabledAndEnabledDuringTheWaitStartsUpOnce) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(RigScene("", 5.0f, ""));
  game.StepFrames(1);  // the start-up waits
  auto& rig = game.Get<VRMovementOculus>("rig");
  rig.SetEnabled(false);
  rig.SetEnabled(true);
  game.StepFrames(3);
  // Counted with the repeats the log folds into a summary.
  EXPECT_EQ(game.engine.Log().WarningCount(), 1u) << game.LogText();
  // Deactivated during the wait, the start-up is cut short and runs again on activation.
  game.Obj("rig").SetActive(false);
  game.Obj("rig").SetActive(true);
  game.StepFrames(3);
  EXPECT_EQ(game.engine.Log().WarningCount(), 1u) << game.LogText();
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

// The fade the start-up adds in frame 2 (from its routine, after the frame hooks) covers that
// frame already: the level's first drawn frame with the rig is dark, not a frame later.
TEST(Rig, TheFadeAddedAtStartUpCoversTheFrameItWasAddedIn) {
  GameOptions o;
  o.headset = "rift";
  HostContext game;
  game.UseServices(o);
  game.Load(RigScene(""));
  const auto* render = game.engine.FindService<RenderService>();
  ASSERT_NE(render, nullptr);
  game.StepFrames(1);
  EXPECT_TRUE(render->LastFrame().overlays.empty());  // the start-up still waits
  game.StepFrames(1);
  const VRFadeScript* fade = game.Get<VRMovementOculus>("rig").myFade.TryGet();
  ASSERT_NE(fade, nullptr);
  ASSERT_EQ(render->LastFrame().overlays.size(), 1u);
  const OverlayBatch& drawn = render->LastFrame().overlays.front();
  EXPECT_EQ(drawn.material, fade->fadeMaterial.get());
  EXPECT_EQ(drawn.triangles.front().color, fade->fadeColor);  // the opening fade's first alpha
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

// Scene data names buttons and controllers by role, checked like any enumeration.
TEST(Rig, SceneDataNamesButtonsByRole) {
  const std::string errors = HostContext::SceneErrors(RigScene(R"("ForwardButton": "Grip")"));
  EXPECT_NE(errors.find("ForwardButton"), std::string::npos) << errors;
  EXPECT_NE(errors.find("expected one of None, One, Two, PrimaryIndexTrigger"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("(RuntimeButton), got \"Grip\""), std::string::npos) << errors;
  EXPECT_EQ(HostContext::SceneErrors(RigScene(R"("BackwardButton": "Down")")), "");
}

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
  EXPECT_TRUE(game.engine.RequireService<TimelinePlayer>().Playback().QuitAsked());
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

}  // namespace
}  // namespace eva::test
