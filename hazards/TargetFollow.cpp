/*
 * Moves an object towards a target by a damped spring step, with the velocity carried from one
 * physics step to the next.
 */
#include "hazards/TargetFollow.h"

#include <algorithm>

#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/core/Time.h"

namespace eva {

void TargetFollow::Register(Registry& registry) {
  registry
      .Add<TargetFollow>("TargetFollow",
                         "Slides its object along world X after targetToFollow, damped")
      .Field("targetToFollow", &TargetFollow::targetToFollow)
      .Field("dampTime", &TargetFollow::dampTime)
      .Field("velocity", &TargetFollow::velocity, FieldAccess::Hidden);
}

// With a gap of 1, no velocity, smoothTime 0.15 and dt 0.02, x is about 0.267 and k about 0.766,
// so the gap shrinks to about 0.97.
Vec3 SmoothDamp(const Vec3& current, const Vec3& goal, Vec3& velocity, float smoothTime, float dt) {
  // The floor keeps a smoothing time of 0 from dividing by zero.
  const float omega = 2.0f / std::max(0.0001f, smoothTime);
  const float x = omega * dt;
  // A Padé-like fit of exp(-x), close enough for the step lengths a game uses.
  const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const Vec3 gap = current - goal;
  const Vec3 temp = (velocity + omega * gap) * dt;
  velocity = (velocity - omega * temp) * k;
  Vec3 result = goal + (gap + temp) * k;
  // A positive dot product means the result lies beyond the goal as seen from current.
  if (glm::dot(goal - current, result - goal) > 0.0f) {
    result = goal;
    velocity = Vec3(0.0f);
  }
  return result;
}

void TargetFollow::OnPhysicsStep() {
  SceneObject& self = GetObject();
  const Vec3 p = self.Position();
  // Reusing its own y and z leaves no gap on those axes.
  const Vec3 goal(targetToFollow->Position().x, p.y, p.z);
  self.SetPosition(SmoothDamp(p, goal, velocity, dampTime, GetTime().FixedStep()));
}

}  // namespace eva
