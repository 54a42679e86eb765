// The demo's VR level, "Eva5", played headless by the eva binary with an input timeline
// (tests/fixtures/locomotion/eva5-playthrough.json) of the desktop's stand-in keys: the left mouse
// button held aims the right hand's arc and let go teleports under the fade, the right arrow
// snap-turns, W (the grip) walks into the glowing block, whose trigger loads "Eva6".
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

TEST(Eva5Demo, TheTimelineTeleportsTurnsAndWalksIntoTheNextLevel) {
  TempDir dir;
  const EvaResult r =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva5", "--input",
              FixturePath("locomotion/eva5-playthrough.json").string(), "--frames", "320", "--dump",
              "29,30,59,89,320", "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Seen {
    std::string scene;
    json player;
  };
  std::map<int, Seen> frames;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    Seen& s = frames[snap["frame"].get<int>()];
    s.scene = snap["scene"];
    for (const json& o : snap["objects"])
      if (o["path"] == "/Level/Player") s.player = o;
  }
  ASSERT_EQ(frames.size(), 5u) << r.out;
  const auto pos = [&](int f) {
    const json& p = frames[f].player["position"];
    return Vec3(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
  };
  const auto yaw = [&](int f) { return frames[f].player["eulerAngles"][1].get<float>(); };

  // Aiming from frame 10 to 29 moves nothing; the release in frame 30 puts the body on the arc's
  // landing point, over 5 m ahead, at once (under the fade), raised by the capsule's height.
  EXPECT_LT(glm::distance(pos(29), Vec3(0, 0.98f, -7)), 1e-4f);
  EXPECT_GT(pos(30).z, -2.0f);
  EXPECT_GT(pos(30).y, 1.7f);
  // The snap turn of frame 60 has run its 0.2 s; the body has fallen back onto the floor.
  EXPECT_NEAR(yaw(59), 0.0f, 1e-3f);
  EXPECT_NEAR(yaw(89), 45.0f, 1e-3f);
  EXPECT_NEAR(pos(89).y, 0.98f, 0.01f);
  // Walking where it looks (45 degrees), it reaches the trigger: the next level is loaded long
  // before the level's own 35 s countdown would have opened the way.
  EXPECT_EQ(frames[320].scene, "Eva6");
  EXPECT_NE(r.err.find("Loaded scene \"Eva6\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace eva::test
