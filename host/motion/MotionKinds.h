#pragma once
// The engine's standard motion components: ConstantMotion and Animator (docs/motion.md).

namespace eva {
class Registry;
void RegisterMotionKinds(Registry& registry);
}  // namespace eva
