// Segment casts: Linecast between two points and LinecastPath along consecutive points, which
// the teleport's arc uses (one cast of up to 1,000 segments per frame).
#include <cmath>
#include <limits>
#include <vector>

#include "physics/PhysicsTest.h"

namespace eva::test {
namespace {

class LinecastTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    Load(R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0],
       "components": [{"kind": "BoxCollider", "fields": {"size": [20, 1, 20]}}]},
      {"name": "Post", "position": [0, 1, 5],
       "components": [{"kind": "BoxCollider", "fields": {"size": [1, 2, 1]}}]},
      {"name": "Mist", "position": [0, 1, 2],
       "components": [{"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [4, 2, 1]}}]}]})");
  }
  RaycastHit hit;
  std::size_t segment = 99;
};

TEST_F(LinecastTest, HitsTheClosestColliderBetweenTheTwoPoints) {
  ASSERT_TRUE(physics->Linecast(Vec3(0, 1, 0), Vec3(0, 1, 10), hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Post") << "the trigger is passed through";
  EXPECT_NEAR(hit.point.z, 4.5f, 1e-4f);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  ASSERT_TRUE(physics->Linecast(Vec3(0, 1, 0), Vec3(0, 1, 10), hit, QueryTriggers::Hit));
  EXPECT_EQ(hit.collider->GetObject().Name(), "Mist");
  EXPECT_FALSE(physics->Linecast(Vec3(0, 1, 0), Vec3(0, 1, 4.4f), hit)) << "ends short of it";
  EXPECT_FALSE(physics->Linecast(Vec3(0, 1, 0), Vec3(0, 1, 0), hit)) << "no segment";
  EXPECT_FALSE(physics->Linecast(Vec3(0, 1, 0), Vec3(0, std::nanf(""), 3), hit));
}

TEST_F(LinecastTest, APathStopsAtItsFirstHitAndNamesTheSegment) {
  // Up, across over the post, then down onto the floor: the floor is hit in segment 2, although
  // segment 3 would cross the post.
  const std::vector<Vec3> path{Vec3(0, 1, 0), Vec3(0, 3, 0), Vec3(0, 3, 8), Vec3(0, -1, 8),
                               Vec3(0, 1, 0)};
  ASSERT_TRUE(physics->LinecastPath(path.data(), path.size(), hit, segment));
  EXPECT_EQ(segment, 2u);
  EXPECT_EQ(hit.collider->GetObject().Name(), "Floor");
  EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
  EXPECT_NEAR(hit.distance, 3.0f, 1e-4f) << "measured along the segment that hit";
  // Repeated points are skipped; a point that is nowhere ends the path there.
  const std::vector<Vec3> stalls{Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(0, 1, 1), Vec3(0, 1, 10)};
  ASSERT_TRUE(physics->LinecastPath(stalls.data(), stalls.size(), hit, segment));
  EXPECT_EQ(segment, 2u);
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Vec3> lost{Vec3(0, 1, 0), Vec3(0, 1, 1), Vec3(0, inf, 2), Vec3(0, 1, 10)};
  EXPECT_FALSE(physics->LinecastPath(lost.data(), lost.size(), hit, segment));
  EXPECT_FALSE(physics->LinecastPath(path.data(), 1, hit, segment)) << "one point: no segment";
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test
