// The whole game in one run, as `./tools/play` plays it headless: `eva run scenes --bots
// scenes/bots` from "MenuP" must load every level of the chain in order and quit. The chain is
// read from the levels' goals (tests/fixtures/levels/<Scene>.json): from "MenuP", each level's
// goal scene is the next, up to the level whose goal is the game's quit; a level without a goal
// file yet hands on to the next scene of the scene list, as the demo's countdown levels do. The
// same run without the scene preloader logs the same, line for line.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/LevelGoals.h"

namespace fs = std::filesystem;
using eva::test::EvaResult;
using eva::test::LevelGoal;
using nlohmann::json;

namespace {

const fs::path kScenes = fs::path(EVA_SOURCE_DIR) / "scenes";
// The frames a level without a goal file may take (the demo's longest countdown is 2525).
constexpr long long kFramesWithoutGoal = 3000;

TEST(WholeGame, TheBotsPlayTheChainFromTheMenuToTheQuit) {
  std::ifstream listFile(kScenes / "scenelist.json");
  const json list = json::parse(listFile, nullptr, false);
  ASSERT_TRUE(list.is_object() && list.contains("scenes")) << "scenes/scenelist.json";
  const std::vector<std::string> scenes = list["scenes"].get<std::vector<std::string>>();

  // The chain and the frames it may take.
  std::vector<std::string> chain;
  long long frames = 0;
  bool quits = false;
  for (std::string level = "MenuP"; !quits;) {
    ASSERT_LT(chain.size(), scenes.size())
        << "the goals go round in a circle: " << fmt::format("{}", fmt::join(chain, " -> "));
    chain.push_back(level);
    const fs::path goalFile = fs::path(EVA_FIXTURES) / "levels" / (level + ".json");
    if (fs::exists(goalFile)) {
      std::string problem;
      const auto goal = LevelGoal::Read(goalFile, problem);
      ASSERT_TRUE(goal) << problem;
      frames += goal->frames + 1;
      if (goal->scene)
        level = *goal->scene;
      else
        quits = true;
    } else {
      frames += kFramesWithoutGoal;
      const auto at = std::find(scenes.begin(), scenes.end(), level);
      ASSERT_TRUE(at != scenes.end() && at + 1 != scenes.end())
          << level << " has no goal file and no scene after it in the scene list";
      level = *(at + 1);
    }
  }

  const fs::path prefs = fs::path(testing::TempDir()) / "whole-game.sqlite";
  fs::remove(prefs);
  eva::test::EvaProcess eva({"run", kScenes.string(), "--bots", (kScenes / "bots").string(),
                             "--frames", std::to_string(frames), "--log-format", "jsonl", "--audio",
                             "none", "--prefs", prefs.string()});
  const EvaResult r = eva.Finish(std::chrono::seconds(300));
  fs::remove(prefs);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The levels the run loaded, a level reloaded by its own flow counted once.
  static const std::regex kLoaded(R"re(Loaded scene "(.*)" \(build index \d+\))re");
  std::vector<std::string> loaded;
  bool quit = false;
  long long lastFrame = 0;
  std::vector<std::string> errors;
  for (const json& line : r.log) {
    const std::string text = line.value("text", "");
    lastFrame = std::max(lastFrame, line.value("frame", 0LL));
    std::smatch m;
    if (std::regex_match(text, m, kLoaded) && (loaded.empty() || loaded.back() != m[1]))
      loaded.push_back(m[1]);
    quit = quit || text == "Quit requested";
    if (line.value("level", "") == "error")
      errors.push_back(fmt::format("frame {}: {}", line.value("frame", 0LL), text));
  }
  EXPECT_EQ(loaded, chain) << "the run loaded " << fmt::format("{}", fmt::join(loaded, " -> "))
                           << "\nthe chain is    " << fmt::format("{}", fmt::join(chain, " -> "));
  EXPECT_TRUE(quit) << "the game did not quit within " << frames << " frames (it ended at frame "
                    << lastFrame << " in \"" << (loaded.empty() ? "" : loaded.back()) << "\")";
  EXPECT_TRUE(errors.empty()) << "the run logged errors:\n  "
                              << fmt::format("{}", fmt::join(errors, "\n  "));

  // The scenes' files decoded ahead on a worker or each in its own load: the same game.
  fs::remove(prefs);
  eva::test::EvaProcess alone({"run", kScenes.string(), "--bots", (kScenes / "bots").string(),
                               "--frames", std::to_string(frames), "--log-format", "jsonl",
                               "--audio", "none", "--prefs", prefs.string(), "--no-preload"});
  const EvaResult without = alone.Finish(std::chrono::seconds(300));
  fs::remove(prefs);
  EXPECT_EQ(without.exitCode, 0);
  EXPECT_TRUE(without.err == r.err) << "the run without the preloader logged otherwise";
}

}  // namespace
