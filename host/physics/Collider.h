#pragma once
// Colliders: the shapes the physics service knows. The physics service fills in the concrete
// kinds (box, sphere, capsule, mesh); components that react to trigger and collision events only
// need this base: the collider's object, its trigger flag and whether it takes part in physics.

#include "host/core/Component.h"
#include "host/core/Math.h"

namespace eva {

class Collider : public Component {
 public:
  static constexpr std::string_view kTypeName = "Collider";

  bool isTrigger = false;
  Vec3 center{0.0f};
};

}  // namespace eva
