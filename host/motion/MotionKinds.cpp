/*
 * Registers four motion components with the registry it is handed, by calling each one's own
 * Register in turn.
 */
#include "host/motion/MotionKinds.h"

#include "host/motion/Animation.h"
#include "host/motion/Animator.h"
#include "host/motion/CapsuleMotion.h"
#include "host/motion/ConstantMotion.h"

namespace eva {

void RegisterMotionKinds(Registry& registry) {
  ConstantMotion::Register(registry);
  Animator::Register(registry);
  CapsuleMotion::Register(registry);
  Animation::Register(registry);
}

}  // namespace eva
