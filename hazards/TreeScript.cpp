/*
 * Drives an Animation component by clip name from two engine hooks, looking it up on each call and
 * keeping no state.
 */
#include "hazards/TreeScript.h"

#include "host/core/Registry.h"
#include "host/motion/Animation.h"

namespace eva {

void TreeScript::Register(Registry& registry) {
  registry.Add<TreeScript>(
      "TreeScript", "Plays HoldWalk, and HoldIdle for good once anything enters its trigger");
}

void TreeScript::OnStart() {
  RequireComponent<Animation>().Play("HoldWalk");
}

void TreeScript::OnTriggerEnter(Collider&) {
  Animation& animation = RequireComponent<Animation>();
  animation.Stop();
  animation.Play("HoldIdle");
}

}  // namespace eva
