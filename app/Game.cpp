#include "app/Game.h"

#include "host/physics/PhysicsKinds.h"
#include "host/physics/PhysicsService.h"
#include "level_flow/Kinds.h"
#include "world_triggers/Kinds.h"

namespace eva {

void RegisterAllKinds(Registry& registry) {
  RegisterPhysicsKinds(registry);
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
  (void)options;
  engine.AddService(std::make_unique<PhysicsService>(engine));
}

}  // namespace eva
