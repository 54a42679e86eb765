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

}  // namespace eva
