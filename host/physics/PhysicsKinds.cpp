/*
 * Hands the registry to the physics component types one after another, colliders, body and
 * character controller, and each registers itself there.
 */
#include "host/physics/PhysicsKinds.h"

#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/physics/Rigidbody.h"

namespace eva {

void RegisterPhysicsKinds(Registry& registry) {
  BoxCollider::Register(registry);
  SphereCollider::Register(registry);
  CapsuleCollider::Register(registry);
  MeshCollider::Register(registry);
  Rigidbody::Register(registry);
  CharacterController::Register(registry);
}

}  // namespace eva
