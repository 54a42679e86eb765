// The demo through the eva binary: in "Eva1" a guide walks the navigation mesh after the player,
// and `eva run --dump` shows its destination and velocity.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

TEST(NavDemo, TheGuideOfEva1WalksAfterThePlayer) {
  TempDir dir;
  const EvaResult r =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva1", "--frames", "100",
              "--dump", "1,100", "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<float> gaps;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    json guide, player;
    for (const json& o : snap["objects"]) {
      if (o["path"] == "/Level/Guide") guide = o;
      if (o["path"] == "/Level/Player") player = o;
    }
    ASSERT_FALSE(guide.is_null()) << line;
    const json& agent = guide["components"][0]["agent"];
    EXPECT_EQ(agent["destination"], player["position"]);
    EXPECT_TRUE(agent["onNavMesh"].get<bool>());
    const float speed =
        std::hypot(agent["velocity"][0].get<float>(), agent["velocity"][2].get<float>());
    if (snap["frame"] == 100) {
      EXPECT_GT(speed, 2.5f);
    }
    gaps.push_back(
        std::hypot(guide["position"][0].get<float>() - player["position"][0].get<float>(),
                   guide["position"][2].get<float>() - player["position"][2].get<float>()));
  }
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_LT(gaps[1], gaps[0] - 0.5f);  // the player walks at 2 m/s, the guide at 3
}

}  // namespace
}  // namespace eva::test
