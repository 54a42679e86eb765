#include "host/core/Noise.h"

#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

namespace eva {

float PerlinNoise(float x, float y) {
  // The third coordinate stays 0; wrapping 0 is stb's own 256-unit period.
  return 0.5f + 0.5f * stb_perlin_noise3(x, y, 0.0f, 0, 0, 0);
}

}  // namespace eva
