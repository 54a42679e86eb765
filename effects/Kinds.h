#pragma once

namespace eva {
class Registry;
// The environment effects.
void RegisterEffectsKinds(Registry& registry);
}  // namespace eva
