// A desktop session in a window (SDL's offscreen driver here), driven by synthetic SDL events,
// recorded as an input timeline and replayed headless: the scene ends the same, frame for frame.

#include "host/input/Timeline.h"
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
  replay.engine.GetInput().SetTimeline(std::move(*timeline));
  replay.StepFrames(kFrames);
  EXPECT_EQ(SceneSnapshot(replay.engine).dump(1), played.dump(1));
  EXPECT_TRUE(replay.engine.QuitRequested());
}

}  // namespace
}  // namespace eva::test
