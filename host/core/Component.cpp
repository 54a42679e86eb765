/*
 * Passes a component's requests on to its world and that world's scheduler; timers and routines
 * are not kept here. Every accessor starts from the owning object or the kind, both null until set
 * from outside, so these methods are not usable from a component's constructor. Operation names
 * are turned into indices of the kind's table before the scheduler sees them. An unknown name is
 * reported when scheduling but passes quietly when cancelling or asking.
 */
#include "host/core/Component.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva {

std::string_view HookName(Hook h) {
  switch (h) {
    case Hook::Wake:
      return "wake";
    case Hook::Enable:
      return "enable";
    case Hook::Disable:
      return "disable";
    case Hook::Start:
      return "start";
    case Hook::Frame:
      return "frame";
    case Hook::LateFrame:
      return "late-frame";
    case Hook::PhysicsStep:
      return "physics-step";
    case Hook::PostRender:
      return "post-render";
    case Hook::Gui:
      return "gui";
    case Hook::Destroy:
      return "destroy";
    case Hook::TriggerEnter:
      return "trigger-enter";
    case Hook::TriggerStay:
      return "trigger-stay";
    case Hook::TriggerExit:
      return "trigger-exit";
    case Hook::CollisionEnter:
      return "collision-enter";
    case Hook::CapsuleHit:
      return "capsule-hit";
    case Hook::Count:
      break;
  }
  return "?";
}

std::string_view Component::KindName() const {
  return m_kind->name;
}
Engine& Component::GetEngine() const {
  return GetWorld().GetEngine();
}
EngineLog& Component::Log() const {
  return GetEngine().Log();
}
const Time& Component::GetTime() const {
  return GetEngine().GetTime();
}
const ObjectStore* Component::Store() const {
  return &GetWorld().GetStore();
}

void Component::SetEnabled(bool enabled) {
  GetWorld().SetEnabled(*this, enabled);
}

void Component::StartRoutine(Routine routine) {
  GetWorld().GetScheduler().StartRoutine(*this, std::move(routine));
}

// A negative period marks a single call, so both entry points share the name and argument checks
// below.
void Component::Invoke(std::string_view operation, double delay) {
  InvokeRepeating(operation, delay, -1.0);
}

void Component::InvokeRepeating(std::string_view operation, double firstDelay, double period) {
  const int op = m_kind->FindOperation(operation);
  if (op < 0) {
    // Nothing is scheduled for an unknown name, and the negative index must not reach the cast to
    // size_t below.
    GetWorld().ReportError(*this, "delayed call",
                           fmt::format("{} has no operation \"{}\"", KindName(), operation));
    return;
  }
  // Only a binding can give an argument: refused now, rather than failing each time it is due.
  if (const FieldType* argument = m_kind->operations[static_cast<std::size_t>(op)].argument) {
    GetWorld().ReportError(
        *this, "delayed call",
        fmt::format("operation \"{}\" takes a {} argument, which a delayed call cannot give; "
                    "not scheduled",
                    operation, argument->Name()));
    return;
  }
  // InvokeRepeating("x", 2.0, 0.0) thus schedules the same as Invoke("x", 2.0): one call after two
  // seconds.
  if (period == 0.0) period = -1.0;  // a zero period would never let the frame end
  GetWorld().GetScheduler().Invoke(*this, op, firstDelay, period);
}

void Component::CancelInvoke() {
  // -1 stands for all operations of this component.
  GetWorld().GetScheduler().CancelInvokes(*this, -1);
}

void Component::CancelInvoke(std::string_view operation) {
  const int op = m_kind->FindOperation(operation);
  // Without the test, a misspelt name could pass a negative index on and cancel every delayed call
  // instead of none.
  if (op >= 0) GetWorld().GetScheduler().CancelInvokes(*this, op);
}

bool Component::IsInvoking(std::string_view operation) const {
  const int op = m_kind->FindOperation(operation);
  return op >= 0 && GetWorld().GetScheduler().IsInvoking(*this, op);
}

}  // namespace eva
