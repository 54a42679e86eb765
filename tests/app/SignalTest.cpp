// The log on a real pipe, read while the game runs, and the signals that end a run: what a
// supervising program sees of `eva run`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A game that saves in its first frame and then runs until it is stopped.
struct LoopGame {
  TempDir dir;
  LoopGame() {
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game/scenelist.json") << R"({"scenes": ["Loop"]})";
    std::ofstream(dir / "game/Loop.json")
        << R"({"objects": [{"name": "Saver", "components": [{"kind": "Savegame2"}]}]})";
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {
        "run", (dir / "game").string(), "--prefs", Prefs(), "--log-format", "jsonl", "--audio",
        "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string Prefs() const { return (dir / "prefs.sqlite").string(); }
};

// The snapshot of frame 1 is written after the log has written out frame 1's lines: a reader that
// has the snapshot finds "Game saved!" already in the pipe, while the game runs on.
TEST(LogPipe, AReaderSeesGameSavedInTheFrameItIsLogged) {
  LoopGame game;
  EvaProcess eva(game.Args({"--dump", "1"}));
  const auto snapshot = eva.WaitForOutputLine(std::chrono::seconds(30));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(json::parse(*snapshot)["frame"], 1);
  const EvaResult& sofar = eva.ReadAvailable();
  ASSERT_EQ(sofar.Count("Game saved!"), 1u) << sofar.err;
  for (const json& line : sofar.log)
    if (line["text"] == "Game saved!") {
      EXPECT_EQ(line["frame"], 1);
      EXPECT_EQ(line["kind"], "Savegame2");
      EXPECT_EQ(line["object"], "/Saver");
    }
  eva.Signal(SIGTERM);
  EXPECT_EQ(eva.Finish().exitCode, 128 + SIGTERM);
}

// Each stop signal, a second into the run: every line so far is kept, the run's end is logged,
// the preferences store is closed (its write-ahead log checkpointed and removed) and the exit
// status is 128 + the signal.
TEST(LogPipe, AStopSignalAfterASecondKeepsEveryLineAndExitsWith128PlusTheSignal) {
  for (const auto& [sig, name] :
       {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    LoopGame game;
    EvaProcess eva(game.Args());
    ASSERT_TRUE(eva.WaitForLine("Game saved!", std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    eva.Signal(sig);
    const EvaResult r = eva.Finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    const std::vector<std::string> texts = r.Texts();
    ASSERT_EQ(texts.size(), 4u) << r.err;
    EXPECT_EQ(texts[0], "Loaded scene \"Loop\" (build index 0)");
    EXPECT_EQ(texts[1], "Game saved!");
    EXPECT_EQ(texts[2], std::string(name) + " received: ending the run");
    EXPECT_TRUE(texts[3].starts_with("Run ended after ")) << texts[3];
    EXPECT_EQ(r.log.size(), r.errLines.size()) << r.err;  // nothing but whole jsonl lines
    EXPECT_FALSE(fs::exists(game.Prefs() + "-wal"));
  }
}

// A second stop signal does not wait for the run to end. Here the run is stuck writing
// snapshots to a reader that reads nothing (stdout's pipe is full), so the first signal's clean
// end cannot come; the second exits at once with 128 + the signal, the log's lines written.
TEST(LogPipe, ASecondStopSignalExitsAtOnce) {
  LoopGame game;
  EvaProcess eva(game.Args({"--dump", "all"}));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // stdout fills, nothing is read
  eva.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  eva.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const EvaResult r = eva.Finish(std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.Count("Game saved!"), 1u) << r.err;
  EXPECT_EQ(r.Count("SIGTERM received: ending the run"), 0u) << r.err;  // it never got there
}

}  // namespace
}  // namespace eva::test
