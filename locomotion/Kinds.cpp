/*
 * Registers the locomotion component kinds by passing one registry to each group.
 */
#include "locomotion/Kinds.h"

namespace eva {

void RegisterLocomotionKinds(Registry& registry) {
  RegisterRigKinds(registry);
  RegisterFadeAndArcKinds(registry);
  RegisterTeleportAndRotateKinds(registry);
  RegisterMovementModuleKinds(registry);
}

}  // namespace eva
