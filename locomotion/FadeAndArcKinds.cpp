#include "locomotion/Kinds.h"

namespace eva {

void RegisterFadeAndArcKinds(Registry&) {}

}  // namespace eva
