/*
 * Destroys the entering collider's object, not its own, on an exact tag match.
 */
#include "world_triggers/SoundTrigger.h"

#include "host/core/World.h"

namespace eva {

void Destroy::OnTriggerEnter(Collider& other) {
  SceneObject& entering = other.GetObject();
  if (entering.CompareTag(kTag)) GetWorld().Destroy(entering);
}

}  // namespace eva
