/*
 * Declares the single call that registers all of this module's kinds.
 */
#pragma once

namespace eva {
class Registry;
void RegisterWorldTriggersKinds(Registry& registry);
}  // namespace eva
