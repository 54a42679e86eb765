// The demo through the eva binary: in "Eva4" a turret fires a shot a second; the first shot
// passes the eye's trigger and the eye's hit reaction stops it turning; each shot is pushed no
// more once it enters the guard tagged "Pared" in front of the target wall, and is destroyed at
// the wall well before its 2 s lifetime ends. A player who stands in the line of fire is hit and
// the level reloads.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

TEST(LauncherDemo, Eva4sTurretStopsTheEyeAndItsShotsEndAtTheWall) {
  TempDir dir;
  const EvaResult r = RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva4",
                              "--frames", "360", "--log-activity", "--log-format", "jsonl",
                              "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<int> spawned, coasting, destroyed, eyeStopped;
  for (const nlohmann::json& line : r.log) {
    const std::string text = line["text"];
    const int frame = line["frame"];
    if (text == R"(activated "/TurretShot" (by SpawnerTorreta on "/Level/Turret", frame))")
      spawned.push_back(frame);
    if (text ==
        R"(disabled Bullet on "/TurretShot" (by BulletOff on "/TurretShot", trigger-enter))")
      coasting.push_back(frame);
    if (text == R"(destroyed "/TurretShot")") destroyed.push_back(frame);
    if (text ==
        R"(disabled ConstantMotion on "/Level/Eye" (by MuerteOjo on "/Level/Eye", trigger-enter))")
      eyeStopped.push_back(frame);
  }
  // One shot a second from the first frame past 1 s: frames 73, 146, 219, 292.
  EXPECT_EQ(spawned, (std::vector<int>{73, 146, 219, 292})) << r.err;
  ASSERT_EQ(eyeStopped.size(), 1u) << r.err;
  EXPECT_GT(eyeStopped[0], spawned[0]);
  EXPECT_LT(eyeStopped[0], spawned[1]) << "the first shot stops it";
  // The fourth shot is still on its way at the end of the run.
  ASSERT_EQ(coasting.size(), 3u) << r.err;
  ASSERT_EQ(destroyed.size(), 3u) << r.err;
  for (std::size_t i = 0; i < destroyed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(spawned[i], coasting[i]);
    EXPECT_LT(coasting[i], destroyed[i]);
    EXPECT_LT(destroyed[i], spawned[i] + 1 + 144) << "at the wall, not at the end of its lifetime";
  }
}

TEST(LauncherDemo, Eva4sTurretShotHitsAPlayerInItsLineAndTheLevelReloads) {
  TempDir dir;
  // Walk up to the line of fire and stand in it.
  const fs::path timeline = FixturePath("hazards/eva4-stand-in-line.json");
  const EvaResult r =
      RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva4", "--frames", "240",
              "--input", timeline.string(), "--log-activity", "--log-format", "jsonl", "--prefs",
              (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int hit = 0, reload = 0;
  for (const nlohmann::json& line : r.log) {
    const std::string text = line["text"];
    if (text ==
        R"(activated "/Restart" (by ActiveOnTagbullet on "/Level/Player/Hitbox", trigger-enter))")
      hit = line["frame"];
    if (text == R"(Loaded scene "Eva4" (build index 6))" && line["frame"] > 0)
      reload = line["frame"];
  }
  ASSERT_GT(hit, 0) << r.err;
  // The buzz first, the level's own loader a second later.
  EXPECT_EQ(reload, hit + 72) << r.err;
}

}  // namespace
}  // namespace eva::test
