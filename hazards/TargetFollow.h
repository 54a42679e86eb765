#pragma once
// TargetFollow: slides its object along the world X axis after `targetToFollow`, in every physics
// step, by one step of critically damped smoothing towards (target.x, own y, own z) with the
// smoothing time `dampTime`. The smoothing's velocity is kept in `velocity` from step to step for
// the component's whole life. There is no speed limit, and it never passes the goal: a step that
// would land beyond it lands on it and zeroes the velocity. After `dampTime` seconds about 60 %
// of a sudden gap is closed. The world position is set directly, not through a rigid body.
//
// Failures: `targetToFollow` missing (never set, destroyed): each physics step ends with the
// engine's error line (folded by the log) and nothing moves.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;

class TargetFollow final : public Component {
 public:
  static constexpr std::string_view kTypeName = "TargetFollow";
  static void Register(Registry& registry);

  TransformRef targetToFollow;
  float dampTime = 0.15f;
  Vec3 velocity{0.0f};  // hidden

  void OnPhysicsStep() override;
};

// One step of critically damped smoothing from `current` towards `goal` over `dt` seconds with
// the smoothing time `smoothTime`, carrying `velocity`; it never overshoots the goal.
Vec3 SmoothDamp(const Vec3& current, const Vec3& goal, Vec3& velocity, float smoothTime, float dt);

}  // namespace eva
