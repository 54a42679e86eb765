#pragma once
// What the physics service hands to event hooks. The collider named in an event is valid for the
// duration of the call only; keep a Ref<Collider> to hold on to it.

#include "host/core/Math.h"

namespace eva {

class Collider;

struct Collision {
  Collider* other = nullptr;  // the other side's collider
  Vec3 point{0.0f};           // a contact point, world space
  Vec3 normal{0.0f};          // contact normal, pointing from the other side towards this one
  Vec3 relativeVelocity{0.0f};
};

// The character capsule touched a collider during a move.
struct CapsuleHit {
  Collider* collider = nullptr;
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  Vec3 moveDirection{0.0f};  // unit direction of the move that touched it
  float moveLength = 0.0f;
};

}  // namespace eva
