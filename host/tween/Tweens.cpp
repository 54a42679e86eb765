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

// The elapsed ticks at which a tween of `seconds` is done: its duration less a millionth, rounded
// up to a whole tick. A duration written as a float carries a relative round-off of up to 2^-24
// (1.0f / 6 is 3.5 ticks longer than twelve frames at 72 Hz), which the millionth takes back,
// so a duration of a whole number of frames ends on that frame; the comparison with the frames'
// ticks is then exact (docs/tween.md, "Duration").
Ticks DoneAfter(float seconds) {
  const double ticks = static_cast<double>(seconds) * (1.0 - 1e-6) * kTicksPerSecond;
  constexpr double kMax = 9.0e18;  // the clock's own limit (ToTicks)
  return ticks >= kMax ? static_cast<Ticks>(kMax) : static_cast<Ticks>(std::ceil(ticks));
}

// Wraps a difference of angles into (-180, 180].
float ShortestDegrees(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}

// `rotation` turned about the world vertical until its forward axis faces `point` from `position`
// seen from above; the tilt is kept. A point straight above or below leaves it as it is.
Quat FacingRotation(const Quat& rotation, const Vec3& position, const Vec3& point) {
  const Vec3 d = point - position;
  if (d.x == 0.0f && d.z == 0.0f) return rotation;
  const float yaw = glm::degrees(std::atan2(d.x, d.z));
  return AngleAxis(ShortestDegrees(yaw - EulerFromQuat(rotation).y), kUp) * rotation;
}

}  // namespace

Tweens& Tweens::Of(Engine& engine) {
  return engine.RequireService<Tweens>();
}

TweenId Tweens::Move(SceneObject& object, const Vec3& position, float seconds, Ease ease) {
  return Start(object, Aim::Position, FromPosition(position), seconds, ease);
}

TweenId Tweens::Rotate(SceneObject& object, const Vec3& degrees, float seconds, Ease ease) {
  return Start(object, Aim::Rotation, QuatFromEuler(degrees), seconds, ease);
}

TweenId Tweens::LookAt(SceneObject& object, const Vec3& point, float seconds, Ease ease) {
  return Start(object, Aim::FacePoint, FromPosition(point), seconds, ease);
}

TweenId Tweens::Start(SceneObject& object, Aim aim, const Quat& to, float seconds, Ease ease) {
  const Handle h = object.GetHandle();
  if (h.index >= m_running.size()) m_running.resize(h.index + 1);
  Running& running = m_running[h.index];
  if (running.generation != h.generation) running = Running{h.generation, {0, 0}};
  const TweenProperty property =
      aim == Aim::Position ? TweenProperty::Position : TweenProperty::Rotation;
  const auto p = static_cast<std::size_t>(property);
  // A tween that has not begun yet gives way at once (handing on the one it was to replace); a
  // running one steps on until the new one begins.
  std::uint32_t replaces = 0, replacesSerial = 0;
  if (running.tween[p] != 0) {
    const std::size_t slot = running.tween[p] - 1;
    if (m_tweens[slot].pending) {
      replaces = m_tweens[slot].replaces;
      replacesSerial = m_tweens[slot].replacesSerial;
      End(slot);
    } else {
      replaces = running.tween[p];
      replacesSerial = m_tweens[slot].serial;
    }
  }

  if (++m_serial == 0) m_serial = 1;
  Tween& t = m_tweens.emplace_back();
  t.object = object.Self();
  t.to = to;
  t.duration = seconds > 0.0f ? seconds : 0.0f;  // also NaN
  t.doneAfter = DoneAfter(t.duration);
  t.serial = m_serial;
  t.property = property;
  t.ease = ease;
  t.aim = aim;
  t.replaces = replaces;
  t.replacesSerial = replacesSerial;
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
  if (t == nullptr) return object.Rotation();
  return t->pending && t->aim == Aim::FacePoint
             ? FacingRotation(object.Rotation(), object.Position(), ToPosition(t->to))
             : t->to;
}

std::size_t Tweens::Count() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < m_tweens.size(); ++i) {
    const Tween& t = m_tweens[i];
    if (t.serial == 0) continue;
    const Handle h = t.object.GetHandle();
    const Running& running = m_running[h.index];
    // A replaced tween that still takes its last step is no longer the property's.
    if (running.generation == h.generation &&
        running.tween[static_cast<std::size_t>(t.property)] == i + 1)
      ++n;
  }
  return n;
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

void Tweens::Begin(std::size_t index) {
  Tween& t = m_tweens[index];
  t.pending = false;
  SceneObject* o = t.object.TryGet();
  if (o == nullptr) {
    End(index);  // destroyed before it began
    return;
  }
  if (t.replaces != 0) {
    Tween& old = m_tweens[t.replaces - 1];
    if (old.serial == t.replacesSerial) {
      old.serial = 0;  // ends where it got to; the property's slot is the new tween's already
      ++m_holes;
    }
  }
  switch (t.aim) {
    case Aim::Position:
      t.from = FromPosition(o->Position());
      break;
    case Aim::Rotation:
      t.from = o->Rotation();
      break;
    case Aim::FacePoint:
      t.from = o->Rotation();
      t.to = FacingRotation(t.from, o->Position(), ToPosition(t.to));
      break;
  }
  if (t.duration > 0.0f) return;
  if (t.property == TweenProperty::Position)
    o->SetPosition(ToPosition(t.to));
  else
    o->SetRotation(t.to);
  End(index);
}

void Tweens::OnAfterRoutines() {
  const Ticks dt = m_time.FrameTicks();
  // Running tweens step first; those started since the last phase begin after them, from where
  // this frame's steps left their transforms.
  const std::size_t count = m_tweens.size();
  for (std::size_t i = 0; i < count; ++i) {
    Tween& t = m_tweens[i];
    if (t.serial == 0 || t.pending) continue;
    SceneObject* o = t.object.TryGet();
    if (o == nullptr) {
      End(i);  // destroyed: nothing to move, nothing to say
      continue;
    }
    t.elapsed += dt;
    const bool done = t.elapsed >= t.doneAfter;
    const float k = static_cast<float>(ToSeconds(t.elapsed) / static_cast<double>(t.duration));
    if (t.property == TweenProperty::Position) {
      const Vec3 from = ToPosition(t.from), to = ToPosition(t.to);
      o->SetPosition(done ? to : from + (to - from) * Evaluate(t.ease, k));
    } else {
      o->SetRotation(done ? t.to : glm::slerp(t.from, t.to, Evaluate(t.ease, k)));
    }
    if (done) End(i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (m_tweens[i].serial != 0 && m_tweens[i].pending) Begin(i);
  }
  if (m_holes != 0) CloseHoles();
}

}  // namespace eva
