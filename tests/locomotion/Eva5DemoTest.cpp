// "Eva5", the turning bridge, played headless by the eva binary with its bot
// (scenes/bots/Eva5.json), the desktop's stand-in keys: the left mouse button held aims the right
// hand's arc and let go teleports under the fade over the first gap, the right arrow snap-turns,
// W (the grip) walks onto the turntable, which turns while the player's feet are on it and stops
// when they leave; the bridge it swung round leads to the glowing block, whose trigger loads
// "Eva6".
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

TEST(Eva5Demo, TheBotTeleportsTurnsSwingsTheBridgeAndWalksIntoTheNextLevel) {
  TempDir dir;
  const EvaResult r = RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva5",
                              "--input", std::string(EVA_SOURCE_DIR) + "/scenes/bots/Eva5.json",
                              "--frames", "800", "--dump", "29,30,59,89,240,440,520,600,800",
                              "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Seen {
    std::string scene;
    json player, turntable;
  };
  std::map<int, Seen> frames;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    Seen& s = frames[snap["frame"].get<int>()];
    s.scene = snap["scene"];
    for (const json& o : snap["objects"]) {
      if (o["path"] == "/Level/Player") s.player = o;
      if (o["path"] == "/Level/Turntable") s.turntable = o;
    }
  }
  ASSERT_EQ(frames.size(), 9u) << r.out;
  const auto pos = [&](int f) {
    const json& p = frames[f].player["position"];
    return Vec3(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
  };
  const auto yaw = [&](int f) { return frames[f].player["eulerAngles"][1].get<float>(); };
  const auto bridge = [&](int f) { return frames[f].turntable["eulerAngles"][1].get<float>(); };

  // Aiming from frame 10 to 29 moves nothing; the release in frame 30 puts the body on the arc's
  // landing point on the island, over the gap, at once (under the fade), raised by the capsule's
  // height.
  EXPECT_LT(glm::distance(pos(29), Vec3(0, 0.98f, -7)), 1e-4f);
  EXPECT_GT(pos(30).z, -0.5f);
  EXPECT_GT(pos(30).y, 1.7f);
  // The snap turn of frame 60 has run its 0.2 s; the body has fallen back onto the island.
  EXPECT_NEAR(yaw(59), 0.0f, 1e-3f);
  EXPECT_NEAR(yaw(89), 45.0f, 1e-3f);
  EXPECT_NEAR(pos(89).y, 0.98f, 0.01f);
  // Standing still on the turntable (W let go at frame 235), the feet keep it turning at
  // 20 degrees a second; once they have left it the bridge keeps its pose, pointing east.
  EXPECT_EQ(pos(440), pos(240));
  EXPECT_NEAR(bridge(440) - bridge(240), 200.0f * 20.0f / 72.0f, 1e-2f);
  EXPECT_EQ(bridge(600), bridge(520));
  EXPECT_NEAR(bridge(600), 90.0f, 2.0f);
  // Walking east over the bridge it reaches the far platform's block and the next level.
  EXPECT_NEAR(pos(600).y, 0.98f, 0.01f);
  EXPECT_EQ(frames[600].scene, "Eva5");
  EXPECT_EQ(frames[800].scene, "Eva6");
  EXPECT_NE(r.err.find("Loaded scene \"Eva6\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace eva::test
