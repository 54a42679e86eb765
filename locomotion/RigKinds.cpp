/*
 * Registers the camera rig and then the movement rig that reads its anchors.
 */
#include "host/xr/CameraRig.h"
#include "locomotion/Kinds.h"
#include "locomotion/Rig.h"

namespace eva {

void RegisterRigKinds(Registry& registry) {
  CameraRig::Register(registry);
  VRMovementOculus::Register(registry);
}

}  // namespace eva
