#include "locomotion/Kinds.h"

namespace eva {

void RegisterTeleportAndRotateKinds(Registry&) {}

}  // namespace eva
