// `eva run --stats FILE`: one line of frame timings per frame, every phase in each, the phases
// adding up to the frame's total; a scene switch's work in its frame's "load" phase.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "host/core/FrameTimings.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using json = nlohmann::ordered_json;

const std::string kScenes = std::string(EVA_FIXTURES) + "/stats";

std::vector<json> ReadLines(const fs::path& file) {
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(Stats, EachFrameIsOneLineWithEveryPhaseAddingUpToItsTotal) {
  TempDir dir;
  const fs::path file = dir / "stats.jsonl";
  const EvaResult r = RunEva({"run", kScenes, "--input", kScenes + "/timeline.json", "--frames",
                              "40", "--fps", "90", "--stats", file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<json> lines = ReadLines(file);
  // Frame 0 is the first scene's load, then one line per frame.
  ASSERT_EQ(lines.size(), 41u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].dump());
    const json& l = lines[i];
    EXPECT_EQ(l["frame"], static_cast<int>(i));
    const json& phases = l["phasesNs"];
    ASSERT_EQ(phases.size(), kFramePhaseCount);
    std::int64_t sum = 0;
    std::size_t at = 0;
    for (const auto& [name, ns] : phases.items()) {
      EXPECT_EQ(name, kFramePhaseNames[at++]);  // in frame order
      EXPECT_GE(ns.get<std::int64_t>(), 0);
      sum += ns.get<std::int64_t>();
    }
    EXPECT_LE(sum, l["totalNs"].get<std::int64_t>());
    EXPECT_GT(l["totalNs"].get<std::int64_t>(), 0);
    for (const char* count : {"objects", "bodies", "drawCalls", "voices"})
      EXPECT_TRUE(l[count].is_number_unsigned()) << count;
  }
  // The load of the first scene is all load; the engine ran every phase in the frames after it.
  EXPECT_EQ(lines[0]["phasesNs"]["load"], lines[0]["totalNs"]);
  EXPECT_EQ(lines[0]["scene"], "Start");
  EXPECT_EQ(lines[0]["bodies"], 1);
  // Escape in frame 3 activates the object that loads "Eva1" at the end of that frame: the
  // frame's line names the scene it ended in, and the switch took its "load" phase.
  EXPECT_EQ(lines[2]["scene"], "Start");
  EXPECT_EQ(lines[3]["scene"], "Eva1");
  EXPECT_GT(lines[3]["phasesNs"]["load"].get<std::int64_t>(),
            lines[4]["phasesNs"]["load"].get<std::int64_t>());
  EXPECT_EQ(lines[4]["bodies"], 0);
}

// `play` writes the same lines, in a window or, without a display, paced headless.
TEST(Stats, PlayWritesThemToo) {
  TempDir dir;
  const fs::path file = dir / "stats.jsonl";
  const EvaResult r = RunEva({"play", kScenes, "--frames", "10", "--fps", "90", "--audio", "none",
                              "--size", "64x48", "--stats", file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<json> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.back()["frame"], 10);
  EXPECT_EQ(lines.back()["phasesNs"].size(), kFramePhaseCount);
}

TEST(Stats, ATargetThatIsNoFileToWriteIsAUsageError) {
  TempDir dir;
  const EvaResult r = RunEva({"run", kScenes, "--frames", "1", "--stats", dir.Path().string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("eva: --stats: \"" + dir.Path().string() + "\" is a folder"),
            std::string::npos)
      << r.err;
  const EvaResult missing =
      RunEva({"run", kScenes, "--frames", "1", "--stats", (dir / "no/such/file").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("eva: --stats: cannot write"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace eva::test
