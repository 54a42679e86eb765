/*
 * Adds the effect component kinds to the registry passed in.
 */
#include "effects/Kinds.h"

#include "effects/FootStep.h"

namespace eva {

void RegisterEffectsKinds(Registry& registry) {
  FootStep::Register(registry);
}

}  // namespace eva
