#pragma once
// Math conventions of the engine, on GLM: +X right, +Y up, +Z forward. Euler angles are in
// degrees and applied roll (Z) first, then pitch (X), then yaw (Y): q = yaw * pitch * roll.
// Angles read back from a rotation lie in [0, 360).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace eva {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Vec3 kForward{0.0f, 0.0f, 1.0f};
inline constexpr Vec3 kRight{1.0f, 0.0f, 0.0f};
inline constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};

Quat QuatFromEuler(const Vec3& degrees);
Vec3 EulerFromQuat(const Quat& q);
// Wraps an angle in degrees into [0, 360).
float WrapDegrees(float degrees);
Quat AngleAxis(float degrees, const Vec3& axis);
// Brings a quaternion that is unit up to round-off (a product of unit quaternions) back to unit
// length with one Newton step instead of a square root: the error left is the square of the one
// it had, so repeated products do not drift.
inline Quat RenormalizeNearUnit(const Quat& q) {
  const float k = 0.5f * (3.0f - glm::dot(q, q));
  return Quat(q.w * k, q.x * k, q.y * k, q.z * k);
}

}  // namespace eva
