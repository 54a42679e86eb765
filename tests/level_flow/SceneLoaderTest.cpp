// Scene loaders and exit: which scene each kind asks for, when the switch happens, and what a
// request that cannot be honoured does to the running scene.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

// Plays small scene lists, given as JSON text, frame by frame and checks which scene is active,
// what state its objects are in and what was logged. Start loads the first scene of the list,
// StepFrames advances it, and Tap presses keys whose bindings switch objects on or off. A loader
// asks for its scene once its object is active, and the switch ends that frame, so a check right
// after StepFrames(1) sees the new scene before it has run a frame.
const std::vector<std::string> kLevelNames = {
    "Eva1", "Eva1_1", "Eva2",  "Eva3",    "Eva4",  "Eva5",   "Eva6",  "Eva7",    "Eva7_1",
    "Eva8", "Eva9",   "Eva10", "falling", "Final", "Final2", "MenuP", "Controls"};

// No objects means no loader, so the run stays in this scene once it gets there.
constexpr const char* kEmpty = R"({"objects": []})";

std::string LoadedLine(std::string_view scene, int index) {
  return fmt::format("Loaded scene \"{}\" (build index {})", scene, index);
}

TEST(SceneLoader, EachKindLoadsTheSceneOfItsOwnName) {
  // The names differ only in case and underscores in places ("falling", "Eva1_1"): a table of all
  // seventeen catches a loader wired to the wrong scene.
  for (const std::string& kind : kLevelNames) {
    SCOPED_TRACE(kind);
    // "Start" is none of the seventeen names, so even the first kind, "Eva1", has to cause a real
    // switch. The doubled braces are fmt's escapes for single ones; the lone {} takes the kind.
    HostContext::SceneTexts scenes{
        {"Start",
         fmt::format(R"({{"objects": [{{"name": "L", "components": [{{"kind": "{}"}}]}}]}})",
                     kind)}};
    // With all seventeen targets present, a loader wired to another of these names lands there and
    // fails the name check below.
    for (const std::string& name : kLevelNames) scenes.emplace_back(name, kEmpty);
    HostContext game(scenes);
    game.Start();
    game.StepFrames(1);
    EXPECT_EQ(game.engine.ActiveSceneName(), kind);
    EXPECT_EQ(game.engine.Log().ErrorCount(), 0u) << game.LogText();
  }
}

TEST(SceneLoader, ActiveFromTheStartPassesTheSceneStraightThrough) {
  HostContext game(
      {{"Eva1", R"({"objects": [{"name": "Next", "components": [{"kind": "Eva2"}]}]})"},
       {"Eva2", R"({"objects": [{"name": "Next", "components": [{"kind": "Eva3"}]}]})"},
       {"Eva3", R"({"objects": [{"name": "Probe", "components": [{"kind": "FrameProbe"}]}]})"}});
  // Frame 1 runs Eva1 and ends in Eva2, frame 2 runs Eva2 and ends in Eva3, and frame 3 is the
  // first the probe lives through, hence one start and one frame.
  game.Start();
  game.StepFrames(1);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva2");
  game.StepFrames(1);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva3");
  // The new scene's components start in its first frame, before their first frame hook.
  game.StepFrames(1);
  auto* probe = game.FindComponent<FrameProbe>("/Probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->starts, 1);
  EXPECT_EQ(probe->frames, 1);
}

TEST(SceneLoader, LoadingTheRunningSceneRestartsItFromItsAuthoredState) {
  HostContext game({{"Eva3", R"({
    "objects": [
      {"name": "Door", "id": "door"},
      {"name": "Reload", "id": "reload", "active": false, "components": [{"kind": "Eva3"}]}
    ],
    "bindings": [{"key": "K", "deactivate": "door"}, {"key": "R", "activate": "reload"}]})"}});
  game.Start();
  game.Tap(Key::K);
  game.StepFrames(1);
  ASSERT_FALSE(game.Find("/Door")->ActiveSelf());
  game.Tap(Key::R);
  game.StepFrames(1);
  EXPECT_TRUE(game.Find("/Door")->ActiveSelf());
  // The reloading object is inactive again, as authored; had it stayed active, the scene would
  // load itself anew in the next frame.
  EXPECT_FALSE(game.Find("/Reload")->ActiveSelf());
  EXPECT_EQ(game.Count(LoadedLine("Eva3", 0)), 2u);
}

TEST(SceneLoader, ALoaderOfItsOwnSceneActiveFromTheStartReloadsInEveryFrame) {
  HostContext game(
      {{"Eva3", R"({"objects": [{"name": "Again", "components": [{"kind": "Eva3"}]}]})"}});
  game.Start();
  game.StepFrames(5);
  // One load from Start plus one for each of the 5 frames makes 6.
  EXPECT_EQ(game.Count(LoadedLine("Eva3", 0)), 6u);
  EXPECT_EQ(game.engine.Log().ErrorCount(), 0u) << game.LogText();
}

TEST(SceneLoader, UnderAnInactiveParentItWaitsForTheParent) {
  HostContext game({{"Eva1_1", R"({
    "objects": [{"name": "Door", "id": "door", "active": false, "children": [
      {"name": "Next", "components": [{"kind": "Eva2"}]}]}],
    "bindings": [{"key": "Return", "activate": "door"}]})"},
                    {"Eva2", kEmpty}});
  game.Start();
  // Next is active itself, so only its inactive parent holds the load back through these 30
  // frames.
  game.StepFrames(30);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva1_1");
  game.Tap(Key::Return);
  game.StepFrames(1);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva2");
}

TEST(SceneLoader, ASceneMissingFromTheListLeavesTheRunningSceneAlone) {
  HostContext game({{"Eva4", R"({
    "objects": [
      {"name": "Next", "id": "next", "active": false, "components": [{"kind": "Eva5"}]},
      {"name": "Probe", "components": [{"kind": "FrameProbe"}]}
    ],
    "bindings": [{"key": "Return", "activate": "next"}]})"}});
  game.Start();
  game.StepFrames(2);
  game.Tap(Key::Return);
  // The refused request comes in the first of these frames; the other two show that it isn't
  // repeated, as exactly one error line is expected below.
  game.StepFrames(3);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva4");
  EXPECT_EQ(game.Lines(LogLevel::Error),
            std::vector<std::string>{"cannot load scene \"Eva5\": it is not in the scene list"});
  // Same objects, still running: the probe saw every frame.
  EXPECT_TRUE(game.Find("/Next")->ActiveSelf());
  // 2 frames before the key and 3 after it make 5; a rebuilt scene would have a new probe with a
  // lower count.
  EXPECT_EQ(game.FindComponent<FrameProbe>("/Probe")->frames, 5);
  EXPECT_EQ(game.Count(LoadedLine("Eva4", 0)), 1u);
}

TEST(SceneLoader, OfTwoRequestsInOneFrameTheLastWinsWithAWarning) {
  HostContext game({{"Start", R"({"objects": [
                   {"name": "A", "components": [{"kind": "Eva1"}]},
                   {"name": "B", "components": [{"kind": "Eva2"}]}]})"},
                    {"Eva1", kEmpty},
                    {"Eva2", kEmpty}});
  game.Start();
  game.StepFrames(1);
  // A precedes B in the scene, so B's request comes second and replaces A's.
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva2");
  EXPECT_EQ(
      game.Lines(LogLevel::Warning),
      std::vector<std::string>{
          "load of scene \"Eva2\" replaces the load of \"Eva1\" requested earlier this frame"});
}

TEST(Exit, QuitsInTheFirstFrameItsObjectIsActive) {
  HostContext game({{"Final", R"({
    "objects": [{"name": "Quit", "id": "quit", "active": false, "components": [{"kind": "exit"}]}],
    "bindings": [{"key": "Q", "activate": "quit"}]})"}});
  game.Start();
  game.StepFrames(3);
  EXPECT_FALSE(game.engine.QuitRequested());
  game.Tap(Key::Q);
  game.StepFrames(1);
  EXPECT_TRUE(game.engine.QuitRequested());
  EXPECT_EQ(game.Count("Quit requested"), 1u);
}

TEST(Exit, ASceneSwitchAskedForInTheSameFrameStillHappens) {
  // The quit ends the run after the frame, and the frame ends with the switch: the new scene is
  // built (and torn down cleanly at shutdown), but none of its frames runs.
  HostContext game(
      {{"Final", R"({"objects": [{"name": "Both", "components": [
                   {"kind": "exit"}, {"kind": "Final2"}]}]})"},
       {"Final2", R"({"objects": [{"name": "Probe", "components": [{"kind": "FrameProbe"}]}]})"}});
  game.Start();
  // The exit component stands before the loader on the same object, yet its quit does not keep the
  // later request from being honoured.
  game.StepFrames(1);
  EXPECT_TRUE(game.engine.QuitRequested());
  EXPECT_EQ(game.engine.ActiveSceneName(), "Final2");
  EXPECT_EQ(game.FindComponent<FrameProbe>("/Probe")->starts, 0);
}

}  // namespace
}  // namespace eva::test
