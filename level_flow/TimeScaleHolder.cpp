/*
 * Registers the pause and resume kinds. Each name is an alias that fixes a scale, 0 or 1, and
 * whether the start-up hook writes it too.
 */
#include "level_flow/TimeScaleHolder.h"

#include "host/core/Registry.h"

namespace eva {

void RegisterTimeScaleHolders(Registry& registry) {
  registry.Add<Pausa>("Pausa", "Holds the time scale at 0 from its start-up on, every frame");
  registry.Add<Pausa2>("Pausa2", "Holds the time scale at 0 in every frame hook");
  registry.Add<Continuar>("Continuar",
                          "Holds the time scale at 1 from its start-up on, every frame");
  registry.Add<Continuar2>("Continuar2", "Holds the time scale at 1 in every frame hook");
}

}  // namespace eva
