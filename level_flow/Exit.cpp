/*
 * Makes the quitting component available to scene data under its kind name.
 */
#include "level_flow/Exit.h"

#include "host/core/Registry.h"

namespace eva {

void Exit::Register(Registry& registry) {
  registry.Add<Exit>("exit", "Quits the game in the first frame its object is active");
}

}  // namespace eva
