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

// *q[k] = MulRenormalizeNearUnit(*q[k], *by[k]) for four k at once, bit for bit: the four
// quaternions are turned into one register of x's, one of y's, of z's and of w's, and each lane
// does GLM's scalar operations in GLM's order. The four q[k] must be four different quaternions.
inline void MulRenormalizeNearUnit4(Quat* const q[4], const Quat* const by[4]) {
#if defined(__SSE2__)
  __m128 ax = _mm_loadu_ps(&q[0]->x), ay = _mm_loadu_ps(&q[1]->x), az = _mm_loadu_ps(&q[2]->x),
         aw = _mm_loadu_ps(&q[3]->x);
  _MM_TRANSPOSE4_PS(ax, ay, az, aw);
  __m128 bx = _mm_loadu_ps(&by[0]->x), bY = _mm_loadu_ps(&by[1]->x), bz = _mm_loadu_ps(&by[2]->x),
         bw = _mm_loadu_ps(&by[3]->x);
  _MM_TRANSPOSE4_PS(bx, bY, bz, bw);
  const auto mul = [](__m128 u, __m128 v) { return _mm_mul_ps(u, v); };
  // w = aw bw - ax bx - ay by - az bz; x = aw bx + ax bw + ay bz - az by; and so on.
  const __m128 w =
      _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(mul(aw, bw), mul(ax, bx)), mul(ay, bY)), mul(az, bz));
  __m128 x = _mm_sub_ps(_mm_add_ps(_mm_add_ps(mul(aw, bx), mul(ax, bw)), mul(ay, bz)), mul(az, bY));
  __m128 y = _mm_sub_ps(_mm_add_ps(_mm_add_ps(mul(aw, bY), mul(ay, bw)), mul(az, bx)), mul(ax, bz));
  __m128 z = _mm_sub_ps(_mm_add_ps(_mm_add_ps(mul(aw, bz), mul(az, bw)), mul(ax, bY)), mul(ay, bx));
  // dot as (ww + xx) + (yy + zz); k = 0.5 (3 - dot).
  const __m128 dot = _mm_add_ps(_mm_add_ps(mul(w, w), mul(x, x)), _mm_add_ps(mul(y, y), mul(z, z)));
  const __m128 k = mul(_mm_set1_ps(0.5f), _mm_sub_ps(_mm_set1_ps(3.0f), dot));
  x = mul(x, k);
  y = mul(y, k);
  z = mul(z, k);
  __m128 ww = mul(w, k);
  _MM_TRANSPOSE4_PS(x, y, z, ww);
  _mm_storeu_ps(&q[0]->x, x);
  _mm_storeu_ps(&q[1]->x, y);
  _mm_storeu_ps(&q[2]->x, z);
  _mm_storeu_ps(&q[3]->x, ww);
#else
  for (int k = 0; k < 4; ++k) *q[k] = RenormalizeNearUnit(*q[k] * *by[k]);
#endif
}

}  // namespace eva
