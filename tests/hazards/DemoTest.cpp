// The demo through the eva binary: in "Eva3" the red enemy walks the navigation mesh from behind
// a screen wall after the player's capsule, and the spike trap beside the path cycles every
// second.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

TEST(HazardsDemo, InEva3TheEnemyChasesThePlayerAroundTheScreenAndTheSpikesCycle) {
  TempDir dir;
  // Every sixth frame: snapshots are slow to write in a debug build.
  std::string frames = "1";
  for (int f = 7; f <= 340; f += 6) frames += "," + std::to_string(f);
  const EvaResult r =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva3", "--frames", "340",
              "--dump", frames, "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<float> gaps;
  bool around = false;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    const int frame = snap["frame"];
    json chaser, player, spike;
    for (const json& o : snap["objects"]) {
      if (o["path"] == "/Level/Chaser") chaser = o;
      if (o["path"] == "/Level/Player") player = o;
      if (o["path"] == "/Level/Spike") spike = o;
    }
    ASSERT_FALSE(chaser.is_null() || player.is_null() || spike.is_null()) << line;
    // The enemy renews the destination with the capsule's position in every frame.
    const json& agent = chaser["components"][0]["agent"];
    ASSERT_EQ(agent["destination"], player["position"]) << "frame " << frame;
    ASSERT_TRUE(agent["onNavMesh"].get<bool>());
    const float x = chaser["position"][0], z = chaser["position"][2];
    // The screen runs from x = 2 to 8 at z = 5, between the two: the enemy goes around an end.
    ASSERT_FALSE(x > 2.0f && x < 8.0f && std::fabs(z - 5.0f) < 0.2f + 0.5f) << "frame " << frame;
    around = around || x < 2.0f || x > 8.0f;
    gaps.push_back(
        std::hypot(x - player["position"][0].get<float>(), z - player["position"][2].get<float>()));
    // Out for a second from the start-up frame, in for a second, and so on. Each half is due
    // in the first frame at or after its time, so each change may come up to a frame later than
    // the one before: frames just after a whole second are not checked.
    if ((frame - 1) % 72 >= 6) {
      EXPECT_EQ(spike["activeSelf"].get<bool>(), (frame - 1) / 72 % 2 == 0) << "frame " << frame;
    }
  }
  ASSERT_EQ(gaps.size(), 57u);
  EXPECT_TRUE(around);
  EXPECT_GT(gaps.front(), 14.0f);
  EXPECT_LT(gaps.back(), 2.0f);
}

}  // namespace
}  // namespace eva::test
