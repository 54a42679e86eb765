#include "hazards/Projectiles.h"

#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

void RegisterProjectiles(Registry& registry) {
  registry
      .Add<Bullet>("Bullet",
                   "Pushes its rigid body forward by speed every frame; destroyed at its first "
                   "solid contact or 2 s after it starts")
      .Field("speed", &Bullet::speed)
      .Field("rb", &Bullet::rb, FieldAccess::Hidden);
  registry.Add<MoveF>("MoveF",
                      "Sets its rigid body moving forward at 1 unit per second at start-up");
  registry
      .Add<Mover>("Mover",
                  "Carries its object up and down along its own up axis between world heights "
                  "0.5 and 3, in every physics step")
      .Field("speed", &Mover::speed)
      .Field("MovingDirection", &Mover::MovingDirection, FieldAccess::Hidden);
}

void Bullet::OnStart() {
  // The lifetime first: a bullet without a body fails the look-up below and must still go.
  GetWorld().Destroy(GetObject(), kLifetime);
  rb = RequireComponent<Rigidbody>();
}

void Bullet::OnFrame() {
  // Forces add up until the next physics step; while the game is paused none runs, and forces
  // added then would all act at once in the first step after the pause.
  if (GetTime().FrameTime() <= 0.0f) return;
  if (Rigidbody* body = rb.TryGet()) body->AddForce(GetObject().Forward() * speed);
}

void Bullet::OnCollisionEnter(const Collision&) {
  GetWorld().Destroy(GetObject());
}

void MoveF::OnStart() {
  RequireComponent<Rigidbody>().SetVelocity(GetObject().Forward());
}

void Mover::OnPhysicsStep() {
  SceneObject& self = GetObject();
  self.Translate(MovingDirection * (GetTime().SmoothedFrameTime() * speed), Space::Self);
  const float y = self.Position().y;
  if (y > kTop)
    MovingDirection = Vec3{0.0f, -1.0f, 0.0f};
  else if (y < kBottom)
    MovingDirection = Vec3{0.0f, 1.0f, 0.0f};
}

}  // namespace eva
