#include "level_flow/Kinds.h"

#include "host/core/Registry.h"

namespace eva {

void RegisterLevelFlowKinds(Registry& registry) {
  (void)registry;
}

}  // namespace eva
