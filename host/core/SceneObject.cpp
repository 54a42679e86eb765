/*
 * Derives an object's world pose from its local values and parent chain, and turns changes given
 * in world terms back into local ones. Setters store local values only, then call PoseChanged,
 * which marks world values stale where needed; reads go through ResolveWorld, which recomputes
 * them on demand. Activation and re-parenting are handed to the World.
 */
#include "host/core/SceneObject.h"

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>

#include "host/core/Component.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva {

std::string SceneObject::Path() const {
  std::string path;
  // Walks upwards and puts each name in front: for C under B under A the path grows "/C", "/B/C",
  // "/A/B/C".
  for (const SceneObject* o = this; o != nullptr; o = o->m_parent) path.insert(0, "/" + o->m_name);
  return path;
}

ObjectRef SceneObject::Self() const {
  return ObjectRef(&m_world->GetStore(), m_handle);
}

void SceneObject::SetActive(bool active) {
  m_world->SetActive(*this, active);
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPose) {
  m_world->SetParent(*this, parent, keepWorldPose);
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->m_parent != nullptr) o = o->m_parent;
  return o;
}

bool SceneObject::IsDescendantOf(const SceneObject& other) const {
  // Starts at the parent, so an object is not its own descendant.
  for (const SceneObject* o = m_parent; o != nullptr; o = o->m_parent)
    if (o == &other) return true;
  return false;
}

Component* SceneObject::FindByKind(std::string_view kindName) const {
  for (Component* c : m_components)
    if (c->KindName() == kindName) return c;
  return nullptr;
}

void SceneObject::ThrowMissingComponent(std::string_view typeName) const {
  throw EngineError(EngineError::What::MissingComponent,
                    fmt::format("\"{}\" has no {}", Path(), typeName));
}

void SceneObject::MarkPoseChanged() {
  m_world->PoseChanged(*this);
}

// --- transform --------------------------------------------------------------------------------

void SceneObject::SetLocalPosition(const Vec3& p) {
  m_pose->position = p;
  PoseChanged();
}
void SceneObject::SetLocalRotation(const Quat& q) {
  m_pose->rotation = glm::normalize(q);
  PoseChanged();
}
void SceneObject::SetLocalScale(const Vec3& s) {
  m_localScale = s;
  PoseChanged();
}

void SceneObject::ComputeWorld() const {
  if (m_parent != nullptr) {
    const SceneObject& p = *m_parent;
    // The parent's world members are read directly below, so they must be fresh first. This
    // recurses up to the nearest clean ancestor.
    p.ResolveWorld();
    // Scale, then rotate, then move: local (1,0,0) under an unrotated parent at (10,0,0) with
    // scale 2 lands at (12,0,0).
    m_worldPosition = p.m_worldPosition + p.m_worldRotation * (p.m_worldScale * m_pose->position);
    m_worldRotation = RenormalizeNearUnit(p.m_worldRotation * m_pose->rotation);
    m_worldScale = p.m_worldScale * m_localScale;
  } else {
    m_worldPosition = m_pose->position;
    m_worldRotation = m_pose->rotation;
    m_worldScale = m_localScale;
  }
  // The stamp is drawn on recomputing, not on changing, so several moves between two reads yield
  // one new stamp.
  m_poseStamp = m_world->NextPoseStamp();
  m_pose->worldDirty = false;
}

Mat4 SceneObject::LocalToWorld() const {
  ResolveWorld();
  return glm::translate(Mat4(1.0f), m_worldPosition) * glm::mat4_cast(m_worldRotation) *
         glm::scale(Mat4(1.0f), m_worldScale);
}

Vec3 SceneObject::TransformPoint(const Vec3& local) const {
  return Position() + Rotation() * (LossyScale() * local);
}

Vec3 SceneObject::InverseTransformPoint(const Vec3& world) const {
  const Vec3 s = LossyScale();
  const Vec3 d = glm::inverse(Rotation()) * (world - Position());
  // An axis with zero scale gives 0 instead of a division by zero: scale (2,0,1) and d (4,3,5)
  // give (2,0,5).
  return Vec3(s.x != 0 ? d.x / s.x : 0.0f, s.y != 0 ? d.y / s.y : 0.0f,
              s.z != 0 ? d.z / s.z : 0.0f);
}

void SceneObject::SetPosition(const Vec3& p) {
  m_pose->position = m_parent ? m_parent->InverseTransformPoint(p) : p;
  PoseChanged();
}

void SceneObject::SetRotation(const Quat& q) {
  m_pose->rotation =
      glm::normalize(m_parent ? glm::inverse(m_parent->Rotation()) * q : glm::normalize(q));
  PoseChanged();
}

void SceneObject::SetPose(const Vec3& position, const Quat& rotation) {
  if (m_parent != nullptr) {
    m_pose->position = m_parent->InverseTransformPoint(position);
    m_pose->rotation = glm::normalize(glm::inverse(m_parent->Rotation()) * rotation);
  } else {
    m_pose->position = position;
    m_pose->rotation = glm::normalize(rotation);
  }
  PoseChanged();
}

void SceneObject::Translate(const Vec3& delta, Space space) {
  if (space == Space::Self)
    SetPosition(Position() + Rotation() * delta);
  else
    SetPosition(Position() + delta);
}

void SceneObject::Rotate(const Vec3& eulerDegrees, Space space) {
  Rotate(QuatFromEuler(eulerDegrees), space);
}

void SceneObject::Rotate(const Vec3& axis, float degrees, Space space) {
  // A zero axis has no direction to turn about; the pose stays untouched and nothing is marked
  // stale.
  if (glm::length(axis) == 0.0f) return;
  Rotate(AngleAxis(degrees, axis), space);
}

void SceneObject::RotateInWorld(const Quat& delta) {
  if (m_parent == nullptr) {  // a root's world axes are its parent space
    m_pose->rotation = RenormalizeNearUnit(delta * m_pose->rotation);
    PoseChanged();
  } else {
    // The delta stands on the left to act in world axes; SetRotation then takes the parent's
    // rotation out again.
    SetRotation(delta * Rotation());
  }
}

}  // namespace eva
