#include "locomotion/Kinds.h"
#include "locomotion/VROculusRotate.h"

namespace eva {

void RegisterTeleportAndRotateKinds(Registry& registry) {
  VROculusRotate::Register(registry);
}

}  // namespace eva
