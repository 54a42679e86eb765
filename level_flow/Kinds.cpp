/*
 * Gathers the registration of the level-flow components behind one call. A new kind in this group
 * has to be added to the list to be registered with the others.
 */
#include "level_flow/Kinds.h"

#include "host/core/Registry.h"
#include "level_flow/Exit.h"
#include "level_flow/Progress.h"
#include "level_flow/RenderScale.h"
#include "level_flow/SceneLoader.h"
#include "level_flow/Setentaydos.h"
#include "level_flow/TimeScaleHolder.h"

namespace eva {

void RegisterLevelFlowKinds(Registry& registry) {
  RegisterSceneLoaders(registry);
  RegisterTimeScaleHolders(registry);
  Exit::Register(registry);
  RegisterProgressKinds(registry);
  Setentaydos::Register(registry);
  RenderScale::Register(registry);
}

}  // namespace eva
