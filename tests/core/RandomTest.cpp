// The engine's random numbers: a seed gives one sequence, and each distribution stays inside its
// range and reaches all of it.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/Random.h"

namespace eva::test {
namespace {

std::vector<std::uint32_t> First(std::uint64_t seed, int n) {
  Random r(seed);
  std::vector<std::uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(r.Next());
  return v;
}

TEST(Random, ASeedGivesOneSequence) {
  EXPECT_EQ(First(1, 64), First(1, 64));
  EXPECT_NE(First(1, 64), First(2, 64));
  Random r(5);
  r.Next();
  r.Seed(1);
  EXPECT_EQ(r.Next(), First(1, 1)[0]);  // re-seeding starts the sequence over
}

TEST(Random, DistributionsStayInTheirRangesAndReachAllOfThem) {
  Random r(7);
  std::set<int> ints;
  float lo = 1.0f, hi = 0.0f;
  for (int i = 0; i < 4000; ++i) {
    const int n = r.Range(-2, 3);
    EXPECT_TRUE(n >= -2 && n < 3) << n;
    ints.insert(n);
    const float f = r.Range(0.25f, 0.75f);
    EXPECT_TRUE(f >= 0.25f && f <= 0.75f) << f;
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    const Vec3 p = r.InsideUnitSphere();
    EXPECT_LE(glm::dot(p, p), 1.0f);
  }
  EXPECT_EQ(ints, (std::set<int>{-2, -1, 0, 1, 2}));
  EXPECT_LT(lo, 0.26f);
  EXPECT_GT(hi, 0.74f);
  // Empty and reversed ranges give their lower end.
  EXPECT_EQ(r.Range(4, 4), 4);
  EXPECT_EQ(r.Range(4, 1), 4);
  EXPECT_EQ(r.Range(2.0f, 2.0f), 2.0f);
  EXPECT_EQ(r.Range(2.0f, 1.0f), 2.0f);
}

}  // namespace
}  // namespace eva::test
