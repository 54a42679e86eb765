/*
 * Registers the movement modules that plug into the rig, handing the same registry to each one in
 * turn; TeleportThrower is registered separately from VROculusThrowTeleporter, as a kind of its
 * own.
 */
#include "locomotion/Kinds.h"
#include "locomotion/VROculusBlink.h"
#include "locomotion/VROculusDragMovement.h"
#include "locomotion/VROculusRubberBand.h"
#include "locomotion/VROculusThrowTeleporter.h"
#include "locomotion/VROculusThrusters.h"

namespace eva {

void RegisterMovementModuleKinds(Registry& registry) {
  VROculusBlink::Register(registry);
  VROculusRubberBand::Register(registry);
  VROculusThrusters::Register(registry);
  VROculusDragMovement::Register(registry);
  VROculusThrowTeleporter::Register(registry);
  TeleportThrower::Register(registry);
}

}  // namespace eva
