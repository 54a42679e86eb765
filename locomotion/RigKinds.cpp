#include "host/xr/CameraRig.h"
#include "locomotion/Kinds.h"

namespace eva {

void RegisterRigKinds(Registry& registry) {
  CameraRig::Register(registry);
}

}  // namespace eva
