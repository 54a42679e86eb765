/*
 * Hands the current velocity to SimpleMove each frame, looking the capsule up anew every time, so
 * one added or removed between frames needs no cached pointer to be updated.
 */
#include "host/motion/CapsuleMotion.h"

#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"

namespace eva {

void CapsuleMotion::Register(Registry& registry) {
  registry
      .Add<CapsuleMotion>("CapsuleMotion",
                          "Walks the character capsule on its object at a constant velocity")
      .Field("velocity", &CapsuleMotion::velocity)
      .Operation("SetVelocity", &CapsuleMotion::SetVelocity);
}

void CapsuleMotion::OnFrame() {
  if (auto* capsule = FindComponent<CharacterController>()) capsule->SimpleMove(velocity);
}

}  // namespace eva
