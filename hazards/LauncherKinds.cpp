#include "hazards/Kinds.h"

namespace eva {

void RegisterLauncherAndReactionKinds(Registry&) {}

}  // namespace eva
