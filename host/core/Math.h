#pragma once
// Math conventions of the engine, on GLM: +X right, +Y up, +Z forward. Euler angles are in
// degrees and applied roll (Z) first, then pitch (X), then yaw (Y): q = yaw * pitch * roll.
// Angles read back from a rotation lie in [0, 360).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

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

// RenormalizeNearUnit(a * b), bit for bit, in four lanes where the machine has them: the turn of
// every moving object every frame, so its cost is the cost of a frame of spinning props. The
// lanes add in the same order as GLM's scalar product and dot, so the results are the same.
inline Quat MulRenormalizeNearUnit(const Quat& a, const Quat& b) {
#if defined(__SSE2__)
  static_assert(sizeof(Quat) == 4 * sizeof(float));
  const __m128 av = _mm_loadu_ps(&a.x);  // x, y, z, w
  const __m128 bv = _mm_loadu_ps(&b.x);
  const __m128 negW = _mm_set_ps(-0.0f, 0.0f, 0.0f, 0.0f);
  // x = aw bx + ax bw + ay bz - az by, and so on; w = aw bw - ax bx - ay by - az bz.
  __m128 r = _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(3, 3, 3, 3)), bv);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_xor_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(0, 2, 1, 0)), negW),
                               _mm_shuffle_ps(bv, bv, _MM_SHUFFLE(0, 3, 3, 3))));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_xor_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(1, 0, 2, 1)), negW),
                               _mm_shuffle_ps(bv, bv, _MM_SHUFFLE(1, 1, 0, 2))));
  r = _mm_sub_ps(r, _mm_mul_ps(_mm_shuffle_ps(av, av, _MM_SHUFFLE(2, 1, 0, 2)),
                               _mm_shuffle_ps(bv, bv, _MM_SHUFFLE(2, 0, 2, 1))));
  // dot(r, r) as (ww + xx) + (yy + zz), in every lane.
  const __m128 sq = _mm_mul_ps(r, r);
  const __m128 pairs = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(0, 1, 2, 3)));
  const __m128 dot = _mm_add_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128 k = _mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(_mm_set1_ps(3.0f), dot));
  Quat out;
  _mm_storeu_ps(&out.x, _mm_mul_ps(r, k));
  return out;
#else
  return RenormalizeNearUnit(a * b);
#endif
}

}  // namespace eva
