// Failure in the game's first levels (scenes/) is never a dead end: a fall into a pit reloads the
// level by its own loader, and the pool's whirlpool of "Eva2" loads the last progress save.
#include <fmt/core.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

struct Hazard {
  const char* scene;
  Vec3 inside;    // a place inside the hazard's volume
  Vec3 start;     // where the level puts the player
  bool progress;  // recovered by the progress loader (else by the level's own loader)
};

TEST(Recovery, AFallOrTheWhirlpoolStartsTheLevelAgain) {
  const Hazard hazards[] = {
      {"Controls", {0, -3, 25.8f}, {0, 0.98f, 0}, false},  // the pit before the leap
      {"Eva1_1", {0, -6, 19}, {0, 0.98f, -20}, false},     // the pit under the bridge
      {"Eva2", {6, 0.98f, -1}, {0, 0.98f, -5}, true},      // the whirlpool in the pool
  };
  for (const Hazard& h : hazards) {
    SCOPED_TRACE(h.scene);
    HostContext game({});
    game.StartDemo(h.scene);
    game.StepFrames(30);
    const std::string loaded = fmt::format("Loaded scene \"{}\"", h.scene);
    const std::size_t loads = game.engine.Log().CountContaining(LogLevel::Info, loaded);
    game.Find("/Level/Player")->SetPosition(h.inside);
    game.StepFrames(3);
    EXPECT_EQ(game.engine.ActiveSceneName(), h.scene);
    EXPECT_EQ(game.engine.Log().CountContaining(LogLevel::Info, loaded), loads + 1);
    EXPECT_EQ(game.Count("Game loaded!"), h.progress ? 1u : 0u);
    // Back where the level starts, one or two frames into it: the walker of "Eva1_1" has gone
    // (0.15 + 0.3) / 72 m, and the capsule has settled on the floor.
    EXPECT_LT(glm::length(game.Find("/Level/Player")->Position() - h.start), 0.01f);
    EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  }
}

}  // namespace
}  // namespace eva::test
