// Ray casts land on the surface of convex shapes: rays and the teleport's arc onto a box, a
// sphere and a capsule, at several angles, hit within 1e-4 m of the analytic point.
#include <cmath>
#include <vector>

#include "locomotion/TeleportCast.h"
#include "physics/PhysicsTest.h"

namespace eva::test {
namespace {

constexpr float kExact = 1e-4f;

class RayPrecisionTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // A box floor (top at y = 0), a sphere of radius 1 at (10, 3, 0), an upright capsule of
    // radius 0.5 and height 3 at (-10, 2, 0) (its caps' centres at y = 1 and y = 3) and a box
    // turned 30 degrees about y at (0, 1, 10).
    Load(R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0],
       "components": [{"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
      {"name": "Ball", "position": [10, 3, 0],
       "components": [{"kind": "SphereCollider", "fields": {"radius": 1}}]},
      {"name": "Pill", "position": [-10, 2, 0],
       "components": [{"kind": "CapsuleCollider", "fields": {"radius": 0.5, "height": 3}}]},
      {"name": "Crate", "position": [0, 1, 10], "rotation": [0, 30, 0],
       "components": [{"kind": "BoxCollider", "fields": {"size": [2, 2, 2]}}]}]})");
  }

  // Where the ray from `o` along unit `d` first meets the sphere of centre c and radius r.
  static Vec3 SphereHit(const Vec3& o, const Vec3& d, const Vec3& c, float r) {
    const Vec3 oc = o - c;
    const float b = glm::dot(oc, d);
    const float t = -b - std::sqrt(b * b - (glm::dot(oc, oc) - r * r));
    return o + d * t;
  }

  void ExpectHit(const Vec3& o, const Vec3& d, const char* name, const Vec3& expected) {
    RaycastHit hit;
    ASSERT_TRUE(physics->Raycast(o, d, 50.0f, hit)) << name;
    EXPECT_EQ(hit.collider->GetObject().Name(), name);
    EXPECT_NEAR(hit.point.x, expected.x, kExact) << name << " from " << o.x << "," << o.y;
    EXPECT_NEAR(hit.point.y, expected.y, kExact) << name << " from " << o.x << "," << o.y;
    EXPECT_NEAR(hit.point.z, expected.z, kExact) << name << " from " << o.x << "," << o.y;
    EXPECT_NEAR(hit.distance, glm::length(expected - o), kExact) << name;
  }
};

TEST_F(RayPrecisionTest, RaysLandOnBoxesSpheresAndCapsulesAtEveryAngle) {
  for (const float pitch : {90.0f, 60.0f, 30.0f, 10.0f, 3.0f}) {
    const float a = glm::radians(pitch);
    const Vec3 d(std::cos(a) * 0.6f, -std::sin(a), std::cos(a) * 0.8f);
    // The floor's top face: y = 0.
    const Vec3 o(1.0f, 1.5f, -3.0f);
    ExpectHit(o, d, "Floor", o + d * (o.y / -d.y));
    // The sphere, aimed at its centre and 0.5 to the side of it.
    const Vec3 c(10, 3, 0);
    const Vec3 down(std::cos(a), -std::sin(a), 0.0f);
    for (const float side : {0.0f, 0.5f}) {
      const Vec3 from = c - down * 5.0f + Vec3(0, 0, side);
      ExpectHit(from, down, "Ball", SphereHit(from, down, c, 1.0f));
    }
    // The capsule: its upper cap from above, its side at mid height.
    const Vec3 cap(-10, 3, 0);
    const Vec3 onto(-std::cos(a), -std::sin(a), 0.0f);
    if (pitch >= 30.0f) {
      const Vec3 from = cap - onto * 5.0f;
      ExpectHit(from, onto, "Pill", SphereHit(from, onto, cap, 0.5f));
    }
    const Vec3 side(-std::cos(a), 0.0f, std::sin(a));
    const Vec3 from = Vec3(-10, 2, 0) - side * 5.0f;
    ExpectHit(from, side, "Pill", Vec3(-10, 2, 0) - side * 0.5f);
  }
  // The turned crate's face towards -z after turning: its normal is (-sin 30, 0, -cos 30).
  const Vec3 n(-0.5f, 0.0f, -std::sqrt(3.0f) * 0.5f);
  const Vec3 face = Vec3(0, 1, 10) + n * 1.0f;
  for (const float yaw : {0.0f, 20.0f, -40.0f}) {
    const float a = glm::radians(yaw);
    const Vec3 d = glm::normalize(Vec3(std::sin(a), -0.2f, std::cos(a)));
    const Vec3 target = face + Vec3(0.3f, 0.2f, 0.0f) - n * (glm::dot(Vec3(0.3f, 0.2f, 0), n));
    const Vec3 o = target - d * 4.0f;
    ExpectHit(o, d, "Crate", target);
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_F(RayPrecisionTest, TheArcLandsOnTheFloorWithTheHandPitchedUp) {
  // The teleport's arc, cast from a hand 1.2 m up at several pitches: its last point is the
  // floor, where the segment that hit crosses y = 0.
  for (const float pitch : {-30.0f, 0.0f, 30.0f, 45.0f}) {
    const float a = glm::radians(pitch);
    const Vec3 start(0.0f, 1.2f, -8.0f);
    const Vec3 forward(0.0f, std::sin(a), std::cos(a));
    std::vector<Vec3> points;
    RaycastHit hit;
    ASSERT_TRUE(CastArc(*physics, start, forward, ArcSettings{}, points, hit)) << pitch;
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(hit.collider->GetObject().Name(), "Floor");
    ASSERT_GT(points[points.size() - 2].y, 0.0f) << "the segment that hit starts above it";
    EXPECT_NEAR(hit.point.y, 0.0f, kExact) << "pitch " << pitch;
    EXPECT_NEAR(points.back().y, 0.0f, kExact) << "pitch " << pitch;
  }
}

}  // namespace
}  // namespace eva::test
