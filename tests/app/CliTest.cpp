// The eva command line, run as a real process on the fixtures.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include <fmt/core.h>

#include "support/EvaProcess.h"

namespace eva::test {
namespace {

const std::string kCli = std::string(EVA_FIXTURES) + "/cli";
const std::string kTimeline = std::string(EVA_FIXTURES) + "/cli/timeline.json";

// The log is read from stderr. The checks look for parts of it, so the frame and time stamps in
// front of each message do not matter here.
TEST(Cli, RunLogsTheSceneAndEndsAfterTheFrames) {
  const EvaResult r = RunEva({"run", kCli, "--frames", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("info    Loaded scene \"Start\" (build index 0)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Run ended after 3 frames"), std::string::npos);
}

// No --frames is given, so the quit in the timeline has to end the run, and the log must put that
// at 5 frames. The snapshots arrive on stdout, one JSON object per line, which keeps them apart
// from the log.
TEST(Cli, TimelineDrivesBindingsAndQuitsAndDumpsShowIt) {
  const EvaResult r = RunEva({"run", kCli, "--input", kTimeline, "--dump", "1,3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Run ended after 5 frames"), std::string::npos) << r.err;
  std::istringstream lines(r.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  const auto a = nlohmann::json::parse(first), b = nlohmann::json::parse(second);
  EXPECT_EQ(a["frame"], 1);
  EXPECT_EQ(a["timeScale"], 1.0);
  EXPECT_EQ(b["frame"], 3);
  // /Menu is inactive in frame 1 and active in frame 3, so the binding took effect in between.
  // Checking the later frame alone would also pass for an object that was active from the start.
  // Objects are picked by index, so these lines depend on the order in which the dump lists them.
  EXPECT_EQ(a["objects"][0]["path"], "/Menu");
  EXPECT_EQ(a["objects"][0]["activeSelf"], false);
  EXPECT_EQ(b["objects"][0]["activeSelf"], true);
  EXPECT_EQ(b["objects"][1]["position"], nlohmann::json::parse("[0.0, 1.0, 0.0]"));
}

// --until-scene ends the run after the frame that loads that scene: the fixture chain loads a
// level a frame; a scene not in the list is a usage error.
TEST(Cli, UntilSceneEndsTheRunWhenTheSceneIsLoaded) {
  const std::string chain = std::string(EVA_FIXTURES) + "/level_flow/chain";
  const std::string prefs = ::testing::TempDir() + "/until-scene.sqlite";
  // The 50 frames are only an upper bound: if the scene never loaded, the run would still finish,
  // and the check for 2 frames below would fail.
  const EvaResult r = RunEva({"run", chain, "--start", "Controls", "--frames", "50", "--audio",
                              "none", "--prefs", prefs, "--until-scene", "Eva1_1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One search text spans two log lines, which proves that nothing is logged between the load and
  // the end of the run. It includes the second line's stamp, so a change to the log's layout or to
  // the frame time breaks this check.
  EXPECT_NE(r.err.find("Loaded scene \"Eva1_1\" (build index 3)\n[     2     0.028] info    Run "
                       "ended after 2 frames"),
            std::string::npos)
      << r.err;
  const EvaResult bad = RunEva({"run", chain, "--until-scene", "Eva99"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--until-scene: no scene \"Eva99\""), std::string::npos) << bad.err;
}

// The timeline's binding activates /Menu: --log-activity names it; without the flag nothing.
TEST(Cli, LogActivityNamesWhatTheRunActivates) {
  const EvaResult on = RunEva({"run", kCli, "--input", kTimeline, "--log-activity"});
  EXPECT_EQ(on.exitCode, 0) << on.err;
  EXPECT_NE(on.err.find("info    activated \"/Menu\"\n"), std::string::npos) << on.err;
  // The same run without the flag. The bare word is searched for, so no other message in this run
  // may contain "activated".
  const EvaResult off = RunEva({"run", kCli, "--input", kTimeline});
  EXPECT_EQ(off.err.find("activated"), std::string::npos) << off.err;
}

// Stdout and stderr are compared whole between two separate processes. Anything that differs from
// run to run, such as wall-clock time, a memory address or an unseeded random number, would fail
// this test if it reached a snapshot or a log line.
TEST(Cli, SameInputsGiveTheSameOutput) {
  const std::vector<std::string> args = {"run", kCli, "--input", kTimeline, "--dump", "1,2,3,4,5"};
  const EvaResult a = RunEva(args), b = RunEva(args);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
}

TEST(Cli, JsonlLogLinesCarryFrameTimeLevelAndText) {
  const EvaResult r = RunEva({"run", kCli, "--frames", "2", "--log-format", "jsonl"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.err);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // The parser throws on text that is not JSON, so a single plain line on stderr fails the test
    // as well.
    const auto j = nlohmann::json::parse(line);
    EXPECT_TRUE(j.contains("frame") && j.contains("time") && j.contains("level") &&
                j.contains("text"))
        << line;
    ++count;
  }
  // This counts log lines, not frames: one for the scene's load and one for the end of the run.
  // That it equals the value of --frames is a coincidence.
  EXPECT_EQ(count, 2);
}

// One command line that must be refused. The name becomes part of the test's name, so it has to be
// unique within the table and made of letters and digits.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* err;  // part of stderr
};

class CliExit : public ::testing::TestWithParam<ExitCase> {};

// Every case in the table expects status 2, so the status alone cannot tell one refusal from
// another; the text from stderr shows that the run stopped for the intended reason.
TEST_P(CliExit, ReportsAndExits) {
  const ExitCase& c = GetParam();
  const EvaResult r = RunEva(c.args);
  EXPECT_EQ(r.exitCode, c.code) << r.err;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

// Many of the number cases use forms that the C library's lenient conversions accept, such as
// "0x10", "+1" or a leading space, and the options must refuse them. The twenty nines exceed what
// 64 bits can hold, about 1.8e19 unsigned. A start of "+1" is taken as a scene name and not as
// index 1, hence its different message.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExit,
    ::testing::Values(
        ExitCase{"CheckFindsTheBadScene",
                 {"check", kCli},
                 2,
                 "Next.json: /objects/0/components/0/kind: unknown component kind \"Nope\""},
        ExitCase{"StartSceneInvalid",
                 {"run", kCli, "--start", "Next", "--frames", "1"},
                 2,
                 "cannot load scene \"Next\""},
        ExitCase{"StartSceneUnknown",
                 {"run", kCli, "--start", "Elsewhere"},
                 2,
                 "no scene \"Elsewhere\""},
        ExitCase{"BadTimeline",
                 {"run", kCli, "--input", std::string(EVA_FIXTURES) + "/cli/bad_timeline.json"},
                 2,
                 "bad_timeline.json: /events/0/key: unknown key \"Esc\""},
        ExitCase{"BadDumpList", {"run", kCli, "--dump", "1,x"}, 2, "--dump expects frame numbers"},
        ExitCase{"DumpTrailingComma", {"run", kCli, "--dump", "1,"}, 2, "got \"1,\""},
        ExitCase{"DumpLeadingSpace", {"run", kCli, "--dump", " 1"}, 2, "got \" 1\""},
        ExitCase{"DumpSign", {"run", kCli, "--dump", "+1"}, 2, "got \"+1\""},
        ExitCase{"DumpBackwardRange", {"run", kCli, "--dump", "5-2"}, 2, "got \"5-2\""},
        ExitCase{"DumpPastTheLastFrame",
                 {"run", kCli, "--frames", "3", "--dump", "0-300"},
                 2,
                 "--dump: frame 300 is past the end of the run (--frames 3)"},
        ExitCase{"FramesExponent",
                 {"run", kCli, "--frames", "1e23"},
                 2,
                 "--frames expects a whole number of frames (0 or more), got \"1e23\""},
        ExitCase{"FramesHex", {"run", kCli, "--frames", "0x10"}, 2, "got \"0x10\""},
        ExitCase{"FramesBeyondRange",
                 {"run", kCli, "--frames", "99999999999999999999"},
                 2,
                 "--frames expects a whole number"},
        ExitCase{"SeedHex", {"run", kCli, "--seed", "0x10"}, 2, "--seed expects a whole number"},
        ExitCase{"FpsHex", {"run", kCli, "--fps", "0x10"}, 2, "--fps expects a number"},
        ExitCase{"FpsZero", {"run", kCli, "--fps", "0"}, 2, "got \"0\""},
        ExitCase{"StartEmpty",
                 {"run", kCli, "--start", ""},
                 2,
                 "--start expects a scene name or build index, got \"\""},
        ExitCase{"StartIndexWithSign", {"run", kCli, "--start", "+1"}, 2, "no scene \"+1\""},
        ExitCase{"UnknownOption", {"run", kCli, "--fast"}, 2, "--fast"},
        ExitCase{"NoSceneList", {"run", "/nonexistent"}, 2, "cannot open the scene list"},
        ExitCase{"NoSubcommand", {}, 2, "subcommand"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, DumpTakesRangesAndAll) {
  // Returns the frame numbers in the order they were printed, without sorting, so the comparisons
  // below check the order too.
  const auto frames = [](const std::string& out) {
    std::vector<int> f;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      f.push_back(nlohmann::json::parse(line)["frame"].get<int>());
    return f;
  };
  // The list is out of order and overlaps itself: frames 1 and 2 are each named twice. The output
  // must still be ascending with each frame once.
  const EvaResult ranges = RunEva({"run", kCli, "--frames", "6", "--dump", "4-5,0,1-2,2,1-1"});
  ASSERT_EQ(ranges.exitCode, 0) << ranges.err;
  EXPECT_EQ(frames(ranges.out), (std::vector<int>{0, 1, 2, 4, 5}));
  // Two frames give three snapshots, because frame 0, the state before the first frame runs, is
  // dumped too.
  const EvaResult all = RunEva({"run", kCli, "--frames", "2", "--dump", "all"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(frames(all.out), (std::vector<int>{0, 1, 2}));
}

// Snapshots that cannot be written are lost: the run stops and says so.
TEST(Cli, AFailedWriteOfStdoutIsAnErrorExit) {
  // Only the first command has a placeholder; the formatter ignores the unused argument for the
  // other two. fmt::runtime is needed because the format string is not known at compile time.
  for (const char* command : {"run {} --frames 3 --dump all", "kinds --json", "schema"}) {
    SCOPED_TRACE(command);
    // On Linux, every write to /dev/full fails as if the disk were full. The redirection needs a
    // shell, so this goes through std::system and not RunEva.
    const std::string line = std::string(EVA_BINARY) + " " +
                             fmt::format(fmt::runtime(command), kCli) + " > /dev/full 2>/dev/null";
    const int status = std::system(line.c_str());
    // std::system returns a wait status, not an exit code, and WEXITSTATUS means something only
    // after a normal exit. The expected 3 keeps a failed write apart from the 2 of a usage error.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
}

TEST(Cli, CheckPassesGoodFilesAndKindsAndSchemaPrint) {
  // A single file is checked, because the whole folder also holds the scene that
  // CheckFindsTheBadScene expects to be refused.
  EXPECT_EQ(RunEva({"check", std::string(EVA_FIXTURES) + "/cli/Start.json"}).exitCode, 0);
  const EvaResult kinds = RunEva({"kinds", "--json"});
  EXPECT_EQ(kinds.exitCode, 0);
  const auto list = nlohmann::json::parse(kinds.out);
  ASSERT_TRUE(list.is_array());
  // A reference names the class it takes (the rig's modules keep the rig, a VRMovementOculus).
  std::map<std::string, std::string> refs;  // "Kind.field" -> type
  for (const auto& k : list)
    for (const auto& f : k["fields"])
      if (f["type"].get<std::string>().starts_with("ref:"))
        refs[k["kind"].get<std::string>() + "." + f["name"].get<std::string>()] = f["type"];
  // Looking up a missing key in the map yields an empty string, so a renamed or removed field
  // fails here as a wrong type.
  EXPECT_EQ(refs["VROculusRotate.refSystem"], "ref:VRMovementOculus");
  EXPECT_EQ(refs["VROculusTeleport.refSystem"], "ref:VRMovementOculus");
  // No field may fall back to the generic type, which would not tell which class the reference
  // takes.
  for (const auto& [field, type] : refs) EXPECT_NE(type, "ref:component") << field;
  const EvaResult schema = RunEva({"schema"});
  EXPECT_EQ(schema.exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(schema.out)["title"], "eva scene");
}

}  // namespace
}  // namespace eva::test
