/*
 * Expands a compile-time list of scene names into one registered component kind per name through a
 * fold expression, so supporting a further scene takes only another string in the list.
 */
#include "level_flow/SceneLoader.h"

#include <fmt/core.h>

#include "host/core/Registry.h"

namespace eva {

namespace {

template <SceneName... Scenes>
void RegisterEach(Registry& registry) {
  (registry.Add<SceneLoader<Scenes>>(
       SceneLoader<Scenes>::kScene,
       fmt::format("Loads scene \"{}\" when its object starts", SceneLoader<Scenes>::kScene)),
   ...);
}

}  // namespace

void RegisterSceneLoaders(Registry& registry) {
  RegisterEach<"Eva1", "Eva1_1", "Eva2", "Eva3", "Eva4", "Eva5", "Eva6", "Eva7", "Eva7_1", "Eva8",
               "Eva9", "Eva10", "falling", "Final", "Final2", "MenuP", "Controls", "Effects">(
      registry);
}

}  // namespace eva
