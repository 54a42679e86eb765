// The level flow through the eva binary, as a player's runs would go: the fixture chain from the
// menu to "Final", progress across two runs, a run killed right after it saved, a damaged store,
// two games on one store, and what `eva kinds` lists.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SqliteProbe.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

const std::string kChain = FixturePath("level_flow/chain").string();

std::string Loaded(std::string_view scene, int index) {
  return fmt::format("Loaded scene \"{}\" (build index {})", scene, index);
}

std::string Fixture(std::string_view name) {
  return FixturePath("level_flow").string() + "/" + std::string(name);
}

std::vector<std::string> ChainArgs(const std::string& prefs, std::vector<std::string> extra) {
  std::vector<std::string> args = {"run", kChain, "--prefs", prefs, "--log-format", "jsonl"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The line after the first `text`, or "" when there is none.
std::string After(const std::vector<std::string>& texts, std::string_view text) {
  for (std::size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i] == text) return texts[i + 1];
  return "";
}

TEST(EndToEnd, TheFixtureChainPlaysThroughFromTheMenuToFinal) {
  TempDir dir;
  const EvaResult r = RunEva(ChainArgs(
      (dir / "prefs.sqlite").string(),
      {"--input", Fixture("chain-playthrough.json"), "--dump", "14,15,20,21", "--fail-on-error"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> expected = {
      "headset: simulated Oculus Go (display 60 Hz, foveation off, eye texture 1024x1024)",
      Loaded("MenuP", 0),
      "headset: foveation level off -> high",
      "headset: display frequency 60 Hz -> 72 Hz",
      "headset: eye-texture resolution scale 1 -> 0.8 (each eye 1024x1024 -> 819x819)",
      Loaded("Controls", 1),
      Loaded("Eva1", 2),
      Loaded("Eva1_1", 3),  // waits: its loader sits under an inactive door
      Loaded("Eva2", 4),
      "Game saved!",  // the checkpoint saves in the frame it leaves
      Loaded("Eva3", 5),
      Loaded("Eva4", 6),
      Loaded("Eva5", 7),
      Loaded("Eva6", 8),
      Loaded("Eva7", 9),
      Loaded("Eva7_1", 10),
      Loaded("Eva8", 11),
      Loaded("Eva9", 12),  // loaded paused
      Loaded("Eva10", 13),
      Loaded("Final", 15),
      "Quit requested",
      "Run ended after 26 frames",
  };
  EXPECT_EQ(r.Texts(), expected) << r.err;
  for (const json& line : r.log) EXPECT_EQ(line["level"], "info") << line.dump();
  EXPECT_EQ(ReadStoredInt(dir / "prefs.sqlite", "Level"), 4);

  // Eva9 was loaded at the end of frame 14 with the time scale at 0: the game clock stands still
  // until Escape (frame 20) deactivates the pause object and activates the resume object.
  std::map<int, json> dumps;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    json j = json::parse(line);
    dumps[j["frame"].get<int>()] = j;
  }
  ASSERT_EQ(dumps.size(), 4u) << r.out;
  for (int f : {14, 15, 20, 21}) EXPECT_EQ(dumps[f]["scene"], "Eva9");
  EXPECT_EQ(dumps[15]["time"], dumps[14]["time"]);
  EXPECT_EQ(dumps[20]["time"], dumps[14]["time"]);
  EXPECT_NEAR(dumps[21]["time"].get<double>() - dumps[20]["time"].get<double>(), kFrame, 1e-6);
}

TEST(EndToEnd, ASceneWhoseLoaderNamesItselfReloadsInEveryFrame) {
  TempDir dir;
  const EvaResult r =
      RunEva(ChainArgs((dir / "prefs.sqlite").string(), {"--start", "falling", "--frames", "5"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Count(Loaded("falling", 14)), 6u) << r.err;
}

TEST(EndToEnd, ProgressSavedAtBuildIndexFourIsLoadedInTheNextRun) {
  TempDir dir;
  const std::string prefs = (dir / "prefs.sqlite").string();
  // First run, nothing saved yet: loading goes to build index 0.
  const EvaResult fresh = RunEva(ChainArgs(prefs, {"--input", Fixture("menu-load.json")}));
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(After(fresh.Texts(), "Game loaded!"), Loaded("MenuP", 0)) << fresh.err;

  const EvaResult save =
      RunEva(ChainArgs(prefs, {"--start", "Eva2", "--input", Fixture("quit-at-frame-1.json")}));
  ASSERT_EQ(save.exitCode, 0) << save.err;
  EXPECT_EQ(save.Count("Game saved!"), 1u) << save.err;
  EXPECT_EQ(save.Count("Quit requested"), 1u);

  const EvaResult load = RunEva(ChainArgs(prefs, {"--input", Fixture("menu-load.json")}));
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(After(load.Texts(), "Game loaded!"), Loaded("Eva2", 4)) << load.err;
}

// The game's own menu (scenes/): New game reaches Controls, which saves on arrival; paused there,
// M goes back to the menu, and its Load button returns to Controls. A later run's Load, on the
// same store, returns there too.
TEST(EndToEnd, TheMenusLoadReturnsToTheLevelSavedInTheGame) {
  TempDir dir;
  const std::string prefs = (dir / "prefs.sqlite").string();
  const std::string scenes = std::string(EVA_SOURCE_DIR) + "/scenes";
  const EvaResult r = RunEva({"run", scenes, "--prefs", prefs, "--log-format", "jsonl", "--audio",
                              "none", "--input", Fixture("demo-save-and-load.json"), "--frames",
                              "130", "--dump", "65,100", "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> flow;
  for (const std::string& t : r.Texts())
    if (t.starts_with("Loaded scene") || t.starts_with("Game ")) flow.push_back(t);
  EXPECT_EQ(flow, (std::vector<std::string>{Loaded("MenuP", 0), Loaded("Controls", 1),
                                            "Game saved!", Loaded("MenuP", 0), "Game loaded!",
                                            Loaded("Controls", 1), "Game saved!"}))
      << r.err;
  std::map<int, json> dumps;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    json j = json::parse(line);
    dumps[j["frame"].get<int>()] = j;
  }
  ASSERT_EQ(dumps.size(), 2u) << r.out;
  EXPECT_EQ(dumps[65]["scene"], "Controls");
  EXPECT_EQ(dumps[65]["timeScale"], 0);  // paused by Esc
  EXPECT_EQ(dumps[100]["scene"], "MenuP");
  EXPECT_EQ(dumps[100]["timeScale"], 1);  // the menu runs again after the pause

  // The next run's L (the menu's LoadGame) goes back to Controls.
  const EvaResult later = RunEva({"run", scenes, "--prefs", prefs, "--log-format", "jsonl",
                                  "--audio", "none", "--input", Fixture("menu-load.json")});
  ASSERT_EQ(later.exitCode, 0) << later.err;
  const std::vector<std::string> texts = later.Texts();
  const auto loaded = std::find(texts.begin(), texts.end(), "Game loaded!");
  ASSERT_NE(loaded, texts.end()) << later.err;
  EXPECT_EQ(std::count(loaded, texts.end(), Loaded("Controls", 1)), 1) << later.err;
}

TEST(EndToEnd, ProgressSurvivesTheProcessBeingKilledRightAfterGameSaved) {
  TempDir dir;
  const std::string prefs = (dir / "prefs.sqlite").string();
  {
    // No frame limit: the run would go on (paused in Eva9) until killed.
    EvaProcess game(ChainArgs(prefs, {"--start", "Eva2"}));
    ASSERT_TRUE(game.WaitForLine("Game saved!", std::chrono::seconds(30)));
    game.Signal(SIGKILL);
    const EvaResult r = game.Finish();
    ASSERT_EQ(r.signal, SIGKILL) << r.err;
  }
  // The write-ahead log was never checkpointed or closed: the next opener has to recover it.
  EXPECT_TRUE(fs::exists(dir / "prefs.sqlite-wal"));
  EXPECT_EQ(ReadStoredInt(dir / "prefs.sqlite", "Level"), 4);
  const EvaResult load = RunEva(ChainArgs(prefs, {"--input", Fixture("menu-load.json")}));
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(After(load.Texts(), "Game loaded!"), Loaded("Eva2", 4)) << load.err;
}

TEST(EndToEnd, ADamagedStoreCostsOneWarningAndIsKeptUnderANewName) {
  TempDir dir;
  const fs::path prefs = dir / "prefs.sqlite";
  {
    std::ofstream f(prefs, std::ios::binary);
    f << "SQLite format 3 -- but only in name; these bytes are no database\n";
  }
  const EvaResult r = RunEva(
      ChainArgs(prefs.string(), {"--start", "Eva2", "--input", Fixture("quit-at-frame-1.json")}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> warnings;
  for (const json& l : r.log)
    if (l["level"] != "info") warnings.push_back(l["text"]);
  ASSERT_EQ(warnings.size(), 1u) << r.err;
  EXPECT_NE(warnings[0].find(prefs.string() + ".damaged-1"), std::string::npos) << warnings[0];
  EXPECT_TRUE(fs::exists(dir / "prefs.sqlite.damaged-1"));
  EXPECT_EQ(r.Count("Game saved!"), 1u);
  EXPECT_EQ(ReadStoredInt(prefs, "Level"), 4);
}

TEST(EndToEnd, GamesStartedTogetherOnOneStoreAllSaveAndDoNotHarmIt) {
  // Each frame saves and reloads the scene: many durable commits racing for one file. The games
  // start at the same moment on a store that does not exist yet, so they also race to create it;
  // a few rounds make that race likely to be lost at least once if it can be.
  constexpr int kRounds = 4, kGames = 4, kFrames = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string prefs = (dir / "prefs.sqlite").string();
    const std::vector<std::string> args = {"run",          FixturePath("level_flow/saver").string(),
                                           "--prefs",      prefs,
                                           "--log-format", "jsonl",
                                           "--frames",     std::to_string(kFrames)};
    std::vector<std::unique_ptr<EvaProcess>> games;
    for (int g = 0; g < kGames; ++g) games.push_back(std::make_unique<EvaProcess>(args));
    for (auto& game : games) {
      const EvaResult r = game->Finish();
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.Count("Game saved!"), static_cast<std::size_t>(kFrames));
      for (const json& l : r.log) EXPECT_EQ(l["level"], "info") << l.dump();
    }
    EXPECT_TRUE(IntegrityOk(prefs));
    EXPECT_EQ(ReadStoredInt(prefs, "Level"), 0);
  }
}

TEST(EndToEnd, KindsListsEveryLevelFlowComponentWithItsFields) {
  const EvaResult r = RunEva({"kinds", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, json> kinds;
  for (const json& k : json::parse(r.out)) kinds[k["kind"]] = k;
  std::vector<std::string> plain = {
      "Eva1",   "Eva1_1",    "Eva2",      "Eva3",       "Eva4",   "Eva5",      "Eva6",
      "Eva7",   "Eva7_1",    "Eva8",      "Eva9",       "Eva10",  "falling",   "Final",
      "Final2", "MenuP",     "Controls",  "Pausa",      "Pausa2", "Continuar", "Continuar2",
      "exit",   "Savegame2", "Loadgame2", "Setentaydos"};
  for (const std::string& name : plain) {
    SCOPED_TRACE(name);
    ASSERT_EQ(kinds.count(name), 1u);
    EXPECT_TRUE(kinds[name]["fields"].empty());
    EXPECT_TRUE(kinds[name]["operations"].empty());
  }
  EXPECT_EQ(kinds["Savegame"]["operations"], json::array({"SaveGame"}));
  EXPECT_EQ(kinds["Loadgame"]["operations"], json::array({"LoadGame"}));
  ASSERT_EQ(kinds["RenderScale"]["fields"].size(), 1u);
  const json& field = kinds["RenderScale"]["fields"][0];
  EXPECT_EQ(field["name"], "m_RenderScale");
  EXPECT_EQ(field["type"], "float");
  EXPECT_EQ(field["default"], 1.0);
  EXPECT_EQ(field["access"], "tunable");
}

TEST(EndToEnd, TheHeadsetComesFromTheCommandLineOrTheTimeline) {
  TempDir dir;
  const std::string prefs = (dir / "prefs.sqlite").string();
  const EvaResult rift = RunEva(ChainArgs(prefs, {"--headset", "rift", "--frames", "1"}));
  ASSERT_EQ(rift.exitCode, 0) << rift.err;
  const auto texts = rift.Texts();
  EXPECT_EQ(texts.front(),
            "headset: simulated Oculus Rift (display 90 Hz, foveation off, eye texture 1344x1600)");
  EXPECT_EQ(rift.Count("headset: eye-texture resolution scale 1 -> 0.8 (each eye 1344x1600 -> "
                       "1075x1280)"),
            1u)
      << rift.err;
  for (const std::string& t : texts) {
    EXPECT_EQ(t.find("display frequency"), std::string::npos) << t;
    EXPECT_EQ(t.find("foveation level"), std::string::npos) << t;
  }

  const fs::path timeline = dir / "bad.json";
  std::ofstream(timeline) << R"({"headset": "quest", "events": []})";
  const EvaResult bad = RunEva(ChainArgs(prefs, {"--input", timeline.string(), "--frames", "1"}));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find(timeline.string() + ": /headset: expected \"go\", \"rift\" or \"none\""),
            std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace eva::test
