#include "host/tween/Tweens.h"

#include <cmath>
#include <memory>

#include "host/core/SceneObject.h"
#include "host/core/Time.h"

namespace eva {

float Evaluate(Ease ease, float t) {
  switch (ease) {
    case Ease::OutQuad:
      return t * (2.0f - t);
    case Ease::Linear:
      return t;
    case Ease::InOutQuad: {
      if (t < 0.5f) return 2.0f * t * t;
      const float u = 2.0f - 2.0f * t;
      return 1.0f - 0.5f * u * u;
    }
  }
  return t;
}

namespace {

Quat FromPosition(const Vec3& p) {
  return Quat(0.0f, p.x, p.y, p.z);
}
Vec3 ToPosition(const Quat& q) {
  return {q.x, q.y, q.z};
}

// A frame time carries a relative round-off of at most 2^-24 (it is a float), and so does a sum
// of them: a tween is done once its elapsed time is within a millionth of its duration.
constexpr double kDoneAt = 1.0 - 1e-6;

// Wraps a difference of angles into (-180, 180].
float ShortestDegrees(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

}  // namespace

Tweens& Tweens::Of(Engine& engine) {
  if (auto* tweens = engine.FindService<Tweens>()) return *tweens;
  return engine.AddService(std::make_unique<Tweens>(engine.GetTime()));
}

TweenId Tweens::Move(SceneObject& object, const Vec3& position, float seconds, Ease ease) {
  return Start(object, TweenProperty::Position, FromPosition(object.Position()),
               FromPosition(position), seconds, ease);
}

TweenId Tweens::Rotate(SceneObject& object, const Vec3& degrees, float seconds, Ease ease) {
  return Start(object, TweenProperty::Rotation, object.Rotation(), QuatFromEuler(degrees), seconds,
               ease);
}

TweenId Tweens::LookAt(SceneObject& object, const Vec3& point, float seconds, Ease ease) {
  const Quat from = object.Rotation();
  const Vec3 d = point - object.Position();
  Quat to = from;
  if (d.x != 0.0f || d.z != 0.0f) {
    const float yaw = glm::degrees(std::atan2(d.x, d.z));
    to = AngleAxis(ShortestDegrees(yaw - EulerFromQuat(from).y), kUp) * from;
  }
  return Start(object, TweenProperty::Rotation, from, to, seconds, ease);
}

TweenId Tweens::Start(SceneObject& object, TweenProperty property, const Quat& from, const Quat& to,
                      float seconds, Ease ease) {
  const Handle h = object.GetHandle();
  if (h.index >= m_running.size()) m_running.resize(h.index + 1);
  Running& running = m_running[h.index];
  if (running.generation != h.generation) running = Running{h.generation, {0, 0}};
  const auto p = static_cast<std::size_t>(property);
  if (running.tween[p] != 0) End(running.tween[p] - 1);  // replaced: it stays where it got to

  if (++m_serial == 0) m_serial = 1;
  Tween& t = m_tweens.emplace_back();
  t.object = object.Self();
  t.from = from;
  t.to = to;
  t.duration = seconds > 0.0f ? seconds : 0.0f;  // also NaN
  t.serial = m_serial;
  t.property = property;
  t.ease = ease;
  running.tween[p] = static_cast<std::uint32_t>(m_tweens.size());
  return TweenId{h, m_serial, property};
}

const Tweens::Tween* Tweens::Find(Handle object, TweenProperty property,
                                  std::uint32_t* index) const {
  if (object.index >= m_running.size()) return nullptr;
  const Running& running = m_running[object.index];
  if (running.generation != object.generation) return nullptr;
  const std::uint32_t slot = running.tween[static_cast<std::size_t>(property)];
  if (slot == 0) return nullptr;
  if (index != nullptr) *index = slot - 1;
  return &m_tweens[slot - 1];
}

bool Tweens::IsRunning(TweenId id) const {
  const Tween* t = Find(id.object, id.property, nullptr);
  return t != nullptr && t->serial == id.serial;
}

bool Tweens::IsTweening(const SceneObject& object, TweenProperty property) const {
  return Find(object.GetHandle(), property, nullptr) != nullptr;
}

Vec3 Tweens::PositionTarget(const SceneObject& object) const {
  const Tween* t = Find(object.GetHandle(), TweenProperty::Position, nullptr);
  return t != nullptr ? ToPosition(t->to) : object.Position();
}

Quat Tweens::RotationTarget(const SceneObject& object) const {
  const Tween* t = Find(object.GetHandle(), TweenProperty::Rotation, nullptr);
  return t != nullptr ? t->to : object.Rotation();
}

void Tweens::Kill(TweenId id) {
  std::uint32_t index = 0;
  const Tween* t = Find(id.object, id.property, &index);
  if (t != nullptr && t->serial == id.serial) End(index);
}

void Tweens::End(std::size_t index) {
  Tween& t = m_tweens[index];
  if (t.serial == 0) return;
  t.serial = 0;
  ++m_holes;
  const Handle h = t.object.GetHandle();
  Running& running = m_running[h.index];
  std::uint32_t& slot = running.tween[static_cast<std::size_t>(t.property)];
  if (running.generation == h.generation && slot == index + 1) slot = 0;
}

void Tweens::CloseHoles() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_tweens.size(); ++i) {
    if (m_tweens[i].serial == 0) continue;
    if (kept != i) {
      m_tweens[kept] = m_tweens[i];
      const Handle h = m_tweens[kept].object.GetHandle();
      m_running[h.index].tween[static_cast<std::size_t>(m_tweens[kept].property)] =
          static_cast<std::uint32_t>(kept + 1);
    }
    ++kept;
  }
  m_tweens.resize(kept);  // keeps the capacity: the next starts reuse it
  m_holes = 0;
}

void Tweens::OnSceneUnloading() {
  // Every object of the scene is about to go; their tweens go with them.
  m_tweens.clear();
  for (Running& r : m_running) r = Running{};
  m_holes = 0;
}

void Tweens::OnTweens() {
  const float dt = m_time.FrameTime();
  for (std::size_t i = 0; i < m_tweens.size(); ++i) {
    Tween& t = m_tweens[i];
    if (t.serial == 0) continue;
    SceneObject* o = t.object.TryGet();
    if (o == nullptr) {
      End(i);  // destroyed: nothing to move, nothing to say
      continue;
    }
    bool done = true;
    float k = 1.0f;
    if (t.duration > 0.0f) {
      t.elapsed += dt;
      done = t.elapsed >= static_cast<double>(t.duration) * kDoneAt;
      k = static_cast<float>(t.elapsed / static_cast<double>(t.duration));
    }
    if (t.property == TweenProperty::Position) {
      const Vec3 from = ToPosition(t.from), to = ToPosition(t.to);
      o->SetPosition(done ? to : from + (to - from) * Evaluate(t.ease, k));
    } else {
      o->SetRotation(done ? t.to : glm::slerp(t.from, t.to, Evaluate(t.ease, k)));
    }
    if (done) End(i);
  }
  if (m_holes != 0) CloseHoles();
}

}  // namespace eva
