#pragma once
// The component base: a behaviour attached to a scene object.
//
// Lifecycle (the engine calls these; a kind overrides only what it needs, and only overridden
// frame-type hooks put the component in a dispatch list):
//   OnWake      once per life, when its object is first active in the scene (also when the
//               component is disabled).
//   OnEnable    each time the component becomes live: object active in the scene and the
//               component enabled. OnDisable each time it stops being live.
//   OnStart     once per life, at the first start-up point after it first became live and
//               before its first frame-type hook. Start-up points: the start of each frame, after
//               the fixed steps and before the render phase (so one added by a frame hook or a
//               routine draws in that frame). Re-activation does not repeat it.
//   OnFrame, OnLateFrame, OnPhysicsStep, OnPostRender, OnGui
//               while live and started. A component that becomes live joins these lists at the
//               next start-up point; one that stops being live is skipped from then on, even in
//               the middle of a pass. Within a list, components run in scene order (objects in
//               file order depth first, components in listed order), copies made at run time
//               after them in creation order.
//   OnDestroy   once, when its object is destroyed, if OnWake ran.
//   OnTriggerEnter/Stay/Exit, OnCollisionEnter, OnCapsuleHit
//               raised by physics to every component of an object active in the scene that
//               overrides them, enabled or not.
// Activation runs parents before children and, per object, OnWake then OnEnable per component
// in order. Deactivation runs children before parents. Activating, enabling and destroying from
// inside a hook take effect for flags and hooks at once.
//
// What a hook, event, routine or delayed call may do while it runs:
//   - Anything to any object, its own included: activate, deactivate, destroy (at the end of the
//     frame), re-parent, enable or disable components, start routines, cancel delayed calls. A
//     component it switched off is not called again in the pass under way.
//   - End routines that are running, its own included: a routine that deactivates its object (or
//     whose nested routine does) runs on to its next wait or its end, and is then dropped. Its
//     frame is freed only once it is suspended.
//   - OnDisable and OnDestroy run on an object that is already inactive in the scene. In the
//     destroy pass the object and its whole subtree are dying: children are destroyed (their
//     OnDestroy run) before their parent, so a parent's OnDestroy finds its children gone. A
//     dying object accepts no new children and no new components and cannot be re-parented:
//     World::CreateObject under it and World::AddComponent on it throw EngineError (which ends
//     the hook with one error line), SetParent onto it or of it writes one error line and
//     changes nothing. It cannot be activated again, and starting a routine on it is refused.
//     Building elsewhere (a new root, Instantiate of a live original) is fine.
//
// Failures: a missing reference or a missing component throws EngineError; the dispatcher ends
// the hook, logs one error line naming object, kind and hook, and the game goes on.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Events.h"
#include "host/core/Ref.h"
#include "host/core/Routine.h"
#include "host/core/SceneObject.h"

namespace eva {

class Engine;
class EngineLog;
class Time;
struct KindInfo;

enum class Hook : std::uint8_t {
  Wake,
  Enable,
  Disable,
  Start,
  Frame,
  LateFrame,
  PhysicsStep,
  PostRender,
  Gui,
  Destroy,
  TriggerEnter,
  TriggerStay,
  TriggerExit,
  CollisionEnter,
  CapsuleHit,
  Count
};
using HookMask = std::uint32_t;
constexpr HookMask HookBit(Hook h) {
  return HookMask{1} << static_cast<unsigned>(h);
}
std::string_view HookName(Hook h);  // "frame", "trigger-enter", ...

// Hooks served from per-hook dispatch lists.
inline constexpr std::array<Hook, 5> kListHooks{Hook::Frame, Hook::LateFrame, Hook::PhysicsStep,
                                                Hook::PostRender, Hook::Gui};
constexpr int ListIndex(Hook h) {
  switch (h) {
    case Hook::Frame:
      return 0;
    case Hook::LateFrame:
      return 1;
    case Hook::PhysicsStep:
      return 2;
    case Hook::PostRender:
      return 3;
    case Hook::Gui:
      return 4;
    default:
      return -1;
  }
}

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void OnWake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnStart() {}
  virtual void OnFrame() {}
  virtual void OnLateFrame() {}
  virtual void OnPhysicsStep() {}
  virtual void OnPostRender() {}
  virtual void OnGui() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  virtual void OnTriggerStay(Collider& /*other*/) {}
  virtual void OnTriggerExit(Collider& /*other*/) {}
  virtual void OnCollisionEnter(const Collision& /*collision*/) {}
  virtual void OnCapsuleHit(const CapsuleHit& /*hit*/) {}

  SceneObject& GetObject() const { return *m_object; }
  const KindInfo& Kind() const { return *m_kind; }
  std::string_view KindName() const;
  World& GetWorld() const { return m_object->GetWorld(); }
  Engine& GetEngine() const;
  EngineLog& Log() const;
  const Time& GetTime() const;

  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // Enabled and its object active in the scene.
  bool IsLive() const { return m_live; }
  bool Started() const { return m_started; }
  Handle GetHandle() const { return m_handle; }
  // Creation order: scene order for the components of a loaded scene, then run-time additions.
  std::uint64_t Order() const { return m_order; }
  const ObjectStore* Store() const;

  template <class T>
  T* FindComponent() const {
    return m_object->Find<T>();
  }
  template <class T>
  T& RequireComponent() const {
    return m_object->Require<T>();
  }

  // Timed routines (see Routine.h). Starting one on an inactive object logs an error and
  // discards it.
  void StartRoutine(Routine routine);
  // Delayed and repeating calls of this component's public operations, by name, in scaled
  // time. They go on while the object is inactive or the component disabled, and end when
  // cancelled or when the object is destroyed.
  void Invoke(std::string_view operation, double delay);
  void InvokeRepeating(std::string_view operation, double firstDelay, double period);
  void CancelInvoke();
  void CancelInvoke(std::string_view operation);
  bool IsInvoking(std::string_view operation) const;

 private:
  friend class World;
  friend class Scheduler;
  friend class DispatchList;

  SceneObject* m_object = nullptr;
  const KindInfo* m_kind = nullptr;
  Handle m_handle;
  std::uint64_t m_order = 0;
  HookMask m_hooks = 0;                                       // copied from the kind
  std::array<std::uint32_t, kListHooks.size()> m_listSlot{};  // index + 1 in each list, 0: none
  std::uint32_t m_invokeHead = 0;                             // scheduler slot + 1, 0: none
  bool m_enabled = true;
  bool m_woken = false;
  bool m_started = false;
  bool m_live = false;
  bool m_queuedStart = false;
  bool m_joined = false;  // in its dispatch lists
};

template <class T>
Ref<T>::Ref(T& component) : m_store(component.Store()), m_handle(component.GetHandle()) {}
template <class T>
Ref<T>::Ref(T* component) {
  if (component != nullptr) *this = Ref<T>(*component);
}

}  // namespace eva
