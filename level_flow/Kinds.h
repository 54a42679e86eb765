/*
 * Lets callers register the level-flow kinds without including each component's header.
 */
#pragma once

namespace eva {
class Registry;
void RegisterLevelFlowKinds(Registry& registry);
}  // namespace eva
