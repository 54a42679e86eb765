#include "app/Game.h"

#include "host/motion/MotionKinds.h"
#include "level_flow/Kinds.h"
#include "world_triggers/Kinds.h"

namespace eva {

void RegisterAllKinds(Registry& registry) {
  // The engine's own components first, then the game's folders (the order `eva kinds` lists).
  RegisterMotionKinds(registry);
  RegisterLevelFlowKinds(registry);
  RegisterWorldTriggersKinds(registry);
}

const Registry& GameRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    return r;
  }();
  return registry;
}

void InstallServices(Engine& engine, const GameOptions& options) {
  (void)engine;
  (void)options;
}

}  // namespace eva
