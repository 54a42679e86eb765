// A desktop session in a window (SDL's offscreen driver here), driven by synthetic SDL events,
// recorded as an input timeline and replayed headless: the scene ends the same, frame for frame.
// Gamepads come in through SDL's game controller API from a virtual joystick.

#include <SDL.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/input/Timeline.h"
#include "host/input/TimelinePlayer.h"
#include "host/render/Desktop.h"
#include "host/render/RenderService.h"
#include "host/scene_io/SceneFile.h"
#include "player/FPSController2.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

constexpr const char* kScene = R"({"objects": [
  {"name": "Floor", "position": [0, -0.5, 0], "components": [
    {"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
  {"name": "Player", "id": "player", "position": [0, 1, 0], "components": [
    {"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
    {"kind": "FPSController2", "fields": {"cameraObject": "head"}}],
   "children": [{"name": "Head", "id": "head", "position": [0, 0.7, 0], "components": [
     {"kind": "Camera"}, {"kind": "MouseLook"}]}]}],
  "bindings": [{"key": "T", "call": "player", "operation": "toggle_autowalk"}]})";

TEST(PlaySession, ARecordedSessionReplaysHeadlessToTheSameScene) {
  constexpr int kFrames = 90;
  HostContext play;
  GameOptions o;
  o.render = "offscreen";
  o.width = 64;
  o.height = 48;
  play.UseServices(o);
  if (play.engine.FindService<RenderService>()->Backend().Name() != "gl")
    GTEST_SKIP() << "no offscreen OpenGL here";
  play.Load(kScene);
  PlayOptions p;
  p.record = (play.Dir() / "session.json").string();
  p.frames = kFrames;
  p.beforeEvents = [](std::int64_t frame) {
    if (frame == 5) PushWindowKey(Key::W, true);
    if (frame == 12) PushWindowMouseMotion(40, 5);
    if (frame == 13) PushWindowMouseMotion(-15, 0);
    if (frame == 30) PushWindowKey(Key::W, false);
    if (frame == 31) PushWindowKey(Key::Space, true);
    if (frame == 33) PushWindowKey(Key::Space, false);
    if (frame == 40) PushWindowKey(Key::T, true);
    if (frame == 41) PushWindowKey(Key::T, false);
  };
  ASSERT_TRUE(PlayInWindow(play.engine, p));
  const auto played = SceneSnapshot(play.engine);
  EXPECT_GT(glm::length(play.Obj("player").Position() - Vec3(0, 1, 0)), 1.0f) << "it walked";

  std::string error;
  auto timeline = InputTimeline::Load(p.record, error);
  ASSERT_TRUE(timeline) << error;
  HostContext replay;
  replay.UseServices();
  replay.Load(kScene);
  PlayTimeline(replay.engine, std::move(*timeline));
  replay.StepFrames(kFrames);
  EXPECT_EQ(SceneSnapshot(replay.engine).dump(1), played.dump(1));
  EXPECT_TRUE(replay.engine.QuitRequested());
}

// A recording keeps to the wall clock (each frame is 1/fps of the game, so it must last that
// long on the wall too), and a stop asked between frames (a stop signal) ends the session with
// its recording written, as closing the window does.
TEST(PlaySession, ARecordingKeepsToTheWallClockAndAStopKeepsIt) {
  HostContext play;
  GameOptions o;
  o.render = "offscreen";
  o.width = 64;
  o.height = 48;
  o.vsync = false;
  play.UseServices(o);
  if (play.engine.FindService<RenderService>()->Backend().Name() != "gl")
    GTEST_SKIP() << "no offscreen OpenGL here";
  play.Load(kScene);
  constexpr int kStopAfter = 36;  // half a second at 72 fps
  PlayOptions p;
  p.record = (play.Dir() / "session.json").string();
  p.beforeEvents = [](std::int64_t frame) {
    if (frame == 3) PushWindowKey(Key::W, true);
  };
  p.stopRequested = [&] { return play.engine.GetTime().FrameCount() == kStopAfter; };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PlayInWindow(play.engine, p)) << play.LogText();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(play.engine.GetTime().FrameCount(), kStopAfter);
  EXPECT_GE(seconds, kStopAfter / 72.0);
  std::string error;
  const auto timeline = InputTimeline::Load(p.record, error);
  ASSERT_TRUE(timeline) << error;
  std::ifstream in(p.record);
  const auto doc = nlohmann::json::parse(in);
  EXPECT_EQ(doc["events"].back(), (nlohmann::json{{"frame", kStopAfter}, {"quit", true}}));
  EXPECT_EQ(doc["events"].front()["key"], "W");
}

// A virtual pad with the game controller layout, attached for one test.
class VirtualPad {
 public:
  VirtualPad() {
    // The offscreen window never has the focus, and SDL drops pad events without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "eva test pad";
    m_index = SDL_JoystickAttachVirtualEx(&desc);
    if (m_index >= 0) m_joystick = SDL_JoystickOpen(m_index);
    Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.0f);
    Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.0f);
  }
  ~VirtualPad() {
    if (m_joystick != nullptr) SDL_JoystickClose(m_joystick);
    if (m_index >= 0) SDL_JoystickDetachVirtual(m_index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  bool Ok() const { return m_joystick != nullptr; }
  void Button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, b, down ? 1 : 0);
  }
  void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(m_joystick, a, v); }
  // SDL reads a trigger's whole joystick range as 0..1: rest is the axis' minimum.
  void Trigger(SDL_GameControllerAxis a, float pull) {
    Axis(a, static_cast<Sint16>(pull * 65535.0f - 32768.0f));
  }

 private:
  int m_index = -1;
  SDL_Joystick* m_joystick = nullptr;
};

// What the input held in one frame, read between frames.
struct PadSeen {
  std::vector<std::string> held;  // controller buttons held
  Vec2 left{0.0f}, right{0.0f};
  float leftTrigger = 0.0f, rightTrigger = 0.0f, horizontal = 0.0f, vertical = 0.0f;
};

constexpr const char* kPadButtons[] = {"A",
                                       "B",
                                       "X",
                                       "Y",
                                       "Back",
                                       "Start",
                                       "PrimaryShoulder",
                                       "SecondaryShoulder",
                                       "PrimaryThumbstickButton",
                                       "SecondaryThumbstickButton"};

PadSeen See(const Input& in) {
  PadSeen s;
  for (const char* b : kPadButtons)
    if (in.GetControllerButton(b)) s.held.emplace_back(b);
  s.left = in.GetStick("PrimaryThumbstick");
  s.right = in.GetStick("SecondaryThumbstick");
  s.leftTrigger = in.GetControllerAxis("PrimaryIndexTrigger");
  s.rightTrigger = in.GetControllerAxis("SecondaryIndexTrigger");
  s.horizontal = in.GetAxis("Horizontal");
  s.vertical = in.GetAxis("Vertical");
  return s;
}

// Each pad button reads as its controller button (one per frame, so a swap shows), the sticks
// (up is +y), the triggers and the left stick's walk as the input timeline names them, within the
// stick dead zone; the session, pad included, replays headless to the same scene.
TEST(PlaySession, AGamepadMapsToTheControllerInputAndItsSessionReplays) {
  HostContext play;
  GameOptions o;
  o.render = "offscreen";
  o.width = 64;
  o.height = 48;
  play.UseServices(o);
  if (play.engine.FindService<RenderService>()->Backend().Name() != "gl")
    GTEST_SKIP() << "no offscreen OpenGL here";
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  play.Load(kScene);
  struct Press {
    SDL_GameControllerButton button;
    const char* name;
  };
  const Press presses[] = {{SDL_CONTROLLER_BUTTON_A, "A"},
                           {SDL_CONTROLLER_BUTTON_B, "B"},
                           {SDL_CONTROLLER_BUTTON_X, "X"},
                           {SDL_CONTROLLER_BUTTON_Y, "Y"},
                           {SDL_CONTROLLER_BUTTON_BACK, "Back"},
                           {SDL_CONTROLLER_BUTTON_START, "Start"},
                           {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "PrimaryShoulder"},
                           {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "SecondaryShoulder"},
                           {SDL_CONTROLLER_BUTTON_LEFTSTICK, "PrimaryThumbstickButton"},
                           {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "SecondaryThumbstickButton"}};
  constexpr int kFirstPress = 3;  // button i is held in frame kFirstPress + i only
  constexpr int kStick = 20;      // sticks and triggers from here
  constexpr int kFrames = 90;
  std::map<std::int64_t, PadSeen> seen;  // by frame
  PlayOptions p;
  p.record = (play.Dir() / "session.json").string();
  p.frames = kFrames;
  p.beforeEvents = [&](std::int64_t frame) {
    if (frame > 1) seen[frame - 1] = See(play.engine.GetInput());
    const int i = static_cast<int>(frame) - kFirstPress;
    if (i >= 0 && i < static_cast<int>(std::size(presses))) pad.Button(presses[i].button, true);
    if (i >= 1 && i <= static_cast<int>(std::size(presses)))
      pad.Button(presses[i - 1].button, false);
    if (frame == kStick) {
      pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);   // half right
      pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // full forward (SDL's y points down)
      pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 3000);   // inside the dead zone
      pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // full down
      pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1.0f);
      pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.5f);
    }
    if (frame == kStick + 30) {
      for (auto a : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                     SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY})
        pad.Axis(a, 0);
      pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0.0f);
      pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0.0f);
    }
  };
  ASSERT_TRUE(PlayInWindow(play.engine, p)) << play.LogText();
  for (std::size_t i = 0; i < std::size(presses); ++i) {
    const PadSeen& s = seen[kFirstPress + static_cast<std::int64_t>(i)];
    EXPECT_EQ(s.held, std::vector<std::string>{presses[i].name}) << "frame " << kFirstPress + i;
  }
  EXPECT_TRUE(seen[kFirstPress + 10].held.empty());
  const PadSeen& s = seen[kStick];
  EXPECT_NEAR(s.left.x, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(s.left.y, 1.0f);
  EXPECT_EQ(s.right, Vec2(0.0f, -1.0f));
  EXPECT_FLOAT_EQ(s.leftTrigger, 1.0f);
  EXPECT_NEAR(s.rightTrigger, 0.5f, 1e-4f);
  EXPECT_EQ(seen[kStick - 1].leftTrigger, 0.0f);
  EXPECT_NEAR(s.horizontal, 0.5f, 1e-4f) << "the left stick walks";
  EXPECT_FLOAT_EQ(s.vertical, 1.0f);
  const PadSeen& rest = seen[kStick + 30];
  EXPECT_EQ(rest.left, Vec2(0.0f));
  EXPECT_EQ(rest.rightTrigger, 0.0f);
  EXPECT_LT(rest.vertical, 1.0f) << "back to the keys, falling to 0 at 3 a second";
  EXPECT_EQ(seen[kStick + 30 + 25].vertical, 0.0f);
  const auto played = SceneSnapshot(play.engine);
  EXPECT_GT(play.Obj("player").Position().z, 1.0f) << "it walked forward";
  EXPECT_NE(play.Obj("head").EulerAngles().x, 0.0f) << "the right stick looked down";

  std::string error;
  auto timeline = InputTimeline::Load(p.record, error);
  ASSERT_TRUE(timeline) << error;
  HostContext replay;
  replay.UseServices();
  replay.Load(kScene);
  PlayTimeline(replay.engine, std::move(*timeline));
  replay.StepFrames(kFrames);
  EXPECT_EQ(SceneSnapshot(replay.engine).dump(1), played.dump(1));
}

}  // namespace
}  // namespace eva::test
