// The simulated headset's controllers and tracking: edges that last one frame, the virtual
// buttons' thresholds, the active controller, the camera rig's anchors, and timelines that name
// controllers (bad ones refused with the file and the JSON path).
#include <string>

#include <gtest/gtest.h>

#include "host/core/Input.h"
#include "host/core/Log.h"
#include "host/input/Timeline.h"
#include "host/input/TimelinePlayer.h"
#include "host/render/Gui.h"
#include "host/xr/CameraRig.h"
#include "host/xr/DesktopControls.h"
#include "host/xr/HeadsetRuntime.h"
#include "host/xr/SimulatedHeadset.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using B = RuntimeButton;
using C = RuntimeController;

void StartHeadset(HostContext& game, const char* type) {
  GameOptions o;
  o.headset = type;
  game.UseServices(o);
  game.Load(R"({"objects": []})");
}

struct Headset : HostTest {
  Headset() { StartHeadset(*this, "rift"); }
  HeadsetRuntime& runtime() { return engine.RequireService<HeadsetRuntime>(); }
  Input& input() { return engine.GetInput(); }
  // Held, went down, went up in the frame just stepped.
  std::string Edges(B b, C c) {
    const ControllerState& s = runtime().Controller(c);
    return std::string(s.Get(b) ? "H" : "-") + (s.GetDown(b) ? "D" : "-") +
           (s.GetUp(b) ? "U" : "-");
  }
};

TEST_F(Headset, ButtonEdgesLastOneFrameAndATapReadsAllThreeAtOnce) {
  std::vector<std::string> seen;
  const auto frame = [&] {
    StepFrames(1);
    seen.push_back(Edges(B::One, C::RightTouch));
  };
  input().SetControllerButton("RightTouch/One", true);
  frame();
  frame();
  input().SetControllerButton("RightTouch/One", false);
  frame();
  frame();
  input().TapControllerButton("RightTouch/One");
  frame();
  frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"HD-", "H--", "--U", "---", "HDU", "---"}));
  // Another controller's button of the same name is its own.
  EXPECT_EQ(Edges(B::One, C::LeftTouch), "---");
}

TEST_F(Headset, VirtualDirectionsPressAtHalfAndLetGoUnderFourTenths) {
  struct Step {
    const char* stick;  // "PrimaryThumbstick" or "PrimaryTouchpad"
    Vec2 value;
    const char* right;  // edges of Right after the frame
    const char* left;
  };
  const Step steps[] = {
      {"PrimaryThumbstick", {0.49f, 0.0f}, "---", "---"},
      {"PrimaryThumbstick", {0.5f, 0.0f}, "HD-", "---"},
      {"PrimaryThumbstick", {0.4f, 0.0f}, "H--", "---"},  // not yet under the release line
      {"PrimaryThumbstick", {0.39f, 0.0f}, "--U", "---"},
      {"PrimaryThumbstick", {-1.0f, 0.0f}, "---", "HD-"},
      {"PrimaryThumbstick", {0.0f, 0.0f}, "---", "--U"},
      {"PrimaryTouchpad", {0.7f, 0.0f}, "HD-", "---"},  // the touch pad drives them as well
      {"PrimaryTouchpad", {0.0f, 0.0f}, "--U", "---"},
  };
  for (const Step& s : steps) {
    input().SetStick(std::string("RightTouch/") + s.stick, s.value);
    StepFrames(1);
    SCOPED_TRACE(testing::Message() << s.stick << " " << s.value.x);
    EXPECT_EQ(Edges(B::Right, C::RightTouch), s.right);
    EXPECT_EQ(Edges(B::Left, C::RightTouch), s.left);
  }
  input().SetStick("RightTouch/PrimaryThumbstick", {0.0f, 0.6f});
  input().SetStick("RightTouch/SecondaryThumbstick", {0.0f, 0.6f});
  StepFrames(1);
  EXPECT_EQ(Edges(B::Up, C::RightTouch), "HD-");
  EXPECT_EQ(Edges(B::Down, C::RightTouch), "---");
  EXPECT_EQ(Edges(B::SecondaryThumbstickUp, C::RightTouch), "HD-");
}

TEST_F(Headset, TriggersAreButtonsFromTheirAxesAndAButtonReadsAsAFullPull) {
  input().SetControllerAxis("LeftTouch/PrimaryIndexTrigger", 0.5f);
  StepFrames(1);
  EXPECT_EQ(Edges(B::PrimaryIndexTrigger, C::LeftTouch), "---");
  EXPECT_EQ(runtime().Get(RuntimeAxis1D::PrimaryIndexTrigger, C::LeftTouch), 0.5f);
  input().SetControllerAxis("LeftTouch/PrimaryIndexTrigger", 0.55f);
  StepFrames(1);
  EXPECT_EQ(Edges(B::PrimaryIndexTrigger, C::LeftTouch), "HD-");
  input().SetControllerAxis("LeftTouch/PrimaryIndexTrigger", 0.0f);
  StepFrames(1);
  EXPECT_EQ(Edges(B::PrimaryIndexTrigger, C::LeftTouch), "--U");

  // A hand trigger pressed as a button (a key, a timeline "button"): held, and its axis is 1.
  input().SetControllerButton("LeftTouch/PrimaryHandTrigger", true);
  StepFrames(1);
  EXPECT_EQ(Edges(B::PrimaryHandTrigger, C::LeftTouch), "HD-");
  EXPECT_EQ(runtime().Get(RuntimeAxis1D::PrimaryHandTrigger, C::LeftTouch), 1.0f);
  // Out-of-range values are clamped.
  input().SetControllerAxis("LeftTouch/PrimaryIndexTrigger", 7.0f);
  input().SetStick("LeftTouch/PrimaryThumbstick", {-3.0f, 0.25f});
  StepFrames(1);
  EXPECT_EQ(runtime().Get(RuntimeAxis1D::PrimaryIndexTrigger, C::LeftTouch), 1.0f);
  EXPECT_EQ(runtime().Get(RuntimeAxis2D::PrimaryThumbstick, C::LeftTouch), Vec2(-1.0f, 0.25f));
}

TEST_F(Headset, TheActiveControllerIsTheOneLastUsed) {
  StepFrames(1);
  EXPECT_EQ(runtime().ActiveController(), C::RightTouch);  // the Rift's main controller
  input().TapControllerButton("LeftTouch/Two");
  StepFrames(1);
  EXPECT_EQ(runtime().ActiveController(), C::LeftTouch);
  input().SetStick("Gamepad/PrimaryThumbstick", {0.1f, 0.0f});  // below any button threshold
  StepFrames(1);
  EXPECT_EQ(runtime().ActiveController(), C::Gamepad);
  StepFrames(3);  // a stick held still does not count as new use
  input().SetControllerButton("Remote/Down", true);
  StepFrames(1);
  EXPECT_EQ(runtime().ActiveController(), C::Remote);
  EXPECT_EQ(runtime().Controller(C::None).held, 0u);

  // A desktop key presses the right hand of both headsets: a Rift's own controller is taken.
  input().TapKey(Key::Mouse0);
  StepFrames(1);
  EXPECT_EQ(runtime().ActiveController(), C::RightTouch);

  HostContext go;
  StartHeadset(go, "go");
  go.StepFrames(1);
  const HeadsetRuntime& goRuntime = go.engine.RequireService<HeadsetRuntime>();
  EXPECT_EQ(goRuntime.ActiveController(), C::RightGo);
  go.engine.GetInput().SetKey(Key::LeftControl, true);  // the keys press the left hand
  go.engine.GetInput().TapKey(Key::Mouse0);
  go.StepFrames(1);
  EXPECT_EQ(goRuntime.ActiveController(), C::LeftGo);
}

TEST_F(Headset, CameraRigAnchorsFollowTrackingAndTheMouseTurnsTheHead) {
  Load(R"({"objects": [{"name": "Body", "position": [1, 0, 2], "rotation": [0, 90, 0],
                        "components": [{"kind": "CameraRig"}]}]})");
  input().SetPose("head", Pose{{0.0f, 0.7f, 0.0f}, QuatFromEuler({0.0f, 0.0f, 0.0f})});
  input().SetPose("right-hand", Pose{{0.3f, 0.2f, 0.4f}, QuatFromEuler({0.0f, 0.0f, 0.0f})});
  StepFrames(1);
  const CameraRig& rig = *FindComponent<CameraRig>("/Body");
  ASSERT_NE(rig.CenterEye(), nullptr);
  EXPECT_EQ(rig.CenterEye()->Name(), "CenterEyeAnchor");
  EXPECT_EQ(rig.CenterEye()->LocalPosition(), Vec3(0.0f, 0.7f, 0.0f));
  EXPECT_EQ(rig.RightHand()->LocalPosition(), Vec3(0.3f, 0.2f, 0.4f));
  // The body is the tracking space: turned 90 degrees, the head looks along +X.
  EXPECT_NEAR(rig.CenterEye()->Forward().x, 1.0f, 1e-5f);
  // The left hand has no pose: it is held in front of the head and looks where the head looks.
  const Vec3 leftLocal = rig.LeftHand()->LocalPosition();
  EXPECT_NEAR(leftLocal.x, -0.2f, 1e-5f);
  EXPECT_NEAR(leftLocal.y, 0.4f, 1e-5f);
  EXPECT_NEAR(leftLocal.z, 0.3f, 1e-5f);

  // Mouse look: half a unit right turns the head (and the free hand) by 10 degrees.
  input().SetControllerAxis("Mouse X", 0.5f);
  StepFrames(1);
  input().SetControllerAxis("Mouse X", 0.0f);
  StepFrames(1);
  EXPECT_NEAR(rig.CenterEye()->LocalEulerAngles().y, 10.0f, 1e-3f);
  EXPECT_NEAR(rig.LeftHand()->LocalEulerAngles().y, 10.0f, 1e-3f);
  EXPECT_NEAR(rig.RightHand()->LocalEulerAngles().y, 0.0f, 1e-3f);  // tracked: its own pose

  // A destroyed anchor is skipped; the others are still posed.
  world().Destroy(*rig.RightHand());
  input().SetPose("head", Pose{{0.0f, 0.8f, 0.0f}, QuatFromEuler({0.0f, 0.0f, 0.0f})});
  StepFrames(2);
  EXPECT_EQ(rig.RightHand(), nullptr);
  EXPECT_EQ(rig.CenterEye()->LocalPosition(), Vec3(0.0f, 0.8f, 0.0f));
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST(HeadsetTimeline, ControllerEventsReachTheirController) {
  std::string error;
  const auto t = InputTimeline::Parse(
      R"({"events": [
          {"frame": 1, "button": "PrimaryHandTrigger", "controller": "LeftGo", "action": "down"},
          {"frame": 1, "button": "RightTouch/One"},
          {"frame": 1, "axis": "PrimaryIndexTrigger", "controller": "Gamepad", "value": 0.25},
          {"frame": 1, "stick": "PrimaryTouchpad", "controller": "RightGo", "value": [0.2, -1]},
          {"frame": 1, "button": "A"}]})",
      "t.json", error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->events[0].name, "LeftGo/PrimaryHandTrigger");
  EXPECT_EQ(t->events[1].name, "RightTouch/One");
  EXPECT_EQ(t->events[2].name, "Gamepad/PrimaryIndexTrigger");
  EXPECT_EQ(t->events[3].name, "RightGo/PrimaryTouchpad");
  EXPECT_EQ(t->events[4].name, "A");  // a free name: bindings and the desktop gamepad's own

  HostContext game;
  StartHeadset(game, "go");
  PlayTimeline(game.engine, *t);
  game.StepFrames(1);
  const HeadsetRuntime& rt = game.engine.RequireService<HeadsetRuntime>();
  EXPECT_TRUE(rt.GetDown(B::PrimaryHandTrigger, C::LeftGo));
  EXPECT_TRUE(rt.GetUp(B::One, C::RightTouch));
  EXPECT_EQ(rt.Get(RuntimeAxis1D::PrimaryIndexTrigger, C::Gamepad), 0.25f);
  EXPECT_TRUE(rt.Get(B::Down, C::RightGo));
  EXPECT_FALSE(rt.Get(B::PrimaryHandTrigger, C::RightGo));
}

TEST(HeadsetTimeline, BadControllerEventsNameTheFileAndThePath) {
  struct Bad {
    const char* event;
    const char* error;
  };
  const Bad bad[] = {
      {R"({"frame": 1, "button": "One", "controller": "RightTuch"})",
       "t.json: /events/0/controller: unknown controller \"RightTuch\" (expected one of "
       "LeftTouch, RightTouch, LeftGo, RightGo, Remote, Gamepad)"},
      {R"({"frame": 1, "button": "Three", "controller": "RightTouch"})",
       "t.json: /events/0/button: a controller has no button \"Three\""},
      {R"({"frame": 1, "button": "None", "controller": "RightTouch"})",
       "t.json: /events/0/button: a controller has no button \"None\""},
      {R"({"frame": 1, "button": "Lefttouch/One"})",
       "t.json: /events/0/button: unknown controller \"Lefttouch\""},
      {R"({"frame": 1, "axis": "PrimaryThumbstick", "controller": "Remote", "value": 1})",
       "t.json: /events/0/axis: a controller has no axis \"PrimaryThumbstick\" (expected one of "
       "PrimaryIndexTrigger, PrimaryHandTrigger)"},
      {R"({"frame": 1, "axis": "PrimaryIndexTrigger", "controller": "Remote", "value": -0.5})",
       "t.json: /events/0/value: a trigger lies in [0, 1]"},
      {R"({"frame": 1, "axis": "RightGo/PrimaryIndexTrigger", "value": null})",
       "t.json: /events/0/value: expected a number, got null"},
      {R"({"frame": 1, "stick": "PrimaryThumbstick", "controller": "Gamepad", "value": [0, 2]})",
       "t.json: /events/0/value: a stick lies in [-1, 1] on both axes"},
      {R"({"frame": 1, "stick": "Thumb", "controller": 3, "value": [0, 0]})",
       "t.json: /events/0/controller: expected a controller name"},
      {R"({"frame": 1, "key": "A", "controller": "Gamepad"})",
       "t.json: /events/0/controller: unknown member (a key event has frame, action and key)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.event);
    std::string error;
    EXPECT_FALSE(
        InputTimeline::Parse(std::string(R"({"events": [)") + b.event + "]}", "t.json", error));
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// The desktop stands in for the controllers: keys and mouse for a hand, arrows for the remote,
// the desktop gamepad's own names for the Gamepad and the right hand; F1 shows the mapping.
TEST_F(Headset, KeysMouseAndPadStandInForTheControllers) {
  input().SetKey(Key::W, true);
  input().TapKey(Key::Mouse0);
  input().SetKey(Key::UpArrow, true);
  StepFrames(1);
  for (C c : {C::RightTouch, C::RightGo}) {
    EXPECT_EQ(Edges(B::PrimaryHandTrigger, c), "HD-");
    EXPECT_EQ(runtime().Get(RuntimeAxis1D::PrimaryHandTrigger, c), 1.0f);  // a full pull
    EXPECT_EQ(Edges(B::One, c), "HDU");
    EXPECT_EQ(Edges(B::Up, c), "HD-");
  }
  EXPECT_EQ(Edges(B::Up, C::Remote), "HD-");
  EXPECT_EQ(Edges(B::PrimaryHandTrigger, C::LeftTouch), "---");
  input().SetKey(Key::W, false);
  input().SetKey(Key::UpArrow, false);
  input().SetKey(Key::LeftControl, true);  // the keys go to the left hand
  input().TapKey(Key::C);                  // a touch-pad click at the right edge
  StepFrames(1);
  EXPECT_EQ(Edges(B::PrimaryTouchpad, C::LeftGo), "HDU");
  EXPECT_EQ(runtime().Get(RuntimeAxis2D::PrimaryTouchpad, C::LeftGo).x, 1.0f);
  EXPECT_EQ(Edges(B::PrimaryTouchpad, C::RightGo), "---");
  input().SetKey(Key::LeftControl, false);

  input().SetStick("PrimaryThumbstick", {-0.8f, 0.0f});
  input().SetControllerAxis("SecondaryIndexTrigger", 0.9f);  // the pad's right trigger
  input().TapControllerButton("A");
  StepFrames(1);
  for (C c : {C::Gamepad, C::RightTouch}) {
    EXPECT_EQ(Edges(B::Left, c), "HD-");
    EXPECT_EQ(Edges(B::PrimaryIndexTrigger, c), "HD-");
    EXPECT_EQ(Edges(B::One, c), "HDU");
  }
  // A controller's own value wins over the stand-in.
  input().SetStick("RightTouch/PrimaryThumbstick", {0.3f, 0.3f});
  StepFrames(1);
  EXPECT_EQ(runtime().Get(RuntimeAxis2D::PrimaryThumbstick, C::RightTouch), Vec2(0.3f, 0.3f));
  EXPECT_EQ(runtime().Get(RuntimeAxis2D::PrimaryThumbstick, C::Gamepad), Vec2(-0.8f, 0.0f));
}

// The replay of a real headset's recording: only the controllers' own names and the poses count.
TEST(HeadsetWithoutStandIn, KeysMouseAndPadPressNothingAndTheHeadIsThePoseGiven) {
  EngineLog log;
  log.SetStream(nullptr);
  Input input;
  SimulatedHeadset headset(HeadsetType::OculusRift, log, &input, false);
  const Quat turned = glm::normalize(Quat(0.9f, 0.1f, 0.3f, 0.0f));
  input.SetKey(Key::W, true);
  input.SetStick("PrimaryThumbstick", {-0.8f, 0.0f});
  input.SetControllerAxis("Mouse X", 1.0f);
  input.SetControllerButton("RightTouch/One", true);
  input.SetPose("head", Pose{Vec3(0.0f, 1.6f, 0.0f), turned});
  input.BeginFrame(1.0f / 72.0f);
  headset.OnFrameBegin();
  EXPECT_EQ(headset.Controller(C::RightTouch).held, ControllerState::Bit(B::One));
  EXPECT_EQ(headset.Controller(C::Gamepad).held, 0u);
  const Pose head = headset.TrackedPose(TrackedNode::Head);
  EXPECT_EQ(head.rotation, turned);  // not turned further by the mouse, not normalised again
  EXPECT_TRUE(headset.DesktopHelp().empty());
}

TEST_F(Headset, F1ShowsAndHidesTheDesktopMapping) {
  Load(R"({"objects": [{"name": "Body", "components": [{"kind": "CameraRig"}]}]})");
  const GuiLayer& gui = engine.RequireService<GuiLayer>();
  StepFrames(1);
  EXPECT_FALSE(gui.HasLabel(kDesktopHelp[0]));
  Tap(Key::F1);
  StepFrames(1);
  for (std::string_view line : kDesktopHelp) EXPECT_TRUE(gui.HasLabel(line)) << line;
  StepFrames(1);
  EXPECT_TRUE(gui.HasLabel(kDesktopHelp[2]));  // it stays until F1 again
  Tap(Key::F1);
  StepFrames(1);
  EXPECT_FALSE(gui.HasLabel(kDesktopHelp[2]));
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

TEST_F(Headset, ARigDestroyedOrLeftBehindByASceneSwitchIsNoLongerPosed) {
  Load(R"({"objects": [{"name": "A", "components": [{"kind": "CameraRig"}]},
                       {"name": "B", "components": [{"kind": "CameraRig"}]}]})");
  StepFrames(1);
  SceneObject* eyeB = FindComponent<CameraRig>("/B")->CenterEye();
  world().Destroy(*Find("/A"));
  input().SetPose("head", Pose{{0.0f, 0.5f, 0.0f}, QuatFromEuler({0.0f, 0.0f, 0.0f})});
  StepFrames(2);
  EXPECT_EQ(eyeB->LocalPosition(), Vec3(0.0f, 0.5f, 0.0f));
  Load(R"({"objects": []})");  // the old scene's rigs are gone
  StepFrames(2);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

}  // namespace
}  // namespace eva::test
