/*
 * Holds a body's settings and passes changes, forces and velocities on to the physics binding.
 * Enabling the component offers it to the binding and disabling it takes it out. A nonzero
 * m_physicsId marks the time in between when the simulation has the body: calls are then
 * forwarded, while before that they only change fields or add to sums that wait for the join. The
 * numeric checks are shared, so scene data and the mass and drag setters refuse the same values.
 */
#include "host/physics/Rigidbody.h"

#include <algorithm>
#include <optional>
#include <string>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/PhysicsBinding.h"
#include "host/physics/PhysicsService.h"

namespace eva {

namespace {

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

using FloatCheck = std::optional<std::string> (*)(float);

// Scene data may write "nan" or "inf" for a float; this float type also refuses what `check`
// refuses, when the scene is validated, before anything is built (an error with file and path).
// `schema` says the same to editors.
class CheckedFloat final : public FieldType {
 public:
  // The base gets the value operations of a plain float, so the fields stay ordinary floats and
  // only decoding and the schema differ.
  CheckedFloat(FloatCheck check, Json schema)
      : FieldType(ValueOpsOf<float>()), m_check(check), m_schema(std::move(schema)) {}
  std::string Name() const override { return Float().Name(); }
  Json Schema() const override { return m_schema; }
  // Decodes into a local first, so a refused value leaves the target untouched. With a null target
  // it only validates.
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const override {
    float x = 0.0f;
    if (auto e = Float().Decode(j, &x, r)) return e;
    if (auto e = m_check(x)) return e;
    if (out != nullptr) *static_cast<float*>(out) = x;
    return std::nullopt;
  }
  Json Encode(const void* value) const override { return Float().Encode(value); }

 private:
  static const FieldType& Float() { return FieldTypeOf(FieldTag<float>{}); }
  FloatCheck m_check;
  Json m_schema;
};

// Returns the error text, or nothing when the value is fine; SetMass uses the result only as a yes
// or no.
std::optional<std::string> CheckMass(float kg) {
  if (!std::isfinite(kg) || !(kg > 0.0f)) return "mass must be a finite number above 0";
  return std::nullopt;
}

std::optional<std::string> CheckDrag(float drag) {
  if (!std::isfinite(drag) || drag < 0.0f) return "drag must be a finite number, 0 or more";
  return std::nullopt;
}

}  // namespace

// Both comparisons are false for NaN, which is why the minimum comes last. 5e6 becomes 1e6 and
// 1e-5 becomes 1e-4.
float Rigidbody::ClampMass(float kg) {
  return kg > kMaxMass ? kMaxMass : kg > kMinMass ? kg : kMinMass;  // NaN: the least
}

void Rigidbody::AddForce(const Vec3& force, ForceMode mode) {
  if (!Finite(force)) {
    Log().Warning("{}: ignored a force that is not finite", World::Describe(*this));
    return;
  }
  // Scaling by the clamped mass, the one the simulation uses, lets its division by mass cancel
  // out: an acceleration of 3 on a mass of 2e6 becomes a force of 3e6, and over 1e6 that is 3
  // again.
  const float m = ClampMass(m_mass);
  const bool instant = mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
  // After this only two kinds are left, continuous and instant, both already in units that get
  // divided by the mass.
  const Vec3 f =
      mode == ForceMode::Acceleration || mode == ForceMode::VelocityChange ? force * m : force;
  // Until the body has joined, forces add up in the fields, with instant and continuous ones kept
  // apart because they act differently in the step. The last argument of BodyForce tells a torque
  // (true) from a force (false).
  if (m_physics != nullptr && m_physicsId != 0) {
    m_physics->BodyForce(*this, f, instant, false);
  } else {
    (instant ? m_impulse : m_force) += f;
  }
}

void Rigidbody::AddRelativeForce(const Vec3& force, ForceMode mode) {
  // The direction is turned to world axes at the moment of the call, so a force that waits for the
  // join does not follow later rotation of the object.
  AddForce(GetObject().TransformDirection(force), mode);
}

void Rigidbody::AddTorque(const Vec3& torque, ForceMode mode) {
  if (!Finite(torque)) {
    Log().Warning("{}: ignored a torque that is not finite", World::Describe(*this));
    return;
  }
  // Acceleration and VelocityChange would need the inertia; they act as Force and Impulse.
  const bool instant = mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
  if (m_physics != nullptr && m_physicsId != 0) {
    m_physics->BodyForce(*this, torque, instant, true);
  } else {
    (instant ? m_angularImpulse : m_torque) += torque;
  }
}

void Rigidbody::AddRelativeTorque(const Vec3& torque, ForceMode mode) {
  AddTorque(GetObject().TransformDirection(torque), mode);
}

// Changes reach the simulation at once when the body is in it; otherwise they wait in the
// fields for it to join.
void Rigidbody::SetMass(float kg) {
  if (CheckMass(kg)) {
    Log().Warning("{}: ignored a mass of {} (it must be a finite number above 0)",
                  World::Describe(*this), kg);
    return;
  }
  // The value is stored as given, not clamped, so Mass() can report more than kMaxMass; clamping
  // happens where the mass is used.
  m_mass = kg;
  // The setters rely on m_physics being set whenever m_physicsId is nonzero, and do not test the
  // pointer themselves.
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
void Rigidbody::SetDrag(float drag) {
  if (CheckDrag(drag)) {
    Log().Warning("{}: ignored a drag of {} (it must be a finite number, 0 or more)",
                  World::Describe(*this), drag);
    return;
  }
  m_drag = drag;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetAngularDrag(float drag) {
  if (CheckDrag(drag)) {
    Log().Warning("{}: ignored an angular drag of {} (it must be a finite number, 0 or more)",
                  World::Describe(*this), drag);
    return;
  }
  m_angularDrag = drag;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetUseGravity(bool use) {
  m_useGravity = use;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, false);
}
void Rigidbody::SetKinematic(bool kinematic) {
  // Setting the current value again returns before the binding is told.
  if (m_isKinematic == kinematic) return;
  m_isKinematic = kinematic;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
void Rigidbody::SetFreezeRotation(bool freeze) {
  m_freezeRotation = freeze;
  if (m_physicsId != 0) m_physics->BodyChanged(*this, true);
}
Vec3 Rigidbody::Velocity() const {
  // While the simulation holds the body, m_velocity is only the last value written to it, so the
  // live one is asked for.
  return m_physicsId != 0 ? m_physics->BodyVelocity(*this, false) : m_velocity;
}
Vec3 Rigidbody::AngularVelocity() const {
  return m_physicsId != 0 ? m_physics->BodyVelocity(*this, true) : m_angularVelocity;
}
void Rigidbody::SetVelocity(const Vec3& v) {
  // A vector that is not finite is dropped without a log line, and the old velocity stays in
  // force.
  if (!Finite(v)) return;
  // Written in either state: for a body that has not joined, this is the velocity it will start
  // with.
  m_velocity = v;
  if (m_physicsId != 0) m_physics->SetBodyVelocity(*this, v, false);
}
void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (!Finite(w)) return;
  m_angularVelocity = w;
  if (m_physicsId != 0) m_physics->SetBodyVelocity(*this, w, true);
}

void Rigidbody::OnEnable() {
  // In an engine without a physics service nothing happens: the id stays 0 and the accessors work
  // on the fields alone.
  if (PhysicsService* physics = GetEngine().FindService<PhysicsService>())
    physics->Binding().AddBody(*this);
}

void Rigidbody::OnDisable() {
  // The pointer is still null if no physics service was found on enabling.
  if (m_physics != nullptr) m_physics->RemoveBody(*this);
}

void Rigidbody::Register(Registry& r) {
  // Each schema repeats its check's limit for editors, exclusive for mass and inclusive for drag,
  // so the two must change together. Being static, these types outlive the call.
  static const CheckedFloat kMass(&CheckMass, {{"type", "number"}, {"exclusiveMinimum", 0}});
  static const CheckedFloat kDrag(&CheckDrag, {{"type", "number"}, {"minimum", 0}});
  r.Add<Rigidbody>("Rigidbody", "Moves its object by the physics simulation")
      .Field("mass", &Rigidbody::m_mass, kMass)
      .Field("drag", &Rigidbody::m_drag, kDrag)
      .Field("angularDrag", &Rigidbody::m_angularDrag, kDrag)
      .Field("useGravity", &Rigidbody::m_useGravity)
      .Field("isKinematic", &Rigidbody::m_isKinematic)
      .Field("freezeRotation", &Rigidbody::m_freezeRotation)
      .Field("velocity", &Rigidbody::m_velocity)
      .Field("angularVelocity", &Rigidbody::m_angularVelocity)
      // The fields above are what scene data authored; the simulation's velocities are live.
      .Snapshot([](const Rigidbody& b, OrderedJson& entry) {
        // Reads through the accessors so that a joined body reports the solver's velocities;
        // inPhysics tells the reader which source they came from.
        entry["state"] = {{"velocity", ToOrderedJson(EncodeValue(b.Velocity()))},
                          {"angularVelocity", ToOrderedJson(EncodeValue(b.AngularVelocity()))},
                          {"inPhysics", b.InPhysics()}};
      });
}

}  // namespace eva
