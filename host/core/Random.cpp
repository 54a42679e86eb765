#include "host/core/Random.h"

namespace eva {

namespace {
constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kIncrement = 1442695040888963407ULL;  // odd: one stream for all games
}  // namespace

void Random::Seed(std::uint64_t seed) {
  m_state = 0;
  Next();
  m_state += seed;
  Next();
}

std::uint32_t Random::Next() {
  // PCG-XSH-RR: a 64-bit linear congruential step, output permuted by a shift and a rotation.
  const std::uint64_t old = m_state;
  m_state = old * kMultiplier + kIncrement;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
  const auto rot = static_cast<std::uint32_t>(old >> 59U);
  return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
}

float Random::Value() {
  return static_cast<float>(static_cast<double>(Next()) / 4294967295.0);
}

float Random::Range(float min, float max) {
  if (!(max > min)) return min;
  return static_cast<float>(min + (static_cast<double>(max) - min) * Value());
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // Rejection keeps every value equally likely for any width.
  const std::uint64_t width = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  const std::uint64_t limit = (std::uint64_t{1} << 32U) - ((std::uint64_t{1} << 32U) % width);
  std::uint64_t r = Next();
  while (r >= limit) r = Next();
  return static_cast<int>(min + static_cast<std::int64_t>(r % width));
}

Vec3 Random::InsideUnitSphere() {
  for (;;) {
    const Vec3 p(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

}  // namespace eva
