// Transform conventions: Euler angles in degrees, world and local poses through a parent chain.
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

void ExpectVec(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

struct EulerCase {
  Vec3 euler;
  Vec3 forward;
};

class EulerAngles : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerAngles, RoundTripAndDirections) {
  const EulerCase& c = GetParam();
  const Quat q = QuatFromEuler(c.euler);
  ExpectVec(q * kForward, c.forward);
  const Vec3 back = EulerFromQuat(q);
  ExpectVec(QuatFromEuler(back) * kForward, c.forward);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(back[i], 0.0f);
    EXPECT_LT(back[i], 360.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EulerAngles,
                         ::testing::Values(EulerCase{{0, 0, 0}, {0, 0, 1}},
                                           EulerCase{{0, 90, 0}, {1, 0, 0}},
                                           EulerCase{{0, -90, 0}, {-1, 0, 0}},
                                           EulerCase{{90, 0, 0}, {0, -1, 0}},
                                           EulerCase{{0, 0, 45}, {0, 0, 1}},
                                           EulerCase{{30, 180, 0}, {0, -0.5f, -0.8660254f}}));

TEST(Transform, WorldAndLocalThroughAParentChain) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& parent = w.CreateObject("P");
  parent.SetPosition({10, 0, 0});
  parent.SetEulerAngles({0, 90, 0});
  parent.SetLocalScale({2, 2, 2});
  SceneObject& child = w.CreateObject("C", &parent);
  child.SetLocalPosition({0, 0, 1});
  ExpectVec(child.Position(), {12, 0, 0});  // scaled, then turned to +X
  ExpectVec(child.Forward(), {1, 0, 0});
  child.SetPosition({10, 4, 0});
  ExpectVec(child.LocalPosition(), {0, 2, 0});
  const std::uint64_t stamp = child.PoseStamp();
  parent.Translate({0, 0, 1});  // own axes: forward is +X
  ExpectVec(parent.Position(), {11, 0, 0});
  EXPECT_NE(child.PoseStamp(), stamp);  // a parent's move moves the child
  child.Rotate({0, 1, 0}, 90, Space::World);
  ExpectVec(child.Forward(), {0, 0, -1});
  ExpectVec(child.EulerAngles(), {0, 180, 0});
}

}  // namespace
}  // namespace eva::test
