/*
 * Registers the teleport module and then the rotation module with the registry passed in.
 */
#include "locomotion/Kinds.h"
#include "locomotion/VROculusRotate.h"
#include "locomotion/VROculusTeleport.h"

namespace eva {

void RegisterTeleportAndRotateKinds(Registry& registry) {
  VROculusTeleport::Register(registry);
  VROculusRotate::Register(registry);
}

}  // namespace eva
