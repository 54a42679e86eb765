/*
 * Registers the chasing enemies, traps and related kinds in one pass over the registry.
 */
#include "hazards/Enemy.h"
#include "hazards/Kinds.h"
#include "hazards/Knight.h"
#include "hazards/Rotar.h"
#include "hazards/SpikeTrap.h"
#include "hazards/TargetFollow.h"
#include "hazards/TreeScript.h"
#include "host/core/Registry.h"

namespace eva {

void RegisterEnemyAndTrapKinds(Registry& registry) {
  // clang-format off
  //                           kind         tag looked up at start-up
  AddChasingEnemy<ChaseKind<"Enemy",     "Player">>(registry);
  // The name and tag pair must equal that of the EnemyTree alias in Enemy.h; a different pair
  // instantiates a different component type.
  AddChasingEnemy<ChaseKind<"EnemyTree", "seguir">>(registry);
  // clang-format on
  TreeScript::Register(registry);
  TargetFollow::Register(registry);
  SpikeTrap::Register(registry);
  Knight::Register(registry);
  Rotar::Register(registry);
}

}  // namespace eva
