#include "world_triggers/Kinds.h"

#include "host/core/Registry.h"

namespace eva {

void RegisterWorldTriggersKinds(Registry& registry) {
  (void)registry;
}

}  // namespace eva
