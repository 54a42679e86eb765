#pragma once
// The game's random numbers: one generator per engine, seeded by EngineOptions::randomSeed
// (`eva run --seed N`), so a run repeats number for number. The generator (PCG32) and the
// distributions are the engine's own: the standard library's distributions differ between
// implementations, and a seed must give the same game everywhere.

#include <cstdint>

#include "host/core/Math.h"

namespace eva {

class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed);

  // 32 random bits.
  std::uint32_t Next();
  // Uniform in [0, 1], both ends included.
  float Value();
  // Uniform in [min, max], both ends included (min when max < min).
  float Range(float min, float max);
  // Uniform in [min, max), max excluded (min when max <= min).
  int Range(int min, int max);
  // Uniform inside the sphere of radius 1 around the origin.
  Vec3 InsideUnitSphere();

 private:
  std::uint64_t m_state = 0;
};

}  // namespace eva
