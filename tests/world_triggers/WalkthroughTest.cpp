// End to end: a capsule tagged "Player", walked by the input timeline through the capsule's own
// move, passes an ActiveOnTag volume and stops at a wall behind it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

#include <fmt/core.h>

#include "host/physics/CharacterController.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva {
namespace {

TEST(Walkthrough, PlayerWalkedByTheTimelineOpensTheDoorWhileInsideTheVolume) {
  test::HostContext host;
  host.UseServices();
  host.UseSceneFolder("world_triggers/walk_by_input");
  host.PlayTimeline("world_triggers/walk_by_input/walk.json");
  host.Start();
  Engine& engine = host.engine;
  World& w = engine.GetWorld();
  SceneObject& player = *w.FindById("player");
  SceneObject& door = *w.FindById("door");

  // Frame by frame: when the door opened and closed, and where the player was then.
  std::int64_t opened = -1, closed = -1;
  float openedAt = 0.0f, closedAt = 0.0f;
  bool grounded = true;
  for (int frame = 1; frame <= 400; ++frame) {
    engine.Step(1.0 / 72.0);
    if (frame > 5) grounded = grounded && player.Require<CharacterController>().IsGrounded();
    if (door.ActiveSelf() && opened < 0) {
      opened = frame;
      openedAt = player.Position().z;
    }
    if (!door.ActiveSelf() && opened >= 0 && closed < 0) {
      closed = frame;
      closedAt = player.Position().z;
    }
  }
  EXPECT_EQ(engine.Log().ErrorCount(), 0u);
  EXPECT_TRUE(grounded);
  ASSERT_GT(opened, 0);
  ASSERT_GT(closed, opened);
  // The capsule (radius 0.3) meets the volume (z from -1 to 1) at z = -1.3 and leaves it at
  // z = 1.3. The physics step that sees it cross runs in the frame after the move that crossed,
  // and the position here is read after that frame's move too: past the line by at most three
  // frames of walking at 2 m/s (a frame without a physics step in between).
  const float frameWalk = 2.0f / 72.0f;
  EXPECT_GT(openedAt, -1.3f);
  EXPECT_LE(openedAt, -1.3f + 3.0f * frameWalk);
  EXPECT_GT(closedAt, 1.3f);
  EXPECT_LE(closedAt, 1.3f + 3.0f * frameWalk);
  // The wall at z = 3 (0.1 thick) stops the capsule short of it, skin included.
  EXPECT_NEAR(player.Position().z, 3.0f - 0.1f - 0.3f, 0.12f);
  EXPECT_NEAR(player.Position().x, 0.0f, 1e-3f);
}

// The same chain through the eva executable, with the player carried by ConstantMotion: the
// door goes on and off in the very frames the geometry gives (see the fixture's README).
TEST(Walkthrough, ThroughTheCommandLine) {
  // After frame n's frame hooks the capsule (radius 0.3) is at z = -5 + 2 n / 72; a physics step
  // in frame n sees where frame n - 1 left it. Steps of 0.02 s run in the frames where the clock
  // passes a multiple of 0.02 s.
  int on = -1, off = -1;
  const auto stepsBy = [](int n) { return static_cast<int>(std::floor(n / 72.0 / 0.02 + 1e-9)); };
  for (int n = 1; n < 300 && off < 0; ++n) {
    if (stepsBy(n) == stepsBy(n - 1)) continue;
    const double z = -5.0 + 2.0 * (n - 1) / 72.0;
    if (on < 0 && z + 0.3 > -1.0) on = n;
    if (on > 0 && z - 0.3 > 1.0) off = n;
  }
  ASSERT_EQ(on, 136) << "the README names these frames";
  ASSERT_EQ(off, 228);
  const std::string dir = std::string(EVA_FIXTURES) + "/world_triggers/walkthrough";
  const std::string dumps = fmt::format("{},{},{},{}", on - 1, on, off - 1, off);
  const test::EvaResult r = test::RunEva({"run", dir, "--input", dir + "/timeline.json", "--dump",
                                          dumps, "--prefs", ":memory:", "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<bool> doorOpen;
  while (std::getline(lines, line)) {
    const auto snapshot = nlohmann::json::parse(line);
    for (const auto& o : snapshot["objects"])
      if (o["path"] == "/Door") doorOpen.push_back(o["activeSelf"].get<bool>());
  }
  EXPECT_EQ(doorOpen, (std::vector<bool>{false, true, true, false}));
  EXPECT_NE(r.err.find("Run ended after 300 frames"), std::string::npos);
}

}  // namespace
}  // namespace eva
