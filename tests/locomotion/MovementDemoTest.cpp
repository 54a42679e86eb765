// The demo's movement-module levels, each played headless by the eva binary with an input
// timeline (tests/fixtures/locomotion/<level>-playthrough.json) of the simulated Rift's buttons
// and hand poses, as the desktop's stand-in keys would press them: each reaches its glowing
// block and loads the next level long before the level's own 35 s countdown would.
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

struct Played {
  EvaResult result;
  std::map<int, std::string> scene;
  std::map<int, Vec3> player;
};

Played Play(const std::string& level, const std::string& timeline, int frames,
            const std::string& dump) {
  TempDir dir;
  Played p;
  p.result =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", level, "--input",
              FixturePath("locomotion/" + timeline).string(), "--frames", std::to_string(frames),
              "--dump", dump, "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  std::istringstream out(p.result.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    const int f = snap["frame"].get<int>();
    p.scene[f] = snap["scene"];
    for (const json& o : snap["objects"])
      if (o["path"] == "/Level/Player") {
        const json& q = o["position"];
        p.player[f] = Vec3(q[0].get<float>(), q[1].get<float>(), q[2].get<float>());
      }
  }
  return p;
}

// The blink corridor: three aimed blinks of 4.5 m along the corridor, each landing raised by the
// capsule's height and falling back, bring the body into the block at its end.
TEST(MovementDemo, Eva6BlinksDownTheCorridor) {
  const Played p = Play("Eva6", "eva6-playthrough.json", 450, "20,60,200,340,450");
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  EXPECT_NEAR(p.player.at(20).z, -7.0f, 1e-4f);
  // The hand rests 0.2 ahead of the body: each hop lands 4.5 + 0.2 farther.
  EXPECT_NEAR(p.player.at(60).z, -2.3f, 1e-3f);
  EXPECT_NEAR(p.player.at(200).z, 2.4f, 1e-3f);
  EXPECT_NEAR(p.player.at(340).z, 7.1f, 1e-3f);
  EXPECT_EQ(p.scene.at(340), "Eva6");
  EXPECT_EQ(p.scene.at(450), "Eva7");
  EXPECT_NE(p.result.err.find("Loaded scene \"Eva7\""), std::string::npos) << p.result.err;
}

}  // namespace
}  // namespace eva::test
