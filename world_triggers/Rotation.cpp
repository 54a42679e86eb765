/*
 * Repeating calls started by OnStart and clickOn drive rotate, which carries its angles from one
 * call to the next and starts afresh from the object's rotation when that no longer matches the
 * last write.
 */
#include "world_triggers/Rotation.h"

#include "host/core/Registry.h"
#include "host/core/SceneObject.h"

namespace eva {

void rotation::Register(Registry& registry) {
  registry.Add<rotation>("rotation", "Turns its object by a Euler step about 60 times a second")
      .Field("xRotation", &rotation::xRotation)
      .Field("yRotation", &rotation::yRotation)
      .Field("zRotation", &rotation::zRotation)
      // The angles the next step adds to (they may read differently from the transform's own,
      // which folds a pitch beyond 90 degrees).
      .Field("angles", &rotation::m_euler, FieldAccess::Internal)
      .Operation("clickOn", &rotation::clickOn)
      .Operation("clickOff", &rotation::clickOff)
      .Operation("rotate", &rotation::rotate);
}

void rotation::OnStart() {
  InvokeRepeating("rotate", 0.0, kPeriod);
}

void rotation::OnDisable() {
  CancelInvoke();
}

void rotation::clickOn() {
  InvokeRepeating("rotate", 0.0, kPeriod);
}

void rotation::clickOff() {
  CancelInvoke();
}

void rotation::rotate() {
  SceneObject& o = GetObject();
  // With xRotation 20 and a kept pitch of 80, this step stores 100 and the next continues to 120,
  // whatever the transform reads back.
  Vec3 euler = m_haveAngles && o.LocalRotation() == m_written ? m_euler : o.LocalEulerAngles();
  euler += Vec3(xRotation, yRotation, zRotation);
  euler = Vec3(WrapDegrees(euler.x), WrapDegrees(euler.y), WrapDegrees(euler.z));
  o.SetLocalEulerAngles(euler);
  m_euler = euler;
  // Read back after the set, so the next call's exact comparison uses the value the object really
  // holds.
  m_written = o.LocalRotation();
  m_haveAngles = true;
}

}  // namespace eva
