/*
 * Runs the life of scene objects and their components: creation, activation, hook calls,
 * re-parenting, cloning and destruction. ActivateTree and DeactivateTree walk the tree and take
 * components live or dead; a live component enters the dispatch lists once RunStartups has started
 * it, and Dispatch calls the hooks from there. Hooks are game code that may change the tree in the
 * middle of a walk, so the walks test their state again after each call, and handles are kept
 * where an object may vanish. Destroy only queues, and FlushDestroys does the work. m_building and
 * m_tearingDown hold back activation while a tree is incomplete or being removed.
 */
#include "host/core/World.h"

#include <algorithm>

#include <fmt/core.h>

#include "host/core/Engine.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"

namespace eva {

// --- dispatch lists -----------------------------------------------------------------------------

void DispatchList::Add(Component& c) {
  // Newcomers wait here until Maintain, so m_items keeps its size and order when a hook adds a
  // component.
  m_pending.push_back(&c);
  // The component remembers its place per list: 0 for absent, kPending, or its position in m_items
  // plus 1.
  c.m_listSlot[static_cast<std::size_t>(m_index)] = kPending;
}

void DispatchList::Remove(Component& c) {
  std::uint32_t& slot = c.m_listSlot[static_cast<std::size_t>(m_index)];
  if (slot == kPending) {
    m_pending.erase(std::find(m_pending.begin(), m_pending.end(), &c));
  } else if (slot != 0) {
    // Leaves a hole instead of closing the gap, because the other components' stored positions
    // must stay valid until Maintain renumbers them.
    m_items[slot - 1] = nullptr;
    ++m_holes;
  }
  slot = 0;
}

// Closes the holes and merges the newcomers by creation order: items 1, 4, 9 with pending 7, 3
// become 1, 3, 4, 7, 9. It moves entries, so it must not run while the list is being walked.
void DispatchList::Maintain() {
  if (m_holes == 0 && m_pending.empty()) return;
  if (m_holes != 0) {
    m_items.erase(std::remove(m_items.begin(), m_items.end(), nullptr), m_items.end());
    m_holes = 0;
  }
  if (!m_pending.empty()) {
    const auto byOrder = [](const Component* a, const Component* b) {
      return a->m_order < b->m_order;
    };
    std::sort(m_pending.begin(), m_pending.end(), byOrder);
    const std::size_t mid = m_items.size();
    m_items.insert(m_items.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    // When the newcomers are all younger than the last item, appending was enough and the merge is
    // skipped.
    if (mid != 0 && byOrder(m_items[mid], m_items[mid - 1]))
      std::inplace_merge(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(mid),
                         m_items.end(), byOrder);
  }
  const auto idx = static_cast<std::size_t>(m_index);
  // Any position may have shifted, and Remove relies on these numbers to find its entry.
  for (std::size_t i = 0; i < m_items.size(); ++i)
    m_items[i]->m_listSlot[idx] = static_cast<std::uint32_t>(i + 1);
}

// --- world --------------------------------------------------------------------------------------

World::World(Engine& engine) : m_engine(engine), m_scheduler(*this), m_log(engine.Log()) {
  // The index tells each list which m_listSlot entry of a component belongs to it.
  for (std::size_t i = 0; i < kListHooks.size(); ++i) m_lists.emplace_back(static_cast<int>(i));
}

World::~World() {
  Clear();
}

const KindInfo& World::KindOfType(std::type_index type) const {
  const KindInfo* k = m_engine.GetRegistry().FindType(type);
  if (k == nullptr)
    throw EngineError(EngineError::What::Other,
                      fmt::format("component type {} is not registered", type.name()));
  return *k;
}

// Makes and attaches the object without activating it or calling a hook; that is left to the
// callers. The pose has its own allocation, which DestroyTree gives back separately.
SceneObject& World::NewObject(std::string name, SceneObject* parent) {
  auto owned =
      std::unique_ptr<SceneObject>(new SceneObject(*this, m_poses.Allocate(), std::move(name)));
  SceneObject& o = *owned;
  o.m_handle = m_store.objects.Insert(std::move(owned));
  o.m_order = ++m_orderCounter;
  Attach(o, parent);
  return o;
}

SceneObject& World::CreateObject(std::string name, SceneObject* parent, bool active) {
  if (parent != nullptr && parent->m_dying)
    throw EngineError(EngineError::What::Other,
                      fmt::format("cannot create \"{}\" under \"{}\": it is being destroyed", name,
                                  parent->Path()));
  SceneObject& o = NewObject(std::move(name), parent);
  o.m_activeSelf = active;
  // Anything created below a template is a template too, so ShouldBeActive refuses it on the next
  // line.
  if (parent != nullptr && parent->m_template) o.m_template = true;
  if (ShouldBeActive(o)) ActivateTree(o);
  return o;
}

Component& World::NewComponent(SceneObject& object, const KindInfo& kind) {
  std::unique_ptr<Component> owned = kind.create();
  Component& c = *owned;
  c.m_object = &object;
  c.m_kind = &kind;
  c.m_hooks = kind.hooks;
  // Objects and components draw from one counter, so sorting by m_order dispatches hooks in order
  // of creation.
  c.m_order = ++m_orderCounter;
  c.m_handle = m_store.components.Insert(std::move(owned));
  object.m_components.push_back(&c);
  object.m_componentHooks |= kind.hooks;
  ++m_componentsMade;
  return c;
}

Component& World::AddComponent(SceneObject& object, const KindInfo& kind) {
  if (object.m_dying)
    throw EngineError(
        EngineError::What::Other,
        fmt::format("cannot add {} to \"{}\": it is being destroyed", kind.name, object.Path()));
  Component& c = NewComponent(object, kind);
  // On an inactive object the component just waits: ActivateTree wakes it later.
  if (object.m_activeInScene) WakeAndEnable(c);
  return c;
}

void World::MarkTemplate(SceneObject& root) {
  // Deactivation comes before the marking, so the disable hooks run while the tree still counts as
  // part of the scene.
  if (root.m_activeInScene) DeactivateTree(root);
  const auto mark = [](auto& self, SceneObject& o) -> void {
    o.m_template = true;
    for (SceneObject* c : o.m_children) self(self, *c);
  };
  mark(mark, root);
  // Attach and Detach choose the root list by m_template, so a marked root has to change lists or
  // Detach would search the wrong one.
  if (root.m_parent == nullptr) {
    auto it = std::find(m_roots.begin(), m_roots.end(), &root);
    if (it != m_roots.end()) {
      m_roots.erase(it);
      m_templateRoots.push_back(&root);
    }
  }
}

// Asks only the direct parent, whose flag already covers its own ancestors; so a parent must be
// activated before its children.
bool World::ShouldBeActive(const SceneObject& o) const {
  return !o.m_template && !o.m_dying && !m_tearingDown && m_building == 0 && o.m_activeSelf &&
         (o.m_parent == nullptr || o.m_parent->m_activeInScene);
}

void World::EndBuild(const std::vector<SceneObject*>& roots) {
  if (m_building > 0) --m_building;
  if (m_building != 0) return;
  // Activating one root runs hooks that may destroy another, so all pointers are turned into
  // references before the first hook runs.
  std::vector<ObjectRef> refs(roots.begin(), roots.end());
  for (const ObjectRef& r : refs)
    if (SceneObject* o = r.TryGet(); o && !o->m_activeInScene && ShouldBeActive(*o))
      ActivateTree(*o);
}

// --- activation
// -----------------------------------------------------------------------------------

void World::SetActive(SceneObject& o, bool active) {
  if (o.m_activeSelf == active) return;
  // Stored first, because ShouldBeActive reads it. Under an inactive parent nothing else happens
  // now; the parent's activation picks the object up.
  o.m_activeSelf = active;
  if (active) {
    if (!o.m_activeInScene && ShouldBeActive(o)) ActivateTree(o);
  } else if (o.m_activeInScene) {
    DeactivateTree(o);
  }
}

// Wakes the object's own components before its children, so a child's hooks find the parent's
// components already woken.
void World::ActivateTree(SceneObject& o) {
  o.m_activeInScene = true;
  if (ActivityOn()) LogActivity(fmt::format("activated \"{}\"", o.Path()));
  const ObjectRef self(o);
  // Walks by index, since a hook may add components and make the vector reallocate.
  for (std::size_t i = 0; i < o.m_components.size(); ++i) {
    if (!o.m_activeInScene) return;  // a hook deactivated it again
    WakeAndEnable(*o.m_components[i]);
    // Tested before the loop condition reads the object again, as the hook may have led to its
    // destruction.
    if (!self) return;
  }
  for (std::size_t i = 0; i < o.m_children.size();) {
    if (!o.m_activeInScene) return;
    SceneObject* child = o.m_children[i];
    // With children A, B, C and B at i = 1, a hook that moves A away leaves B, C; place 1 now
    // holds C, so the walk restarts, passes over B and reaches C.
    if (!child->m_activeInScene && ShouldBeActive(*child)) ActivateTree(*child);
    // A hook may have moved children into or out of this list, shifting the rest: then look
    // again from the start (children already active are passed over).
    if (i < o.m_children.size() && o.m_children[i] == child)
      ++i;
    else
      i = 0;
  }
}

// Goes the opposite way to activation: children from last to first, then the routines, then the
// object's own components.
void World::DeactivateTree(SceneObject& o) {
  o.m_activeInScene = false;
  if (ActivityOn()) LogActivity(fmt::format("deactivated \"{}\"", o.Path()));
  for (std::size_t i = o.m_children.size(); i-- > 0;) {
    // A hook may have shortened the list below this index.
    if (i >= o.m_children.size()) continue;
    SceneObject& child = *o.m_children[i];
    if (child.m_activeInScene) DeactivateTree(child);
    if (o.m_activeInScene) return;  // a hook activated it again
  }
  // The object already counts as inactive, so a disable hook that tries to start a new routine is
  // refused by StartRoutine.
  m_scheduler.CancelRoutines(o);
  for (std::size_t i = 0; i < o.m_components.size(); ++i) {
    if (o.m_activeInScene) return;
    Component& c = *o.m_components[i];
    // m_enabled is left alone, so the next activation brings back just the components that were
    // enabled.
    if (c.m_live) GoDead(c);
  }
}

// Wake runs once in a component's life, even if it is disabled. The flag is set before the call so
// that a hook leading back here cannot run it twice.
void World::WakeAndEnable(Component& c) {
  if (!c.m_woken) {
    c.m_woken = true;
    if (c.m_kind->Has(Hook::Wake)) Guard(c, "wake", [&] { c.OnWake(); });
  }
  // Tested after the wake hook, which may have disabled the component or deactivated its object.
  if (c.m_enabled && !c.m_live && c.m_object->m_activeInScene) GoLive(c);
}

void World::GoLive(Component& c) {
  c.m_live = true;
  if (c.m_kind->Has(Hook::Enable)) Guard(c, "enable", [&] { c.OnEnable(); });
  // The enable hook may have switched the component off again.
  if (!c.m_live) return;
  if (!c.m_started) {
    // A component switched off and on before its start is still in the queue and must not enter it
    // twice.
    if (!c.m_queuedStart) {
      c.m_queuedStart = true;
      m_startQueue.push_back(c.m_handle);
    }
  } else {
    JoinLists(c);
  }
}

// State and lists are settled before the hook runs, so a disable hook that disables its own
// component again does not recurse.
void World::GoDead(Component& c) {
  c.m_live = false;
  LeaveLists(c);
  if (c.m_kind->Has(Hook::Disable)) Guard(c, "disable", [&] { c.OnDisable(); });
}

void World::JoinLists(Component& c) {
  // Two paths can lead here for one component: a start hook that disables and re-enables it joins
  // through GoLive, and RunStartups then joins again.
  if (c.m_joined) return;
  c.m_joined = true;
  for (Hook h : kListHooks)
    if (c.m_kind->Has(h)) m_lists[static_cast<std::size_t>(ListIndex(h))].Add(c);
}

void World::LeaveLists(Component& c) {
  if (!c.m_joined) return;
  c.m_joined = false;
  for (Hook h : kListHooks)
    if (c.m_kind->Has(h)) m_lists[static_cast<std::size_t>(ListIndex(h))].Remove(c);
}

void World::SetEnabled(Component& c, bool enabled) {
  if (c.m_enabled == enabled) return;
  c.m_enabled = enabled;
  if (ActivityOn())
    LogActivity(fmt::format("{} {}", enabled ? "enabled" : "disabled", Describe(c)));
  // A live component stops at once, also on an object whose deactivation pass is under way
  // (inactive, its components not yet reached): a hook of that pass may activate the object
  // again, and the pass then leaves the components it had not reached as they are.
  if (!enabled) {
    if (c.m_live) GoDead(c);
    return;
  }
  SceneObject& o = *c.m_object;
  // Only the flag is kept here; ActivateTree reads it when the object becomes active.
  if (!o.m_activeInScene || o.m_dying) return;
  // Goes through the wake step, because a component of an object whose activation is under way may
  // not have been woken yet.
  if (!c.m_live) WakeAndEnable(c);
}

// Start hooks may queue more components while this runs. The index loop picks them up in the same
// pass, and handles show which ones are gone.
void World::RunStartups() {
  for (std::size_t i = 0; i < m_startQueue.size(); ++i) {
    Component* c = m_store.components.Get(m_startQueue[i]);
    if (c == nullptr) continue;
    c->m_queuedStart = false;
    if (!c->m_live) continue;  // queued again when it goes live
    if (!c->m_started) {
      // Set before the hook, so that going live again inside it joins the lists instead of queuing
      // a second start.
      c->m_started = true;
      if (c->m_kind->Has(Hook::Start)) Guard(*c, "start", [&] { c->OnStart(); });
    }
    // Looked up anew, because the start hook may have removed the component. The queue is indexed
    // again, as it may have grown and moved.
    if (m_store.components.Get(m_startQueue[i]) == c && c->m_live) JoinLists(*c);
  }
  m_startQueue.clear();
}

void World::Dispatch(Hook hook) {
  const int index = ListIndex(hook);
  if (index < 0) return;
  DispatchList& list = m_lists[static_cast<std::size_t>(index)];
  const std::string_view label = HookName(hook);
  // Activity logging names the hook that runs; without it a call is the virtual call alone
  // (the flag is read once per pass, not once per component).
  const auto run = [&](auto method) {
    if (m_logActivity) {
      list.Run([&](Component& c) {
        HookScope scope(*this, c, label);
        try {
          (c.*method)();
        } catch (...) {
          ReportCurrentException(c, label);
        }
      });
      return;
    }
    // The exception is caught around each single call, so one failing component is reported and
    // the others still get their turn.
    list.Run([&](Component& c) {
      try {
        (c.*method)();
      } catch (...) {
        ReportCurrentException(c, label);
      }
    });
  };
  switch (hook) {
    case Hook::Frame:
      run(&Component::OnFrame);
      break;
    case Hook::LateFrame:
      run(&Component::OnLateFrame);
      break;
    case Hook::PhysicsStep:
      run(&Component::OnPhysicsStep);
      break;
    case Hook::PostRender:
      run(&Component::OnPostRender);
      break;
    case Hook::Gui:
      run(&Component::OnGui);
      break;
    default:
      break;
  }
}

std::size_t World::ListSize(Hook hook) const {
  const int index = ListIndex(hook);
  return index < 0 ? 0 : m_lists[static_cast<std::size_t>(index)].Size();
}

// --- destroy
// --------------------------------------------------------------------------------------

void World::Destroy(SceneObject& o, double delay) {
  if (o.m_dying) return;
  // The delay runs in scaled time. m_destroyQueued stays unset, so the object can still be
  // destroyed earlier by a call without delay.
  if (delay > 0.0) {
    m_scheduler.DestroyLater(o, delay);
    return;
  }
  if (o.m_destroyQueued) return;
  o.m_destroyQueued = true;
  m_destroyQueue.emplace_back(o);
}

// Swapping the queue out lets destroy hooks add to it, and the outer loop runs until nothing new
// arrives. An object that went with its parent is no longer found by its reference.
void World::FlushDestroys() {
  while (!m_destroyQueue.empty()) {
    std::vector<ObjectRef> queue;
    queue.swap(m_destroyQueue);
    for (const ObjectRef& r : queue)
      if (SceneObject* o = r.TryGet()) DestroyNow(*o);
  }
}

void World::DestroyNow(SceneObject& o) {
  if (o.m_dying) return;
  const auto mark = [](auto& self, SceneObject& x) -> void {
    x.m_dying = true;
    for (SceneObject* c : x.m_children) self(self, *c);
  };
  // The whole subtree is marked before any hook runs, so no hook can reactivate, re-parent or
  // extend a part of it.
  mark(mark, o);
  // All disable hooks of the tree come before its first destroy hook.
  if (o.m_activeInScene) DeactivateTree(o);
  DestroyTree(o);
}

// A dying object accepts no new children or components and cannot be re-parented, so its
// children and components only shrink here, and only by this pass. Each object stays in its
// parent's list until its own destroy hooks have run, so they see their full path.
void World::DestroyTree(SceneObject& o) {
  while (!o.m_children.empty()) DestroyTree(*o.m_children.back());
  if (ActivityOn()) LogActivity(fmt::format("destroyed \"{}\"", o.Path()));
  for (std::size_t i = 0; i < o.m_components.size(); ++i) {
    Component& c = *o.m_components[i];
    // A component that never woke gets no destroy hook, so the wake and destroy hooks stay paired.
    if (c.m_woken && c.m_kind->Has(Hook::Destroy)) Guard(c, "destroy", [&] { c.OnDestroy(); });
  }
  // Must precede the erasing below: the scheduler's slots hold plain pointers to the components.
  m_scheduler.CancelRoutines(o);
  for (Component* c : o.m_components) {
    LeaveLists(*c);
    m_scheduler.CancelInvokes(*c, -1);
  }
  Detach(o);
  std::vector<Component*> components;
  // Taken out of the object first, so it lists no components while they are being erased.
  components.swap(o.m_components);
  for (Component* c : components) m_store.components.Erase(c->m_handle);
  // Read while the object still exists; the pose is released last, after the object that points to
  // it.
  LocalPose* pose = o.m_pose;
  m_store.objects.Erase(o.m_handle);
  m_poses.Release(pose);
}

// --- hierarchy
// ------------------------------------------------------------------------------------

void World::Attach(SceneObject& o, SceneObject* parent) {
  o.m_parent = parent;
  // The subtree brings its count of watchers along to the new parent, and Detach passes on the
  // same number negated. PoseChanged relies on these counts to reach watched objects.
  if (o.m_pose->watchedBelow != 0) CountWatched(parent, o.m_pose->watchedBelow);
  if (parent != nullptr) {
    parent->m_children.push_back(&o);
  } else if (o.m_template) {
    m_templateRoots.push_back(&o);
  } else {
    m_roots.push_back(&o);
  }
}

void World::Detach(SceneObject& o) {
  std::vector<SceneObject*>& list =
      o.m_parent ? o.m_parent->m_children : (o.m_template ? m_templateRoots : m_roots);
  // From the back: teardown removes the last root first, and objects made at run time (the
  // ones destroyed most) sit at the end.
  auto it = std::find(list.rbegin(), list.rend(), &o);
  // A reverse iterator's base() lies one element further on: for B in A, B, C it gives C, so the
  // step by one is what makes it erase B.
  if (it != list.rend()) list.erase(std::next(it).base());
  if (o.m_pose->watchedBelow != 0) CountWatched(o.m_parent, -std::int64_t{o.m_pose->watchedBelow});
  o.m_parent = nullptr;
}

// Requests it cannot carry out are logged and leave the tree as it was. Without keepWorldPose the
// local values stay, so the object moves along with its new parent.
void World::SetParent(SceneObject& o, SceneObject* parent, bool keepWorldPose) {
  if (parent == o.m_parent) return;
  if (o.m_dying) {
    m_engine.Log().Error("cannot re-parent \"{}\": it is being destroyed", o.Path());
    return;
  }
  if (parent == &o) {
    m_engine.Log().Error("cannot make \"{}\" a child of itself", o.Path());
    return;
  }
  // Such a move would close a loop, and the recursive walks over children would never end.
  if (parent != nullptr && parent->IsDescendantOf(o)) {
    m_engine.Log().Error("cannot make \"{}\" a child of \"{}\": \"{}\" is one of its children",
                         o.Path(), parent->Path(), parent->Path());
    return;
  }
  if (parent != nullptr && parent->m_dying) {
    m_engine.Log().Error("cannot make \"{}\" a child of \"{}\": \"{}\" is being destroyed",
                         o.Path(), parent->Path(), parent->Path());
    return;
  }
  // Read before Detach, because these values still depend on the old parent.
  const Vec3 position = o.Position();
  const Quat rotation = o.Rotation();
  const Vec3 scale = o.LossyScale();
  Detach(o);
  Attach(o, parent);
  if (keepWorldPose) {
    if (parent != nullptr) {
      o.m_pose->position = parent->InverseTransformPoint(position);
      o.m_pose->rotation = glm::normalize(glm::inverse(parent->Rotation()) * rotation);
      // A world scale of 6 under a parent scaled by 2 becomes a local 3. Where the parent's scale
      // is 0 there is no quotient, and the world value is kept.
      const Vec3 ps = parent->LossyScale();
      o.m_localScale =
          Vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
               ps.z != 0 ? scale.z / ps.z : scale.z);
    } else {
      o.m_pose->position = position;
      o.m_pose->rotation = rotation;
      o.m_localScale = scale;
    }
  }
  o.PoseChanged();
  // Comes after the pose is final, so the hooks run by the switch see the object in its new place.
  if (o.m_activeInScene && !ShouldBeActive(o))
    DeactivateTree(o);
  else if (!o.m_activeInScene && ShouldBeActive(o))
    ActivateTree(o);
}

void World::PoseChanged(SceneObject& o) {
  o.m_pose->worldDirty = true;
  // The flag keeps an object that moves several times down to one entry in m_moved.
  if (o.m_poseWatchers != 0 && !o.m_poseQueued) {
    o.m_poseQueued = true;
    m_moved.emplace_back(o);
  }
  // A child that is already dirty and has no watchers below is passed over, which relies on
  // everything under a dirty object being dirty as well. With watchers below, the walk goes on so
  // that they get queued.
  for (SceneObject* c : o.m_children)
    if (!c->m_pose->worldDirty || c->m_pose->watchedBelow != 0) PoseChanged(*c);
}

// --- finding
// --------------------------------------------------------------------------------------

SceneObject* World::FindWithTag(std::string_view tag) const {
  // Searches depth first in root order and stops at the first active match; templates are not
  // searched.
  SceneObject* found = nullptr;
  const auto search = [&](auto& self, SceneObject& o) -> bool {
    if (!o.m_activeInScene) return false;  // children of an inactive object are inactive too
    if (o.m_tag == tag) {
      found = &o;
      return true;
    }
    for (SceneObject* c : o.m_children)
      if (self(self, *c)) return true;
    return false;
  };
  for (SceneObject* r : m_roots)
    if (search(search, *r)) break;
  return found;
}

// Inactive objects and templates are found too, with scene objects ahead of templates.
SceneObject* World::FindById(std::string_view id) const {
  SceneObject* found = nullptr;
  const auto search = [&](auto& self, SceneObject& o) -> bool {
    if (o.m_id == id) {
      found = &o;
      return true;
    }
    for (SceneObject* c : o.m_children)
      if (self(self, *c)) return true;
    return false;
  };
  for (SceneObject* r : m_roots)
    if (search(search, *r)) return found;
  for (SceneObject* r : m_templateRoots)
    if (search(search, *r)) return found;
  return nullptr;
}

SceneObject* World::FindByPath(std::string_view path) const {
  if (path.empty() || path.front() != '/') return nullptr;
  // Splits off the first name: "/a/b" gives "a" and leaves "/b", which then gives "b" and leaves
  // nothing.
  const auto next = [&](std::string_view& rest) {
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    return name;
  };
  const auto search = [&](auto& self, const std::vector<SceneObject*>& list,
                          std::string_view rest) -> SceneObject* {
    std::string_view name = next(rest);
    for (SceneObject* o : list) {
      if (o->m_name != name) continue;
      if (rest.empty()) return o;
      // Siblings may share a name, so a dead end below one of them moves on to the next.
      if (SceneObject* f = self(self, o->m_children, rest)) return f;
    }
    return nullptr;
  };
  if (SceneObject* f = search(search, m_roots, path)) return f;
  return search(search, m_templateRoots, path);
}

// --- instantiate
// ----------------------------------------------------------------------------------

namespace {

// Redirects references that point inside the copied tree to the matching copies. A reference to
// anything outside it comes back unchanged, so the copy shares that target with the original.
class InstanceMap final : public CloneMap {
 public:
  std::vector<std::pair<Handle, Handle>> objects;
  std::vector<std::pair<const Component*, Component*>> components;
  const ObjectStore* store = nullptr;

  ObjectRef MapObject(const ObjectRef& r) const override {
    for (const auto& [from, to] : objects)
      if (from == r.GetHandle()) return ObjectRef(store, to);
    return r;
  }
  Handle MapComponent(Handle h) const override {
    for (const auto& [from, to] : components)
      if (from->GetHandle() == h) return to->GetHandle();
    return h;
  }
};

}  // namespace

// Copies the structure only; the fields follow in Instantiate. The id is not copied, so FindById
// keeps finding the original, and neither is the template mark, so a copy of a template can become
// active.
SceneObject& World::CloneTree(const SceneObject& src, SceneObject* parent,
                              std::vector<std::pair<const Component*, Component*>>& comps,
                              std::vector<std::pair<Handle, Handle>>& objects) {
  SceneObject& o = NewObject(src.m_name, parent);
  o.m_tag = src.m_tag;
  o.m_activeSelf = src.m_activeSelf;
  o.m_pose->position = src.m_pose->position;
  o.m_pose->rotation = src.m_pose->rotation;
  o.m_localScale = src.m_localScale;
  // Recorded before the children are visited, which puts the root's pair first in the list.
  objects.emplace_back(src.m_handle, o.m_handle);
  for (const Component* c : src.m_components) {
    Component& copy = NewComponent(o, *c->m_kind);
    copy.m_enabled = c->m_enabled;
    comps.emplace_back(c, &copy);
  }
  for (const SceneObject* child : src.m_children) CloneTree(*child, &o, comps, objects);
  return o;
}

ObjectRef World::Instantiate(const SceneObject& original) {
  return Instantiate(original, original.Position(), original.Rotation());
}

ObjectRef World::Instantiate(const SceneObject& original, const Vec3& position,
                             const Quat& rotation) {
  if (m_tearingDown || original.m_dying) return {};
  InstanceMap map;
  map.store = &m_store;
  // Holds activation back, so no hook sees a copy whose fields are not filled in yet.
  ++m_building;
  const Vec3 scale = original.LossyScale();
  SceneObject& root = CloneTree(original, nullptr, map.components, map.objects);
  root.m_pose->position = position;
  root.m_pose->rotation = glm::normalize(rotation);
  // The copy has no parent, so the original's world scale becomes its local scale.
  root.m_localScale = scale;
  // Runs after the whole tree exists, because a field may refer to an object or component that was
  // cloned later than its owner.
  for (const auto& [src, dst] : map.components)
    for (const FieldInfo& f : src->m_kind->fields)
      if (f.access != FieldAccess::Internal) f.copy(*src, *dst, map);
  EndBuild({&root});
  // Built from the recorded handle instead of `root`, since a wake hook run by EndBuild may
  // already have removed the object.
  return ObjectRef(&m_store, map.objects.front().second);
}

// --- teardown
// -------------------------------------------------------------------------------------

namespace {
constexpr std::size_t kTeardownAhead = 8;
}  // namespace

void World::Clear() {
  // Makes ShouldBeActive and Instantiate refuse, so destroy hooks cannot bring anything to life
  // during the teardown.
  m_tearingDown = true;
  for (auto* list : {&m_roots, &m_templateRoots}) {
    while (!list->empty()) {
      // Each object is read once, scattered over the heap: those a few places on are asked for
      // before they are reached, their components once the object has come.
      const std::size_t n = list->size();
      // With 20 objects left, number 19 is destroyed now, number 11 is fetched, and number 15,
      // fetched four rounds ago, has its pose and components fetched.
      if (n > kTeardownAhead) {
        const auto* next = reinterpret_cast<const char*>((*list)[n - 1 - kTeardownAhead]);
        for (std::size_t line = 0; line < sizeof(SceneObject); line += 64)
          __builtin_prefetch(next + line);
        const SceneObject& soon = *(*list)[n - 1 - kTeardownAhead / 2];
        __builtin_prefetch(soon.m_pose);
        for (const Component* c : soon.m_components) {
          __builtin_prefetch(c);
          __builtin_prefetch(reinterpret_cast<const char*>(c) + 64);
        }
      }
      SceneObject* o = list->back();
      // Happens when a hook of that object's own destruction led here. Taking it off the list lets
      // the loop end, and the later Detach copes with not finding it.
      if (o->m_dying)
        list->pop_back();  // its destroy pass is already under way
      else
        DestroyNow(*o);
    }
  }
  // Comes after the objects are gone, because it drops slots without unlinking them from their
  // owners.
  m_scheduler.Clear();
  m_startQueue.clear();
  m_destroyQueue.clear();
  // Each list is replaced by an empty one with the same index, recovered from its place in
  // m_lists.
  for (DispatchList& l : m_lists) l = DispatchList(static_cast<int>(&l - m_lists.data()));
  m_tearingDown = false;
}

// --- activity lines
// ------------------------------------------------------------------------------

void World::LogActivity(std::string what) {
  // Names the component whose hook is running, so the line shows what caused the change.
  if (const Component* writer = m_log.Writer())
    what += fmt::format(" (by {}, {})", Describe(*writer), m_hookLabel);
  m_engine.Log().Info(std::move(what));
}

// --- failures
// -------------------------------------------------------------------------------------

std::string World::Describe(const Component& c) {
  return fmt::format("{} on \"{}\"", c.KindName(), c.GetObject().Path());
}

// Index 3 with generation 2 gives (3 << 32 | 2) + 1 = 12884901891; the added 1 makes the first
// possible handle give 1 instead of 0.
void World::ReportError(Component& c, std::string_view label, std::string_view what) {
  // The component's handle tells its repeats apart from another's with the same text.
  const std::uint64_t source = (std::uint64_t{c.m_handle.index} << 32 | c.m_handle.generation) + 1;
  m_engine.Log().Write(LogLevel::Error, fmt::format("{}, {}: {}", Describe(c), label, what),
                       source);
}

// Must be called from a catch block: rethrowing there lets one place sort the exception by type
// for every hook.
void World::ReportCurrentException(Component& c, std::string_view label) {
  try {
    throw;
  } catch (const EngineError& e) {
    if (e.Kind() == EngineError::What::MissingReference) {
      // The exception carries the address of the empty reference, which is compared with the field
      // addresses of all components on the object. A field of the failing component appears by
      // name, another's as "Kind.field", and without a match this general wording stays.
      std::string field = "a reference";
      for (const Component* owner : c.GetObject().Components())
        for (const FieldInfo& f : owner->Kind().fields)
          if (f.address && f.address(*owner) == e.Source())
            field = owner == &c ? f.name : fmt::format("{}.{}", owner->KindName(), f.name);
      ReportError(c, label, fmt::format("{} {}", field, e.what()));
    } else {
      ReportError(c, label, e.what());
    }
  } catch (const std::exception& e) {
    ReportError(c, label, fmt::format("failed: {}", e.what()));
  } catch (...) {
    ReportError(c, label, "failed with an unknown exception");
  }
}

}  // namespace eva
