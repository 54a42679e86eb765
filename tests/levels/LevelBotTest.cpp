// Plays each level's bot and checks the level's goal (docs/levels.md, "Bots"): one test per goal
// file tests/fixtures/levels/<Scene>.json, each running `eva run scenes --start <Scene> --input
// scenes/bots/<Scene>.json` headless and checking that the goal scene was loaded within the
// goal's frames (or that the game quit), that the run logged no error, and the goal's checks
// against the level's snapshots at their frames.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/LevelGoals.h"

namespace fs = std::filesystem;
using eva::test::EvaResult;
using eva::test::LevelGoal;
using nlohmann::json;

namespace {

// Turns a level's goal into the arguments of one `eva` run, then judges the run by what it
// printed. The goal gives the frame budget, the optional scene to stop at and the frames to dump.
// The run's log yields scene loads, the quit and errors, while its standard output yields
// snapshots that are kept by frame for the checks. Broken preconditions and a non-zero exit stop
// the test at once; later mismatches are collected, so one run reports them all.
const fs::path kScenes = fs::path(EVA_SOURCE_DIR) / "scenes";

// The object at `path` in a snapshot, or null.
const json* FindObject(const json& snapshot, const std::string& path) {
  // The result points into `snapshot`, so it is valid only while that value lives unchanged. A
  // snapshot without an object array counts as having no objects, and the first object with the
  // path wins.
  const auto objects = snapshot.find("objects");
  if (objects == snapshot.end() || !objects->is_array()) return nullptr;
  for (const json& o : *objects)
    if (o.value("path", "") == path) return &o;
  return nullptr;
}

// The last lines of a run's log, for a failure message.
std::string Tail(const EvaResult& r, std::size_t n = 8) {
  std::string out;
  // The sizes are unsigned, so subtracting first would wrap for a short log: with n = 8, 20 lines
  // start at 12, but 5 lines must start at 0.
  const std::size_t from = r.errLines.size() > n ? r.errLines.size() - n : 0;
  for (std::size_t i = from; i < r.errLines.size(); ++i) out += "\n    " + r.errLines[i];
  return out;
}

// The parameter is the level's name. The goal file, the bot, the preferences file and `--start`
// are all derived from it, so the names must match exactly.
class LevelBot : public testing::TestWithParam<std::string> {};

TEST_P(LevelBot, ReachesItsGoal) {
  const std::string level = GetParam();
  std::string problem;
  const std::optional<LevelGoal> goal =
      LevelGoal::Read(fs::path(EVA_FIXTURES) / "levels" / (level + ".json"), problem);
  ASSERT_TRUE(goal) << level << ": " << problem;
  const fs::path bot = kScenes / "bots" / (level + ".json");
  ASSERT_TRUE(fs::is_regular_file(bot)) << level << ": no bot " << bot.string();
  {
    std::ifstream in(bot);
    // With exceptions off, bad JSON comes back as a discarded value, so the assertion below can
    // name the file.
    const json timeline = json::parse(in, nullptr, false);
    ASSERT_FALSE(timeline.is_discarded()) << level << ": " << bot.string() << " is not JSON";
    // The goal "the game quit" would be met by the bot's own quit event.
    for (const json& e : timeline.value("events", json::array()))
      ASSERT_FALSE(e.contains("quit"))
          << level << ": the bot " << bot.string() << " has a quit event at frame "
          << e.value("frame", 0) << ": a bot plays the level, the game ends the run";
  }

  const fs::path prefs = fs::path(testing::TempDir()) / ("levelbot-" + level + ".sqlite");
  // Progress left by an interrupted earlier run would change how the level plays, so each run
  // starts without a preferences file.
  fs::remove(prefs);
  std::vector<std::string> args = {
      "run",          kScenes.string(), "--start",  level,
      "--input",      bot.string(),     "--frames", std::to_string(goal->frames),
      "--log-format", "jsonl",          "--audio",  "none",
      "--prefs",      prefs.string()};
  if (goal->scene) args.insert(args.end(), {"--until-scene", *goal->scene});
  // The set sorts the frames and drops duplicates: checks at 120, 60 and 120 ask for "60,120".
  std::set<long long> dumpFrames;
  for (const json& c : goal->checks) dumpFrames.insert(c["frame"].get<long long>());
  if (!dumpFrames.empty()) {
    std::string list;
    for (const long long f : dumpFrames) list += (list.empty() ? "" : ",") + std::to_string(f);
    args.insert(args.end(), {"--dump", list});
  }
  const EvaResult r = eva::test::RunEva(args);
  // Removed before the exit code is asserted, because a failed ASSERT leaves the test and would
  // skip the cleanup.
  fs::remove(prefs);
  ASSERT_EQ(r.exitCode, 0) << level << ": eva exited with " << r.exitCode << Tail(r);

  // The scenes the run loaded, the frame it ended and what it quit.
  static const std::regex kLoaded(R"re(Loaded scene "(.*)" \(build index \d+\))re");
  std::vector<std::pair<std::string, long long>> loads;
  std::optional<long long> quitAt;
  long long lastFrame = 0;
  std::vector<std::string> errors;
  for (const json& line : r.log) {
    const std::string text = line.value("text", "");
    const long long frame = line.value("frame", 0LL);
    // Lines without a frame read as 0, so the maximum keeps them from pulling the end frame back.
    lastFrame = std::max(lastFrame, frame);
    std::smatch m;
    // The whole text must match, so a message that merely quotes such a line is not counted. The
    // captured name is copied, since `text` ends with this iteration.
    if (std::regex_match(text, m, kLoaded)) loads.emplace_back(m[1], frame);
    if (text == "Quit requested" && !quitAt) quitAt = frame;
    if (line.value("level", "") == "error")
      errors.push_back(fmt::format("frame {}: {}{}", frame,
                                   line.contains("object") ? line.value("kind", "") + " on " +
                                                                 line.value("object", "") + ": "
                                                           : "",
                                   text));
  }
  std::string loaded;
  for (const auto& [name, frame] : loads) loaded += fmt::format(" {}@{}", name, frame);

  if (goal->scene) {
    // The first load is the start level itself and is skipped, so a goal naming the same scene
    // needs a real reload. The empty case is guarded because stepping past the end of an empty
    // vector is undefined.
    const auto reached = std::find_if(loads.begin() + (loads.empty() ? 0 : 1), loads.end(),
                                      [&](const auto& l) { return l.first == *goal->scene; });
    EXPECT_TRUE(reached != loads.end() && reached->second <= goal->frames)
        << level << ": goal: scene \"" << *goal->scene << "\" was not loaded within "
        << goal->frames << " frames; the run loaded" << loaded << " and ended at frame "
        << lastFrame << Tail(r);
  } else {
    EXPECT_TRUE(quitAt && *quitAt <= goal->frames)
        << level << ": goal: the game did not quit within " << goal->frames
        << " frames; the run loaded" << loaded << " and ended at frame " << lastFrame << Tail(r);
  }
  std::string errorList;
  // At most five errors are printed, while the message above them gives the full count.
  for (std::size_t i = 0; i < errors.size() && i < 5; ++i) errorList += "\n    " + errors[i];
  EXPECT_TRUE(errors.empty()) << level << ": the bot's run logged " << errors.size()
                              << " error line(s):" << errorList;

  std::map<long long, json> snapshots;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    json s = json::parse(line, nullptr, false);
    // Output lines that are not JSON objects are passed over, discarded parses included.
    if (!s.is_object()) continue;
    // Read before the move below, which empties `s`.
    const long long frame = s.value("frame", -1LL);
    snapshots[frame] = std::move(s);
  }
  for (std::size_t i = 0; i < goal->checks.size(); ++i) {
    const json& check = goal->checks[i];
    const long long frame = check["frame"].get<long long>();
    const std::string path = check["path"].get<std::string>();
    const std::string name = fmt::format("{}: check {} (frame {}, {})", level, i, frame, path);
    const auto snapshot = snapshots.find(frame);
    // A run can end before a check's frame, for example when the goal comes early; that fails this
    // check and the others still run.
    if (snapshot == snapshots.end()) {
      ADD_FAILURE() << name << ": no snapshot of that frame: the run ended at frame " << lastFrame
                    << " (it loaded" << loaded << ")";
      continue;
    }
    const std::string scene = snapshot->second.value("scene", "");
    const json* object = FindObject(snapshot->second, path);
    // Expected absence is settled before the null test below, which would otherwise report it as a
    // failure.
    if (check.contains("exists") && !check["exists"].get<bool>()) {
      EXPECT_EQ(object, nullptr) << name << ": the object exists in \"" << scene
                                 << "\", expected none";
      continue;
    }
    if (object == nullptr) {
      ADD_FAILURE() << name << ": no such object in \"" << scene << "\"";
      continue;
    }
    // An empty string means the object matches the check.
    if (const std::string mismatch = eva::test::CheckObject(check, *object); !mismatch.empty())
      ADD_FAILURE() << name << ": " << mismatch;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelBot, testing::ValuesIn(eva::test::LevelGoalNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "A-1" becomes "A_1". Names must stay unique after this replacement.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
