// The hazards of the demo's hazard levels (scenes/ "Eva3", "Eva4", "Eva10", "falling") send the
// player back: a player put into each one wakes the level's "caught" object, whose buzz plays
// for a second before it starts the level's own loader, and the level loads again from its
// authored state. The bots (scenes/bots/) show the way past them.
#include <fmt/core.h>

#include "host/audio/AudioSource.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

struct Hazard {
  const char* scene;
  int buildIndex;
  const char* what;
  Vec3 at;     // where the player's capsule is put, in the level's second frame
  int frames;  // the most frames the hazard may take to reach the player
};

void PrintTo(const Hazard& h, std::ostream* os) {
  *os << h.scene << ": " << h.what;
}

class LevelHazards : public testing::TestWithParam<Hazard> {};

TEST_P(LevelHazards, ThePlayerPutIntoItIsSentBackToTheLevelsStart) {
  const Hazard& h = GetParam();
  HostContext game;
  game.StartDemo(h.scene);
  game.StepFrames(1);
  SceneObject* player = game.Find("/Level/Player");
  ASSERT_NE(player, nullptr);
  const Vec3 start = player->Position();
  player->SetPosition(h.at);
  const std::string loaded =
      fmt::format("Loaded scene \"{}\" (build index {})", h.scene, h.buildIndex);
  SceneObject* caught = game.Find("/Restart");
  ASSERT_NE(caught, nullptr);
  int frames = 0;
  while (!caught->ActiveSelf() && frames < h.frames) {
    game.StepFrames(1);
    ++frames;
  }
  ASSERT_TRUE(caught->ActiveSelf()) << h.what << "\n" << game.LogText();
  // The buzz starts with it; the reload comes in the first frame at or past a second later.
  EXPECT_TRUE(caught->Find<AudioSource>()->IsPlaying());
  game.StepFrames(71);
  EXPECT_EQ(game.Count(loaded), 1u) << "not before a second";
  game.StepFrames(1);
  EXPECT_EQ(game.Count(loaded), 2u) << h.what << "\n" << game.LogText();
  EXPECT_EQ(game.engine.ActiveSceneName(), h.scene);
  player = game.Find("/Level/Player");
  ASSERT_NE(player, nullptr);
  // Back where it started; the capsule's first frames on the floor settle it by a few
  // micrometres, which frame of the new scene this is decides.
  EXPECT_LT(glm::distance(player->Position(), start), 1e-4f) << h.what;
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Demo, LevelHazards,
    testing::Values(Hazard{"Eva3", 5, "the spikes, out from the start", {-5, 0.98f, -3}, 4},
                    Hazard{"Eva3", 5, "the hunter", {0, 0.98f, 5.6f}, 4},
                    Hazard{"Eva4", 6, "the laser, low at the start", {0, 0.98f, 4}, 4},
                    Hazard{"Eva4", 6, "the drone before the door", {0, 0.98f, 7.5f}, 4},
                    Hazard{"Eva10", 13, "a triton", {-0.5f, 0.98f, -3.7f}, 4},
                    Hazard{"Eva10", 13, "the chasm", {0, 0.98f, 3}, 144},
                    Hazard{"falling", 14, "a ghost of the shaft", {-1.25f, 20, -1.25f}, 4},
                    Hazard{"falling", 14, "the first piston, low at the start", {0, 0.98f, 11}, 4}),
    [](const testing::TestParamInfo<Hazard>& info) {
      return fmt::format("{}_{}", info.param.scene, info.index);
    });

// In "Eva4" the door's target is behind a shield plate tagged "Pared" that turns round it: at the
// start the plate is in front, and a shot that meets it is switched off before the target, with
// a spark. The desktop's F pulls the index trigger that the gun fires at.
TEST(LevelHazardsEva4, TheShieldStopsAShotAtTheDoorsTarget) {
  HostContext game;
  game.StartDemo("Eva4");
  game.StepFrames(1);
  game.Find("/Level/Player")->SetPosition({3, 0.98f, 6});
  game.StepFrames(1);
  game.Tap(Key::F);
  game.StepFrames(1);
  SceneObject* shot = game.Find("/PlayerShot");
  ASSERT_NE(shot, nullptr) << game.LogText();
  for (int i = 0; i < 72 && shot->ActiveSelf(); ++i) game.StepFrames(1);
  EXPECT_FALSE(shot->ActiveSelf());
  EXPECT_LT(shot->Position().z, 11.0f) << "stopped at the plate, before the target";
  EXPECT_TRUE(game.Find("/Level/Clank")->ActiveSelf());
  EXPECT_FALSE(game.Find("/Level/DoorOpener")->ActiveSelf());
  game.StepFrames(200);
  EXPECT_TRUE(game.Find("/Level/Door")->ActiveSelf());
  EXPECT_FALSE(game.Find("/Level/Clank")->ActiveSelf()) << "the spark goes out after 2 s";
  EXPECT_EQ(game.Errors(), 0u) << game.LogText();
}

}  // namespace
}  // namespace eva::test
