// The demo through the eva binary: in "Eva3" the red hunter walks the navigation mesh from behind
// a screen wall after the player's capsule, and two spike fields beside the path cycle every
// second, out of step. A player who stands still is caught, and a second later the level reloads
// itself; a
// player who stands behind a spike field lets the hunter walk into the spikes, which switch it
// off and open the gate a second later.
#include <cmath>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

std::map<std::string, json> ByPath(const json& snap) {
  std::map<std::string, json> objects;
  for (const json& o : snap["objects"]) objects[o["path"]] = o;
  return objects;
}

TEST(HazardsDemo, InEva3TheHunterComesAroundTheScreenCatchesAStillPlayerAndTheLevelReloads) {
  TempDir dir;
  // Every sixth frame: snapshots are slow to write in a debug build.
  std::string frames = "1";
  for (int f = 7; f <= 600; f += 6) frames += "," + std::to_string(f);
  const EvaResult r =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva3", "--frames", "600",
              "--dump", frames, "--log-format", "jsonl", "--log-activity", "--prefs",
              (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<int> loads;
  int caught = 0;
  for (const json& line : r.log) {
    if (line["text"] == R"(Loaded scene "Eva3" (build index 5))") loads.push_back(line["frame"]);
    if (line["text"] ==
            R"(activated "/Restart" (by ActiveOnTagMuerte on "/Level/Player", trigger-enter))" &&
        caught == 0)
      caught = line["frame"];
  }
  // The hunter's catch: the player's switch wakes the buzz, whose timed activator starts the
  // level's own loader in the first frame at or past a second later: 72 frames at 72 a second.
  ASSERT_GT(caught, 360) << r.err;
  ASSERT_EQ(loads.size(), 2u) << r.err;
  EXPECT_EQ(loads[1], caught + 72) << r.err;
  std::vector<float> gaps;
  bool around = false;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    const int frame = snap["frame"];
    if (frame > caught) break;
    auto objects = ByPath(snap);
    const json& chaser = objects["/Level/Chaser"];
    const json& player = objects["/Level/Player"];
    ASSERT_FALSE(chaser.is_null() || player.is_null()) << line;
    // The hunter renews the destination with the capsule's position in every frame.
    const json& agent = chaser["components"][0]["agent"];
    ASSERT_EQ(agent["destination"], player["position"]) << "frame " << frame;
    ASSERT_TRUE(agent["onNavMesh"].get<bool>());
    const float x = chaser["position"][0], z = chaser["position"][2];
    // The screen runs from x = -3 to 3 at z = 3, between the two: the hunter goes around an end.
    ASSERT_FALSE(std::fabs(x) < 3.0f && std::fabs(z - 3.0f) < 0.2f + 0.4f) << "frame " << frame;
    around = around || std::fabs(x) > 3.0f;
    gaps.push_back(
        std::hypot(x - player["position"][0].get<float>(), z - player["position"][2].get<float>()));
    // The left field is out for a second from the start-up frame, in for a second, and so on;
    // the right field the other way round. Each half is due in the first frame at or after its
    // time, so each change may come up to a frame later than the one before: frames just after
    // a whole second are not checked.
    if ((frame - 1) % 72 >= 8) {
      const bool out = (frame - 1) / 72 % 2 == 0;
      EXPECT_EQ(objects["/Level/Spike"]["activeSelf"].get<bool>(), out) << "frame " << frame;
      EXPECT_EQ(objects["/Level/Spike2"]["activeSelf"].get<bool>(), !out) << "frame " << frame;
    }
    EXPECT_TRUE(objects["/Level/Gate"]["activeSelf"].get<bool>()) << "closed while it lives";
  }
  ASSERT_GT(gaps.size(), 60u);
  EXPECT_TRUE(around);
  EXPECT_GT(gaps.front(), 14.0f);
  // Its trigger sphere (0.6) meets the player's capsule (0.3) in the frame of the catch.
  EXPECT_LT(gaps.back(), 1.2f);
}

TEST(HazardsDemo, InEva3TheSpikesSwitchTheHunterOffAndTheGateOpens) {
  TempDir dir;
  const EvaResult r = RunEva(
      {"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva3", "--frames", "420",
       "--input", std::string(EVA_SOURCE_DIR) + "/scenes/bots/Eva3.json", "--log-activity",
       "--log-format", "jsonl", "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int hunterOff = 0, gateOff = 0;
  for (const json& line : r.log) {
    const std::string text = line["text"];
    if (text.rfind(R"(deactivated "/Level/Chaser" (by DeactiveOnTagMuerte)", 0) == 0)
      hunterOff = line["frame"];
    if (text.rfind(R"(deactivated "/Level/Gate" (by DcObject1secLOOP)", 0) == 0 && gateOff == 0)
      gateOff = line["frame"];
    if (line["frame"] > 0) {
      EXPECT_NE(text, R"(Loaded scene "Eva3" (build index 5))") << "frame " << line["frame"];
    }
  }
  ASSERT_GT(hunterOff, 0) << r.err;
  // The gate keeper comes on with the hunter's end; its hold on the gate begins a second later.
  EXPECT_GE(gateOff, hunterOff + 72) << r.err;
  EXPECT_LE(gateOff, hunterOff + 74) << r.err;
}

}  // namespace
}  // namespace eva::test
