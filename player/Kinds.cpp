/*
 * Adds the four player control kinds to the caller's registry through each kind's own Register.
 */
#include "player/Kinds.h"

#include "player/FPSController2.h"
#include "player/Walkers.h"

namespace eva {

void RegisterPlayerKinds(Registry& registry) {
  FPSController2::Register(registry);
  GVRPlayerMovement::Register(registry);
  teleport::Register(registry);
  MouseLook::Register(registry);
}

}  // namespace eva
