#pragma once

#include "host/core/Math.h"

namespace eva {
class Registry;

// The "gravity" section of a scene's settings: [x, y, z] of finite numbers.
struct Gravity {
  Vec3 value{0.0f, -9.81f, 0.0f};
};

// Colliders, rigid bodies, the character capsule and the "gravity" setting.
void RegisterPhysicsKinds(Registry& registry);
}  // namespace eva
