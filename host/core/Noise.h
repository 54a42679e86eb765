#pragma once
// Smooth two-dimensional noise for effects (flickering lights, wobbles): Ken Perlin's improved
// gradient noise as stb_perlin implements it, mapped from its -1..1 to 0..1. Values lie about
// 0.05 to 0.95 and are 0.5 at every whole-numbered point; callers that need 0..1 exactly clamp.
// One noise unit is one feature: at one unit per second of input the value wanders about once a
// second. Deterministic: the same input gives the same value on every run and machine.

namespace eva {

float PerlinNoise(float x, float y);

}  // namespace eva
