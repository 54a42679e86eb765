#pragma once
// The capsule counterpart of ConstantMotion: while live it walks the character capsule on its
// object at a constant world velocity through SimpleMove, once per frame (gravity included,
// colliding and sliding, grounded flag and velocity kept by the capsule). `velocity.y` is ignored.
// Without a capsule on the object it does nothing. A stand-in for the game's walkers in demo
// scenes and tests.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"

namespace eva {

class Registry;

class CapsuleMotion : public Component {
 public:
  static constexpr std::string_view kTypeName = "CapsuleMotion";
  static void Register(Registry& registry);

  Vec3 velocity{0.0f};

  void OnFrame() override;

  // For scene bindings: `"call": "player#CapsuleMotion", "operation": "SetVelocity",
  // "argument": [0, 0, 4]`.
  void SetVelocity(Vec3 v) { velocity = v; }
};

}  // namespace eva
