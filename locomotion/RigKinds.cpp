#include "locomotion/Kinds.h"

namespace eva {

void RegisterRigKinds(Registry&) {}

}  // namespace eva
