/*
 * Enabling looks up the physics service and hands the collider to its binding; disabling and shape
 * changes go through m_physics and do nothing while it is null.
 */
#include "host/physics/Collider.h"

#include "host/core/Engine.h"
#include "host/physics/PhysicsBinding.h"
#include "host/physics/PhysicsService.h"

namespace eva {

void Collider::OnEnable() {
  if (PhysicsService* physics = GetEngine().FindService<PhysicsService>())
    physics->Binding().AddCollider(*this);
}

void Collider::OnDisable() {
  if (m_physics != nullptr) m_physics->RemoveCollider(*this);
}

void Collider::ShapeChanged() {
  if (m_physics != nullptr) m_physics->ColliderChanged(*this);
}

}  // namespace eva
