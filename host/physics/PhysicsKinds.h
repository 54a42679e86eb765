#pragma once

namespace eva {
class Registry;
// Colliders, rigid bodies and the character capsule.
void RegisterPhysicsKinds(Registry& registry);
}  // namespace eva
