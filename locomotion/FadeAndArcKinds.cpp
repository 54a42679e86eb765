#include "locomotion/Kinds.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

void RegisterFadeAndArcKinds(Registry& registry) {
  VRFadeScript::Register(registry);
}

}  // namespace eva
