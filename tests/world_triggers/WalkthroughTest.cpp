// End to end: a capsule tagged "Player", walked by the input timeline through the capsule's own
// move, passes an ActiveOnTag volume and stops at a wall behind it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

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
  // The capsule (radius 0.3) meets the volume (z from -1 to 1) at about z = -1.3 and leaves it
  // at about z = 1.3; trigger reactions come with the physics step after the move.
  EXPECT_NEAR(openedAt, -1.3f, 0.15f);
  EXPECT_NEAR(closedAt, 1.3f, 0.15f);
  // The wall at z = 3 (0.1 thick) stops the capsule short of it, skin included.
  EXPECT_NEAR(player.Position().z, 3.0f - 0.1f - 0.3f, 0.12f);
  EXPECT_NEAR(player.Position().x, 0.0f, 1e-3f);
}

// The same chain through the eva executable, with the player carried by ConstantMotion.
TEST(Walkthrough, ThroughTheCommandLine) {
  const std::string dir = std::string(EVA_FIXTURES) + "/world_triggers/walkthrough";
  const test::EvaResult r = test::RunEva({"run", dir, "--input", dir + "/timeline.json", "--dump",
                                          "100,180,260", "--prefs", ":memory:", "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<bool> doorOpen;
  while (std::getline(lines, line)) {
    const auto snapshot = nlohmann::json::parse(line);
    for (const auto& o : snapshot["objects"])
      if (o["path"] == "/Door") doorOpen.push_back(o["activeSelf"].get<bool>());
  }
  EXPECT_EQ(doorOpen, (std::vector<bool>{false, true, false}));
  EXPECT_NE(r.err.find("Run ended after 300 frames"), std::string::npos);
}

}  // namespace
}  // namespace eva
