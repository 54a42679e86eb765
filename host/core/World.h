#pragma once
// The world: every scene object and component of the running scene (and its templates), the
// per-hook dispatch lists, the start-up queue, the destroy queue and the scheduler. It survives
// scene switches (Clear() empties it), so references taken in an old scene read as missing.
//
// Activation pass (SetActive true, parent live): the object becomes active in the scene; for
// each component in order: OnWake if it never ran, then OnEnable if enabled; the component is
// queued for its start-up point. Then its children with their own flag set, in order.
// Deactivation pass: children first (post-order), then the object: its routines end, and each
// live component gets OnDisable and leaves its dispatch lists.
// Destroy: requests are carried out at the end of the frame (FlushDestroys): the deactivation
// pass if the object was active, then OnDestroy for every component whose OnWake ran, children
// before parents; its delayed calls end; then the slots are freed and references read missing.

#include <cstdint>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Ref.h"
#include "host/core/SceneObject.h"
#include "host/core/Scheduler.h"

namespace eva {

class Engine;
struct KindInfo;

// Per-hook list of live, started components, in order. Removal during a pass leaves a hole that
// is skipped; additions wait for the next pass.
class DispatchList {
 public:
  explicit DispatchList(int index) : m_index(index) {}
  void Add(Component& c);
  void Remove(Component& c);
  template <class F>
  void Run(F&& f) {
    Maintain();
    const std::size_t n = m_items.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Components and their objects are scattered over the heap: fetch both a few calls
      // ahead, or each call waits for memory (most hooks touch their object's transform).
      if (i + kAhead < n) PrefetchComponent(m_items[i + kAhead]);
      if (i + kAhead / 2 < n) PrefetchObject(m_items[i + kAhead / 2]);
      if (Component* c = m_items[i]) f(*c);
    }
  }
  std::size_t Size() const { return m_items.size() - m_holes + m_pending.size(); }

 private:
  static constexpr std::uint32_t kPending = 0xFFFFFFFFu;
  static constexpr std::size_t kAhead = 8;
  static void PrefetchComponent(const Component* c) {
    if (c == nullptr) return;
    __builtin_prefetch(c);
    __builtin_prefetch(reinterpret_cast<const char*>(c) + 64);
  }
  static void PrefetchObject(const Component* c) {
    if (c != nullptr) __builtin_prefetch(c->m_object);
  }
  void Maintain();
  int m_index;
  std::vector<Component*> m_items;
  std::vector<Component*> m_pending;
  std::size_t m_holes = 0;
};

class World {
 public:
  explicit World(Engine& engine);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Engine& GetEngine() const { return m_engine; }
  ObjectStore& GetStore() { return m_store; }
  const ObjectStore& GetStore() const { return m_store; }
  Scheduler& GetScheduler() { return m_scheduler; }

  // --- objects --------------------------------------------------------------------------------
  // A new object under `parent` (nullptr: a scene root), with its own flag `active`.
  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr, bool active = true);
  // Adds a component; on an object active in the scene it wakes and enables at once.
  Component& AddComponent(SceneObject& object, const KindInfo& kind);
  template <class T>
  T& AddComponent(SceneObject& object) {
    return static_cast<T&>(AddComponent(object, KindOfType(typeid(T))));
  }
  void SetActive(SceneObject& object, bool active);
  void SetEnabled(Component& component, bool enabled);
  void SetParent(SceneObject& object, SceneObject* parent, bool keepWorldPose);
  void SetId(SceneObject& object, std::string id) { object.m_id = std::move(id); }
  // Marks an object and its children as template: never live, never found by tag.
  void MarkTemplate(SceneObject& root);

  // While building (scene load, instantiate), new objects take their flags but nothing wakes;
  // EndBuild runs the activation pass over the given roots, in order.
  void BeginBuild() { ++m_building; }
  void EndBuild(const std::vector<SceneObject*>& roots);

  // A deep copy of `original` with its children, components and field values (tunable and
  // hidden fields; internal ones start at their defaults). References that point inside the
  // original point to the counterparts in the copy. The copy is a scene root at the given world
  // pose, with the original's own active flag; copies carry no id.
  ObjectRef Instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation);
  ObjectRef Instantiate(const SceneObject& original);

  // Destroys at the end of this frame, or after `delay` seconds of scaled time (the wait goes on
  // while the object is inactive).
  void Destroy(SceneObject& object, double delay = 0.0);

  // The first object active in the scene with this tag, in scene order; nullptr if none.
  SceneObject* FindWithTag(std::string_view tag) const;
  SceneObject* FindById(std::string_view id) const;
  // "/Root/Child" by names; the first match in scene order.
  SceneObject* FindByPath(std::string_view path) const;
  const std::vector<SceneObject*>& Roots() const { return m_roots; }
  const std::vector<SceneObject*>& TemplateRoots() const { return m_templateRoots; }
  std::size_t ObjectCount() const { return m_store.objects.Size(); }
  // Every non-template object, depth first in scene order.
  template <class F>
  void ForEachObject(F&& f) const {
    for (std::size_t i = 0; i < m_roots.size(); ++i) Walk(*m_roots[i], f);
  }

  // --- pose watching ---------------------------------------------------------------------------
  // A service that mirrors objects' poses (physics) watches them (counted: one watch per call
  // with true, undone by one with false) and drains those whose world pose changed since its last
  // drain, instead of polling every object. Each moved object is listed once; a destroyed one is
  // skipped. One consumer per world.
  void WatchPose(SceneObject& o, bool watch) {
    if (watch) {
      if (o.m_poseWatchers++ == 0) CountWatched(&o, 1);
    } else if (o.m_poseWatchers > 0 && --o.m_poseWatchers == 0) {
      CountWatched(&o, -1);
    }
  }
  template <class F>
  void DrainMovedObjects(F&& f) {
    m_movedScratch.clear();
    m_movedScratch.swap(m_moved);
    for (const ObjectRef& r : m_movedScratch)
      if (SceneObject* o = r.TryGet()) {
        o->m_poseQueued = false;
        f(*o);
      }
  }

  // --- frame loop (called by Engine) ----------------------------------------------------------
  void RunStartups();
  void Dispatch(Hook hook);
  // Raises an event hook on every component of `object` that has it, while the object stays
  // active in the scene.
  template <class F>
  void RaiseEvent(SceneObject& object, Hook hook, F&& call);
  // Whether RaiseEvent(object, hook, ...) could reach a component (it has one with the hook),
  // so a dispatcher can skip an object without more of it than this flag.
  static bool HasEventHook(const SceneObject& object, Hook hook) {
    return (object.m_componentHooks & HookBit(hook)) != 0;
  }
  // Components made so far. Components are only ever added to a live object (they go with it),
  // so what a dispatcher keeps of an object's components is current while this has not moved.
  std::uint64_t ComponentsMade() const { return m_componentsMade; }
  void FlushDestroys();
  // Destroys everything (scene teardown): disable and destroy hooks run, nothing else does.
  void Clear();
  bool TearingDown() const { return m_tearingDown; }
  std::size_t ListSize(Hook hook) const;

  // --- activity lines ---------------------------------------------------------------------------
  // With activity logging on, activation, deactivation, enabling, disabling and destroying each
  // write an info line naming the object (and the hook that caused it, when one runs). Nothing is
  // written while a scene is built or torn down.
  void SetLogActivity(bool on) { m_logActivity = on; }
  void PauseActivityLog(bool paused) { m_activityPaused = paused; }
  // Names the component and hook that run, for activity lines. Costs a test while logging is off.
  class HookScope {
   public:
    HookScope(World& w, const Component& c, std::string_view label) : m_world(w) {
      if (!w.m_logActivity) return;
      m_on = true;
      m_savedComponent = std::exchange(w.m_hookComponent, &c);
      m_savedLabel = std::exchange(w.m_hookLabel, label);
    }
    ~HookScope() {
      if (!m_on) return;
      m_world.m_hookComponent = m_savedComponent;
      m_world.m_hookLabel = m_savedLabel;
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

   private:
    World& m_world;
    const Component* m_savedComponent = nullptr;
    std::string_view m_savedLabel;
    bool m_on = false;
  };

  // --- failures -------------------------------------------------------------------------------
  template <class F>
  void Guard(Component& c, std::string_view label, F&& f) {
    HookScope scope(*this, c, label);
    try {
      f();
    } catch (...) {
      ReportCurrentException(c, label);
    }
  }
  // Call inside a catch block: writes the one error line for a failed hook.
  void ReportCurrentException(Component& c, std::string_view label);
  void ReportError(Component& c, std::string_view label, std::string_view what);
  // "ActiveOnTag on /Level/Switch" for error lines.
  static std::string Describe(const Component& c);

 private:
  friend class SceneObject;
  template <class F>
  static void Walk(SceneObject& o, F& f) {
    if (o.m_template) return;
    f(o);
    for (std::size_t i = 0; i < o.m_children.size(); ++i) Walk(*o.m_children[i], f);
  }
  const KindInfo& KindOfType(std::type_index type) const;
  SceneObject& NewObject(std::string name, SceneObject* parent);
  Component& NewComponent(SceneObject& object, const KindInfo& kind);
  bool ShouldBeActive(const SceneObject& o) const;
  void ActivateTree(SceneObject& o);
  void DeactivateTree(SceneObject& o);
  void WakeAndEnable(Component& c);
  void GoLive(Component& c);
  void GoDead(Component& c);
  void JoinLists(Component& c);
  void LeaveLists(Component& c);
  void DestroyNow(SceneObject& o);
  void DestroyTree(SceneObject& o);
  void Detach(SceneObject& o);
  void Attach(SceneObject& o, SceneObject* parent);
  // Marks the world pose of `o` and its subtree stale and lists the watched ones as moved.
  bool ActivityOn() const { return m_logActivity && !m_activityPaused && !m_tearingDown; }
  void LogActivity(std::string what);
  void PoseChanged(SceneObject& o);
  std::uint64_t NextPoseStamp() { return ++m_poseCounter; }
  // Adds `delta` to the watched count of `from` and each of its parents.
  static void CountWatched(SceneObject* from, std::int64_t delta) {
    for (SceneObject* x = from; x != nullptr; x = x->m_parent)
      x->m_watchedBelow = static_cast<std::uint32_t>(x->m_watchedBelow + delta);
  }
  SceneObject& CloneTree(const SceneObject& src, SceneObject* parent,
                         std::vector<std::pair<const Component*, Component*>>& comps,
                         std::vector<std::pair<Handle, Handle>>& objects);

  Engine& m_engine;
  ObjectStore m_store;
  Scheduler m_scheduler;
  std::vector<SceneObject*> m_roots;
  std::vector<SceneObject*> m_templateRoots;
  std::vector<DispatchList> m_lists;
  std::vector<Handle> m_startQueue;
  std::vector<ObjectRef> m_destroyQueue;
  std::uint64_t m_orderCounter = 0;
  std::uint64_t m_componentsMade = 0;
  std::uint64_t m_poseCounter = 1;
  std::vector<ObjectRef> m_moved, m_movedScratch;  // watched objects moved since the last drain
  int m_building = 0;
  bool m_tearingDown = false;
  bool m_logActivity = false;
  bool m_activityPaused = false;
  const Component* m_hookComponent = nullptr;  // the hook that runs (activity logging only)
  std::string_view m_hookLabel;
};

template <class F>
void World::RaiseEvent(SceneObject& object, Hook hook, F&& call) {
  const HookMask bit = HookBit(hook);
  if ((object.m_componentHooks & bit) == 0) return;  // no component of it has this event
  const std::size_t n = object.m_components.size();
  for (std::size_t i = 0; i < n && i < object.m_components.size(); ++i) {
    if (!object.m_activeInScene) return;
    Component* c = object.m_components[i];
    if ((c->m_hooks & bit) == 0) continue;
    Guard(*c, HookName(hook), [&] { call(*c); });
  }
}

}  // namespace eva
