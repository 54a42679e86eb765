#pragma once
// The character capsule: an upright capsule that the game moves by displacements. Move() sweeps
// the capsule through the world and slides it along what it hits (walls, floors, slopes); it
// climbs steps up to stepOffset and slopes up to slopeLimit, keeps skinWidth between itself and
// what it touches, and raises the capsule-hit event on its own object for each surface hit during
// the move. It never moves by itself: gravity is the caller's (or SimpleMove's) business.
//
// The capsule is also a collider: kinematic for the simulation (rigid bodies bounce off it, it is
// not pushed), it raises trigger events like a rigid body, and ray casts hit it. It is always
// upright in world space; its object's rotation only moves `center`.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "host/core/Enum.h"
#include "host/physics/Collider.h"

namespace eva {

class Registry;

enum class CollisionFlags : std::uint8_t { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) {
  return a = a | b;
}
constexpr bool HasFlag(CollisionFlags set, CollisionFlags f) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(f)) != 0;
}

// Scene data and snapshots write collision flags by their names, joined by "|".
template <>
struct EnumTraits<CollisionFlags> {
  static constexpr std::string_view kName = "CollisionFlags";
  static constexpr std::array kMembers{
      std::pair{CollisionFlags::None, std::string_view("None")},
      std::pair{CollisionFlags::Sides, std::string_view("Sides")},
      std::pair{CollisionFlags::Above, std::string_view("Above")},
      std::pair{CollisionFlags::Sides | CollisionFlags::Above, std::string_view("Sides|Above")},
      std::pair{CollisionFlags::Below, std::string_view("Below")},
      std::pair{CollisionFlags::Sides | CollisionFlags::Below, std::string_view("Sides|Below")},
      std::pair{CollisionFlags::Above | CollisionFlags::Below, std::string_view("Above|Below")},
      std::pair{CollisionFlags::Sides | CollisionFlags::Above | CollisionFlags::Below,
                std::string_view("Sides|Above|Below")}};
};

class CharacterController final : public Collider {
 public:
  static constexpr std::string_view kTypeName = "CharacterController";

  float radius = 0.5f;
  float height = 2.0f;             // caps included
  float slopeLimit = 45.0f;        // degrees: steeper surfaces act as walls
  float stepOffset = 0.3f;         // highest step climbed while walking on the ground
  float skinWidth = 0.08f;         // gap kept between the capsule and what it touches
  float minMoveDistance = 0.001f;  // shorter moves are skipped (their flags read None)

  // Moves by `motion` (world units) with collide-and-slide; returns where the capsule touched.
  CollisionFlags Move(const Vec3& motion);
  // Moves horizontally at `speed` (units per second; its y is ignored) for this frame's time,
  // with the world gravity applied by the capsule itself. Returns whether it is grounded.
  bool SimpleMove(const Vec3& speed);

  bool IsGrounded() const { return HasFlag(m_flags, CollisionFlags::Below); }
  CollisionFlags Flags() const { return m_flags; }
  // Actual displacement of the last move divided by the frame time (zero at time scale 0).
  Vec3 Velocity() const { return m_velocity; }

  ColliderShape Shape() const override;
  static void Register(Registry& r);

 private:
  friend class PhysicsBinding;
  CollisionFlags m_flags = CollisionFlags::None;
  Vec3 m_velocity{0.0f};
  float m_fallSpeed = 0.0f;  // SimpleMove's vertical speed
};

}  // namespace eva
