#include "hazards/Kinds.h"

namespace eva {

void RegisterEnemyAndTrapKinds(Registry&) {}

}  // namespace eva
