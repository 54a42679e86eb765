#pragma once

namespace eva {
class Registry;
// The hazards: chasing enemies, spawners and projectiles, traps and hit reactions.
void RegisterHazardsKinds(Registry& registry);

// The two halves, each in its own file: enemies and traps, launchers and hit reactions.
void RegisterEnemyAndTrapKinds(Registry& registry);
void RegisterLauncherAndReactionKinds(Registry& registry);
}  // namespace eva
