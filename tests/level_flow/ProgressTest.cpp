// Progress save and load through the game's components, on the real store. The saved value is
// read back through a separate SQLite connection while the game still runs: what a second
// process (or the next run) would see.
#include <optional>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SqliteProbe.h"
#include "host/prefs/SqlitePreferences.h"
#include "host/xr/SimulatedHeadset.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Key taps or components in the scene trigger saves and loads, and the tests check the active
// scene, the log and the value stored under "Level". That value is a build index, meaning the
// scene's position in the list given to HostContext, so the order of the scenes matters in every
// test. A tap takes effect in the next stepped frame, which is why each one is followed by
// StepFrames.
constexpr const char* kEmpty = R"({"objects": []})";
// The bindings reach both components through the one object id, by operation name. The probe sits
// on the same object to show whether the scene kept running or was replaced.
constexpr const char* kMenu = R"({
  "objects": [{"name": "Menu", "id": "menu", "components": [{"kind": "Savegame"}, {"kind": "Loadgame"},
                                                           {"kind": "FrameProbe"}]}],
  "bindings": [{"key": "S", "call": "menu", "operation": "SaveGame"},
               {"key": "L", "call": "menu", "operation": "LoadGame"}]})";

// "Eva3" is third in the list, so the stored index is 2. It is read while the game still runs, so
// a value merely pending until the store closes would not be found.
TEST(Progress, SavingStoresTheBuildIndexOnDiskBeforeItLogs) {
  HostContext game({{"Eva1", kEmpty}, {"Eva2", kEmpty}, {"Eva3", kMenu}});
  game.Start("Eva3");
  game.Tap(Key::S);
  game.StepFrames(1);
  EXPECT_EQ(game.Count("Game saved!"), 1u);
  EXPECT_EQ(ReadStoredInt(game.PrefsPath(), "Level"), 2);
  // Twice in a row: the same value twice, the message twice.
  game.Tap(Key::S);
  game.StepFrames(1);
  EXPECT_EQ(game.Count("Game saved!"), 2u);
  EXPECT_EQ(ReadStoredInt(game.PrefsPath(), "Level"), 2);
}

// The component that leaves for "Eva3" is listed before the one that saves. The save must still
// store 1, the index of "Eva2", and not 0, the index of the scene about to open.
TEST(Progress, ASaveInTheFrameTheSceneIsLeftStoresTheSceneBeingLeft) {
  HostContext game(
      {{"Eva3", kEmpty}, {"Eva2", R"({"objects": [{"name": "Checkpoint", "components": [
                     {"kind": "Eva3"}, {"kind": "Savegame2"}]}]})"}});
  game.Start("Eva2");
  game.StepFrames(1);
  EXPECT_EQ(game.engine.ActiveSceneName(), "Eva3");
  EXPECT_EQ(ReadStoredInt(game.PrefsPath(), "Level"), 1);
}

// A missing "Level" reads as 0, so loading with no save opens the first scene in the list.
TEST(Progress, FirstRunWithNothingSavedLoadsBuildIndexZero) {
  HostContext game({{"MenuP", kEmpty}, {"Eva1", kMenu}});
  game.Start("Eva1");
  game.Tap(Key::L);
  game.StepFrames(1);
  EXPECT_EQ(game.engine.ActiveSceneName(), "MenuP");
  // "Game loaded!" is written in the call, before the switch.
  const auto lines = game.Lines(LogLevel::Info);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Game loaded!");
  EXPECT_EQ(lines.back(), "Loaded scene \"MenuP\" (build index 0)");
  // An empty optional means the key is absent, which a stored 0 would not be.
  EXPECT_EQ(ReadStoredInt(game.PrefsPath(), "Level"), std::nullopt);  // loading writes nothing
}

TEST(Progress, ASavedIndexOutsideTheSceneListLeavesTheSceneAlone) {
  // With two scenes the valid indices are 0 and 1: 2 is the first one past the end, and -1 lies
  // below the range.
  for (const int saved : {2, 99, -1}) {
    SCOPED_TRACE(saved);
    HostContext game({{"MenuP", kEmpty}, {"Eva1", kMenu}});
    Preferences& prefs = game.engine.RequireService<Preferences>();
    prefs.SetInt("Level", saved);
    ASSERT_TRUE(prefs.Flush());
    game.Start("Eva1");
    game.StepFrames(1);
    game.Tap(Key::L);
    game.StepFrames(2);
    EXPECT_EQ(game.engine.ActiveSceneName(), "Eva1");
    // One frame before the tap and two after it make 3. A reloaded scene would have a new probe
    // with a lower count.
    EXPECT_EQ(game.FindComponent<FrameProbe>("/Menu")->frames, 3);
    const auto lines = game.Lines();
    ASSERT_GE(lines.size(), 2u);
    // The refusal is logged first, and "Game loaded!" still follows it, so that message alone does
    // not prove a scene change.
    EXPECT_EQ(
        lines[lines.size() - 2],
        fmt::format("cannot load scene with build index {}: the scene list has 2 scenes", saved));
    EXPECT_EQ(lines.back(), "Game loaded!");
  }
}

TEST(Progress, ALoaderActiveFromTheStartOfTheSavedSceneReloadsItInEveryFrame) {
  HostContext game(
      {{"MenuP", kEmpty},
       {"Final2",
        R"({"objects": [{"name": "Continue", "components": [{"kind": "Loadgame2"}]}]})"}});
  Preferences& prefs = game.engine.RequireService<Preferences>();
  prefs.SetInt("Level", 1);
  ASSERT_TRUE(prefs.Flush());
  game.Start("Final2");
  game.StepFrames(4);
  // Start loads the scene once and each of the four frames loads it again, making 5. Only the four
  // reloads come from the component, hence 4 messages below.
  EXPECT_EQ(game.Count("Loaded scene \"Final2\" (build index 1)"), 5u);
  EXPECT_EQ(game.Count("Game loaded!"), 4u);
}

// Nothing is saved here, so the loader goes to index 0, "MenuP". No object there writes the time
// scale, so the 0 set in "Eva8" stays in force and its probe gets no physics steps.
TEST(Progress, LoadingWhileFrozenKeepsTheLoadedSceneFrozen) {
  HostContext game(
      {{"MenuP", R"({"objects": [{"name": "Probe", "components": [{"kind": "FrameProbe"}]}]})"},
       {"Eva8", R"({"objects": [{"name": "Pause", "components": [{"kind": "Pausa"}]},
                                {"name": "Continue", "components": [{"kind": "Loadgame2"}]}]})"}});
  game.Start("Eva8");
  game.StepFrames(10);
  EXPECT_EQ(game.engine.ActiveSceneName(), "MenuP");
  EXPECT_EQ(game.engine.GetTime().TimeScale(), 0.0f);
  EXPECT_EQ(game.FindComponent<FrameProbe>("/Probe")->physicsSteps, 0);
}

TEST(Progress, AFlushThatFailsIsReportedAndNotCalledSaved) {
  HostContext game({{"Eva1", kEmpty}, {"Eva2", kMenu}}, {.services = false});
  Engine& engine = game.engine;
  // The default services are switched off so that this store, with its own lock-wait option, is
  // the one the save uses. It is added before the scene starts.
  engine.AddService<Preferences>(
      std::make_unique<SqlitePreferences>(game.PrefsPath(), engine.Log(), SqlitePrefsOptions{50}));
  game.Start("Eva2");
  {
    // Another process holds the write lock for longer than the store waits.
    SqliteConnection other(game.PrefsPath());
    // An exclusive transaction takes the write lock at once, whereas a plain BEGIN would wait
    // until its first write.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    game.Tap(Key::S);
    game.StepFrames(1);
    EXPECT_EQ(game.Count("Game saved!"), 0u);
    EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "cannot save preferences to"), 1u)
        << game.LogText();
    // The lock has to be released before the second tap. That save then goes through the same
    // store, showing that one failed flush does not block later ones.
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  }
  game.Tap(Key::S);
  game.StepFrames(1);
  EXPECT_EQ(game.Count("Game saved!"), 1u);
  EXPECT_EQ(ReadStoredInt(game.PrefsPath(), "Level"), 1);
}

TEST(Progress, WithoutAStoreASaveIsAFailedEngineCall) {
  HostContext game({{"Eva2", kMenu}}, {.services = false});
  game.Start();
  game.Tap(Key::S);
  game.StepFrames(2);
  EXPECT_EQ(game.engine.Log().CountContaining(LogLevel::Error, "no preferences store is installed"),
            1u)
      << game.LogText();
  EXPECT_EQ(game.Count("Game saved!"), 0u);
  // Both stepped frames reached the probe, so the failed call stopped neither its own frame nor
  // the next.
  EXPECT_EQ(game.FindComponent<FrameProbe>("/Menu")->frames, 2);  // and the game goes on
}

}  // namespace
}  // namespace eva::test
