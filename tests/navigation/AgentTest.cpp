// Agents on the navigation mesh: walking to destinations that move, around walls, off the mesh,
// and what disabling and moving the object do.

#include "NavTestContext.h"

namespace eva::test {
namespace {

TEST_F(NavTest, ChaserReachesATargetThatMovesBehindTheWall) {
  Load("wall.json");
  SceneObject& target = Obj("target");
  SceneObject& walker = Obj("walker");
  // The target walks along the far side of the wall, then stops.
  for (int f = 0; f < 72 * 3; ++f) {
    target.SetPosition(Vec3(-3.0f + 6.0f * static_cast<float>(f) / (72 * 3), 0.0f, 5.0f));
    Frames(1);
  }
  Seconds(6);
  EXPECT_LT(Flat(walker.Position(), target.Position()), 0.3f);
  EXPECT_NEAR(walker.Position().y, 0.0f, 0.15f);
  const auto& s = nav->GetStats();
  std::printf("plans %lld adjusts %lld polys %d\n", s.fullPlans, s.adjusts, s.polygons);
}

}  // namespace
}  // namespace eva::test
