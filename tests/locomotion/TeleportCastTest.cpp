// The teleport's aim on real Bullet ray casts and the real navigation mesh: the ballistic arc's
// steps and its point limit, and the four ways a hit is judged a place to land.
#include <cmath>
#include <string>
#include <vector>

#include "host/physics/Collider.h"
#include "locomotion/TeleportCast.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

class TeleportCast : public HostTest {
 protected:
  void SetUp() override {
    UseServices();
    LoadFixture("locomotion/teleport_room.json");
    StepFrames(1);
  }
  bool Arc(const Vec3& start, const Vec3& forward, ArcSettings s = {}) {
    return CastArc(*physics, start, forward, s, points, hit);
  }
  std::vector<Vec3> points;
  RaycastHit hit;
};

TEST_F(TeleportCast, AnArcThatNeverHitsStopsAtItsPointLimit) {
  // Out over the edge of the floor: nothing below.
  EXPECT_FALSE(Arc(Vec3(19, 1, 0), Vec3(1, 0, 0)));
  ASSERT_EQ(points.size(), 1001u);
  // Each step moves by the velocity, which gravity then bends: 10 / 25 along the hand, and
  // -9.81 / 625 more downward per step.
  const Vec3 v0(0.4f, 0.0f, 0.0f), g(0.0f, -9.81f / 625.0f, 0.0f);
  EXPECT_EQ(points[0], Vec3(19, 1, 0));
  EXPECT_NEAR(glm::distance(points[1], Vec3(19, 1, 0) + v0), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::distance(points[2], Vec3(19, 1, 0) + v0 + (v0 + g)), 0.0f, 1e-5f);
  EXPECT_NEAR(points[1000].x, 19.0f + 0.4f * 1000.0f, 0.01f);
  EXPECT_NEAR(points[1000].y, 1.0f - 9.81f / 625.0f * (1000.0f * 999.0f / 2.0f), 1.0f);

  // Again, with the capacity kept: the second cast gives the same points.
  const std::vector<Vec3> first = points;
  EXPECT_FALSE(Arc(Vec3(19, 1, 0), Vec3(1, 0, 0)));
  EXPECT_EQ(points, first);
}

TEST_F(TeleportCast, TheArcsStepsLeaveNoGapAThinSheetCouldSlipThrough) {
  // A 1 cm sheet, 2 m below the start: each step's ray is exactly as long as the step.
  ASSERT_TRUE(Arc(Vec3(0, 2, -21), Vec3(0, 0, -1)));
  EXPECT_EQ(hit.collider->GetObject().Id(), "sheet");
  EXPECT_EQ(points.back(), hit.point);
  EXPECT_NEAR(hit.point.y, 0.01f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
  // Every point before the hit is above the sheet; the hit lies on the last step's segment.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) EXPECT_GT(points[i].y, 0.01f) << i;
  const std::size_t steps = points.size() - 1;
  EXPECT_NEAR(points.back().z, -21.0f - 0.4f * static_cast<float>(steps), 0.4f);
}

TEST_F(TeleportCast, ArcSettingsShapeTheCurveAndBadOnesCastNothing) {
  // No gravity: a straight arc up that leaves the room.
  EXPECT_FALSE(Arc(Vec3(0, 1, 0), Vec3(0, 1, 0), {10, 0, 25}));
  EXPECT_EQ(points.size(), 1001u);
  EXPECT_NEAR(points.back().y, 1.0f + 400.0f, 0.05f);
  // Stronger launch, coarser steps, lighter gravity: it reaches the wall 10 m off.
  ASSERT_TRUE(Arc(Vec3(0, 1, 0), Vec3(0, 0, 1), {20, 0.5f, 10}));
  EXPECT_EQ(hit.collider->GetObject().Id(), "wall");
  // A resolution of 0 gives no finite step: the start alone, no hit, no error.
  EXPECT_FALSE(Arc(Vec3(0, 1, 0), Vec3(0, 0, 1), {10, 1, 0}));
  EXPECT_EQ(points, std::vector<Vec3>{Vec3(0, 1, 0)});
  // No launch speed: it drops straight down onto the floor.
  ASSERT_TRUE(Arc(Vec3(0, 1, 0), Vec3(0, 0, 1), {0, 1, 25}));
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TeleportCast, EachModeJudgesTheHitItsOwnWay) {
  struct Case {
    const char* what;
    Vec3 from;
    TeleportType mode;
    const char* tag;
    bool valid;
  };
  const Vec3 kFloor(0, 3, 3), kPad(6, 3, 0), kCrate(-6, 3, 0), kWallTop(0, 5, 10);
  const Case cases[] = {
      {"any collider: the floor", kFloor, TeleportType::AnyCollider, "", true},
      {"any collider: the crate", kCrate, TeleportType::AnyCollider, "", true},
      {"tag: the pad", kPad, TeleportType::Tag, "TelePad", true},
      {"tagged point: the pad", kPad, TeleportType::TaggedPoint, "TelePad", true},
      {"tag: the floor is untagged", kFloor, TeleportType::Tag, "TelePad", false},
      {"tag: case matters", kPad, TeleportType::Tag, "telepad", false},
      {"tag: part of the tag is not the tag", kPad, TeleportType::Tag, "Tele", false},
      {"tag unset accepts nothing", kPad, TeleportType::TaggedPoint, "", false},
      {"tag unset, untagged floor", kFloor, TeleportType::Tag, "", false},
      {"nav mesh: the walkable floor", kFloor, TeleportType::NavMesh, "", true},
      {"nav mesh: the pad's top is walkable", kPad, TeleportType::NavMesh, "", true},
      {"nav mesh: a Not Walkable crate", kCrate, TeleportType::NavMesh, "", false},
      {"nav mesh: the top of a thin wall", kWallTop, TeleportType::NavMesh, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(physics->Raycast(c.from, Vec3(0, -1, 0), 10.0f, hit));
    EXPECT_EQ(IsValidTarget(engine, c.mode, hit, c.tag), c.valid);
  }
  // The wall's face, 1.5 m above the floor: no walkable mesh within 1 m of it.
  ASSERT_TRUE(physics->Raycast(Vec3(0, 1.6f, 0), Vec3(0, 0, 1), 20.0f, hit));
  EXPECT_EQ(hit.collider->GetObject().Id(), "wall");
  EXPECT_FALSE(IsValidTarget(engine, TeleportType::NavMesh, hit, ""));
  EXPECT_TRUE(IsValidTarget(engine, TeleportType::Tag, hit, "Pared"));
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(TeleportCast, RandomPointGivesTheMeshPointOrTheZeroVector) {
  Vec3 result(5.0f);
  ASSERT_TRUE(RandomPoint(engine, Vec3(2, 0, 2), 0.01f, result));
  EXPECT_NEAR(result.x, 2.0f, 0.011f);
  EXPECT_NEAR(result.z, 2.0f, 0.011f);
  // On the mesh, which Recast lays a little above the floor (0.14 m here).
  EXPECT_GE(result.y, 0.0f);
  EXPECT_LT(result.y, 0.2f);
  EXPECT_FALSE(RandomPoint(engine, Vec3(2, 5, 2), 0.01f, result));
  EXPECT_EQ(result, Vec3(0.0f));
}

TEST_F(TeleportCast, TriggerVolumesDoNotStopTheArc) {
  // The mist is a trigger between the hand and the floor.
  ASSERT_TRUE(Arc(Vec3(0, 1.5f, -5), Vec3(0, -0.6f, -0.8f)));
  EXPECT_EQ(hit.collider->GetObject().Id(), "floor");
}

}  // namespace
}  // namespace eva::test
