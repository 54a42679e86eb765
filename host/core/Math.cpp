#include "host/core/Math.h"

#include <cmath>

#include <glm/gtx/euler_angles.hpp>

namespace eva {

Quat QuatFromEuler(const Vec3& degrees) {
  const Vec3 r = glm::radians(degrees);
  return glm::normalize(glm::quat_cast(glm::eulerAngleYXZ(r.y, r.x, r.z)));
}

float WrapDegrees(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d >= 360.0f) d -= 360.0f;
  // Round-off just below a full turn reads as 0, so a quarter turn added four times is 0 again.
  if (360.0f - d < 1e-4f || d == 0.0f) d = 0.0f;  // also turns -0 into 0
  return d;
}

Vec3 EulerFromQuat(const Quat& q) {
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), yaw, pitch, roll);
  return {WrapDegrees(glm::degrees(pitch)), WrapDegrees(glm::degrees(yaw)),
          WrapDegrees(glm::degrees(roll))};
}

Quat AngleAxis(float degrees, const Vec3& axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

}  // namespace eva
