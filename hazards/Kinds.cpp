/*
 * Fills the registry with both halves of the hazard kinds.
 */
#include "hazards/Kinds.h"

namespace eva {

void RegisterHazardsKinds(Registry& registry) {
  RegisterEnemyAndTrapKinds(registry);
  RegisterLauncherAndReactionKinds(registry);
}

}  // namespace eva
