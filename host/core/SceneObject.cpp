#include "host/core/SceneObject.h"

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>

#include "host/core/Component.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva {

std::string SceneObject::Path() const {
  std::string path;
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

void SceneObject::PoseChanged() {
  m_world->PoseChanged(*this);
}

// --- transform --------------------------------------------------------------------------------

void SceneObject::SetLocalPosition(const Vec3& p) {
  m_localPosition = p;
  PoseChanged();
}
void SceneObject::SetLocalRotation(const Quat& q) {
  m_localRotation = glm::normalize(q);
  PoseChanged();
}
void SceneObject::SetLocalScale(const Vec3& s) {
  m_localScale = s;
  PoseChanged();
}

Mat4 SceneObject::LocalToWorld() const {
  Mat4 local = glm::translate(Mat4(1.0f), m_localPosition) * glm::mat4_cast(m_localRotation) *
               glm::scale(Mat4(1.0f), m_localScale);
  return m_parent ? m_parent->LocalToWorld() * local : local;
}

Vec3 SceneObject::Position() const {
  if (m_parent == nullptr) return m_localPosition;
  return m_parent->TransformPoint(m_localPosition);
}

Quat SceneObject::Rotation() const {
  if (m_parent == nullptr) return m_localRotation;
  return glm::normalize(m_parent->Rotation() * m_localRotation);
}

Vec3 SceneObject::LossyScale() const {
  if (m_parent == nullptr) return m_localScale;
  return m_parent->LossyScale() * m_localScale;
}

Vec3 SceneObject::TransformPoint(const Vec3& local) const {
  return Position() + Rotation() * (LossyScale() * local);
}

Vec3 SceneObject::InverseTransformPoint(const Vec3& world) const {
  const Vec3 s = LossyScale();
  const Vec3 d = glm::inverse(Rotation()) * (world - Position());
  return Vec3(s.x != 0 ? d.x / s.x : 0.0f, s.y != 0 ? d.y / s.y : 0.0f,
              s.z != 0 ? d.z / s.z : 0.0f);
}

void SceneObject::SetPosition(const Vec3& p) {
  m_localPosition = m_parent ? m_parent->InverseTransformPoint(p) : p;
  PoseChanged();
}

void SceneObject::SetRotation(const Quat& q) {
  m_localRotation =
      glm::normalize(m_parent ? glm::inverse(m_parent->Rotation()) * q : glm::normalize(q));
  PoseChanged();
}

void SceneObject::SetPose(const Vec3& position, const Quat& rotation) {
  if (m_parent != nullptr) {
    m_localPosition = m_parent->InverseTransformPoint(position);
    m_localRotation = glm::normalize(glm::inverse(m_parent->Rotation()) * rotation);
  } else {
    m_localPosition = position;
    m_localRotation = glm::normalize(rotation);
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
  const Quat r = QuatFromEuler(eulerDegrees);
  if (space == Space::Self)
    SetLocalRotation(m_localRotation * r);
  else
    SetRotation(r * Rotation());
}

void SceneObject::Rotate(const Vec3& axis, float degrees, Space space) {
  if (glm::length(axis) == 0.0f) return;
  const Quat r = AngleAxis(degrees, glm::normalize(axis));
  if (space == Space::Self)
    SetLocalRotation(m_localRotation * r);
  else
    SetRotation(r * Rotation());
}

}  // namespace eva
