/*
 * Adds the screen fade and then the arc line to the given registry.
 */
#include "locomotion/Kinds.h"
#include "locomotion/LineArcSystem.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

void RegisterFadeAndArcKinds(Registry& registry) {
  VRFadeScript::Register(registry);
  LineArcSystem::Register(registry);
}

}  // namespace eva
