#pragma once
// What keeps moving hazards moving:
//   Bullet  pushes its rigid body along its forward direction by `speed` in every rendered
//           frame (so the push per second grows with the frame rate; none while the game is
//           paused), and is destroyed at its first solid contact or 2 s of scaled time after its
//           start-up, whichever comes first. A trigger volume does not stop it.
//   MoveF   at start-up sets its rigid body's velocity to 1 unit per second along its forward
//           direction, once; gravity, drag and contacts act on the body as usual afterwards.
//   Mover   in every physics step moves its object by MovingDirection x smoothed frame time x
//           `speed` in its own axes and reverses when its world height passes 3 (then sinks) or
//           0.5 (then rises). It starts rising and keeps its direction across deactivation.
//
// Failures: a Bullet or MoveF on an object without a rigid body writes one error line at its
// start-up and pushes nothing; the bullet's destruction (timed or on contact) still happens.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"
#include "host/physics/Rigidbody.h"

namespace eva {

class Registry;

class Bullet final : public Component {
 public:
  static constexpr std::string_view kTypeName = "Bullet";
  static constexpr double kLifetime = 2.0;

  float speed = 20.0f;  // force along the forward direction, added in every frame
  Ref<Rigidbody> rb;    // the body on its own object, taken at start-up

  void OnStart() override;
  void OnFrame() override;
  void OnCollisionEnter(const Collision& collision) override;
};

class MoveF final : public Component {
 public:
  static constexpr std::string_view kTypeName = "MoveF";
  void OnStart() override;
};

class Mover final : public Component {
 public:
  static constexpr std::string_view kTypeName = "Mover";
  static constexpr float kTop = 3.0f;
  static constexpr float kBottom = 0.5f;

  float speed = 0.0f;                      // units per second
  Vec3 MovingDirection{0.0f, 1.0f, 0.0f};  // in its own axes

  void OnPhysicsStep() override;
};

void RegisterProjectiles(Registry& registry);

}  // namespace eva
