// Overlaps and their events. Each step decides which pairs of colliders touch, keeps the
// overlaps that began, went on and ended, and afterwards raises trigger-enter, -stay, -exit and
// collision-enter on both sides.
//
// Trigger pairs are decided exactly, in every step, by the shapes where they are now: Bullet's
// broad phase lists the pairs whose bounds meet (TriggerPairs), and each is tested afresh
// (ShapesOverlap) unless neither side changed since the last test. So an overlap that ends in a
// step exits in that step, however many end together, and a collider that steps out and back in
// gets an exit and an enter. Solid pairs are read off Bullet's contact manifolds, which the
// solver needs anyway: they touch within kSolidTouch.
//
// Events are queued during the scan and raised after it in a fixed order: enters and stays of
// trigger pairs in the order their pairs were listed, then collision-enters in the order of
// Bullet's manifolds, then exits in the order of the overlap table.

#include <algorithm>
#include <cassert>
#include <cmath>

#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

// Solid colliders touch within this distance (resting contacts hover around 0).
constexpr float kSolidTouch = 0.005f;

void SideOf(const btCollisionObject* o, std::uint32_t& record, std::uint32_t& body) {
  const auto index = static_cast<std::uint32_t>(o->getUserIndex());
  if (o->getUserIndex2() == kOwnObject)
    record = index;
  else
    body = index;
}

}  // namespace

// --- the broad phase's trigger pairs -------------------------------------------------------------

btBroadphasePair* TriggerPairs::addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) {
  const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
  if (o0->hasContactResponse() && o1->hasContactResponse()) return nullptr;
  TriggerPair t;
  t.key = PairMap::Key(static_cast<std::uint32_t>(p0->getUid()),
                       static_cast<std::uint32_t>(p1->getUid()));
  SideOf(o0, t.r0, t.b0);
  SideOf(o1, t.r1, t.b1);
  m_index.Set(t.key, static_cast<std::uint32_t>(pairs.size()));
  pairs.push_back(t);
  stays.emplace_back();
  ++changes;
  return nullptr;
}

void* TriggerPairs::removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1,
                                          btDispatcher*) {
  const std::uint64_t key = PairMap::Key(static_cast<std::uint32_t>(p0->getUid()),
                                         static_cast<std::uint32_t>(p1->getUid()));
  const std::uint32_t i = m_index.Find(key);
  if (i == PairMap::kNone) return nullptr;
  m_index.Erase(key);
  if (i + 1 != pairs.size()) {
    pairs[i] = pairs.back();
    stays[i] = stays.back();
    m_index.Set(pairs[i].key, i);
  }
  pairs.pop_back();
  stays.pop_back();
  ++changes;
  return nullptr;
}

// --- overlaps ------------------------------------------------------------------------------------

void PhysicsService::Impl::Placement(std::uint32_t r, const btCollisionShape*& s,
                                     btTransform& t) const {
  const ColliderRec& rec = colliders[r];
  s = rec.shape->shape.get();
  if (rec.role == Role::Child) {
    const BodyRec& b = bodies[rec.body];
    const btTransform& body = b.body->getWorldTransform();
    t = b.direct ? body : body * rec.local;
    return;
  }
  t = rec.own->getWorldTransform();
}

bool PhysicsService::Impl::Overlapping(std::uint32_t r0, std::uint32_t r1) {
  const btCollisionShape *s0, *s1;
  btTransform t0, t1;
  Placement(r0, s0, t0);
  Placement(r1, s1, t1);
  return ShapesOverlap(*s0, t0, *s1, t1);
}

std::uint32_t PhysicsService::Impl::Touch(std::uint32_t r0, std::uint32_t r1,
                                          const btPersistentManifold* m, int point) {
  if (r0 == kNoRecord || r1 == kNoRecord || r0 == r1) return kNoRecord;
  const std::uint8_t flags = colliders.Hot(r0).flags | colliders.Hot(r1).flags;
  const bool trigger = (flags & kHotTrigger) != 0;
  // Solid contacts raise collision events only with a body the solver moves; the character
  // capsule reports its own contacts while it moves.
  if (!trigger && ((flags & kHotCharacter) != 0 || (flags & kHotDynamic) == 0)) return kNoRecord;
  const std::uint32_t a = std::min(r0, r1), b = std::max(r0, r1);
  const std::uint32_t genA = colliders.Hot(a).generation, genB = colliders.Hot(b).generation;
  const OverlapTracker::Touched t = overlaps.Touch(a, b, genA, genB, trigger);
  if (!t.began) {
    if (trigger && !t.again)
      overlaps.Queue({Hook::TriggerStay, a, b, genA, genB, OverlapTracker::kNone});
    return t.slot;
  }
  QueuedEvent e{
      trigger ? Hook::TriggerEnter : Hook::CollisionEnter, a, b, genA, genB, OverlapTracker::kNone};
  if (!trigger && m != nullptr) {
    const btPersistentManifold& manifold = *m;
    const btManifoldPoint& p = manifold.getContactPoint(point);
    // The manifold's body0 is r0's object; orient the contact for the pair's a side.
    const bool aIsBody0 = a == r0;
    const auto velocityOf = [&](const btCollisionObject* o) {
      const btRigidBody* rb = btRigidBody::upcast(o);
      return rb ? FromBt(rb->getLinearVelocity()) : Vec3(0.0f);
    };
    const Vec3 v0 = velocityOf(manifold.getBody0()), v1 = velocityOf(manifold.getBody1());
    ContactInfo info;
    info.point = FromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5));
    info.normalOnB = FromBt(p.m_normalWorldOnB) * (aIsBody0 ? 1.0f : -1.0f);
    info.relativeVelocity = aIsBody0 ? v0 - v1 : v1 - v0;
    e.detail = overlaps.AddContact(info);
  }
  overlaps.Queue(e);
  return t.slot;
}

void PhysicsService::Impl::Scan() {
  overlaps.BeginScan();
  ScanTriggers();
  ScanManifolds();
  EndUnseen();
}

// The colliders of one body (its solid children and its triggers) never overlap each other.
bool PhysicsService::Impl::SameBody(std::uint32_t r0, std::uint32_t r1) const {
  const std::uint32_t b = colliders[r0].body;
  return r0 == r1 || (b != kNoRecord && b == colliders[r1].body);
}

void PhysicsService::Impl::ReadStay(std::size_t i, std::uint32_t a, std::uint32_t b,
                                    std::uint64_t made) {
  TriggerPair& p = triggerPairs.pairs[i];
  DirectStay& d = triggerPairs.stays[i];
  p.stayMade = static_cast<std::uint32_t>(made);
  p.direct = true;
  for (int side = 0; side < 2; ++side) {
    const std::uint32_t r = side == 0 ? a : b;
    const EventTargets& t = HandlersOf(r);
    d.collider[side] = colliders.Hot(r).collider;
    d.object[side] = colliders.Hot(r).object;
    d.handler[side] = nullptr;
    if ((t.hooks & HookBit(Hook::TriggerStay)) == 0) continue;
    if (t.n == EventTargets::kMany) {
      p.direct = false;
      continue;
    }
    for (std::uint8_t k = 0; k < t.n; ++k) {
      if ((t.mask[k] & HookBit(Hook::TriggerStay)) == 0) continue;
      if (d.handler[side] != nullptr) p.direct = false;  // two of them: looked up
      d.handler[side] = t.component[k];
    }
  }
}

void PhysicsService::Impl::ScanTriggers() {
  const std::uint32_t step = overlaps.Step();
  const std::uint64_t made = engine.GetWorld().ComponentsMade();
  const auto unchanged = [&](std::uint32_t r) { return colliders.ChangedStamp(r) < step; };
  for (std::size_t i = 0; i < triggerPairs.pairs.size(); ++i) {
    TriggerPair& p = triggerPairs.pairs[i];
    if (p.r0 != kNoRecord && p.r1 != kNoRecord) {
      // Neither side moved, changed or left since the last test: the shapes overlap as they did,
      // and while no component has been made since, the handlers of its stay are the ones read.
      if (p.known && unchanged(p.r0) && unchanged(p.r1)) {
        if (p.slot == kNoRecord) continue;
        const std::uint32_t a = std::min(p.r0, p.r1), b = std::max(p.r0, p.r1);
        if (overlaps.Continue(p.slot, a, b)) {
          const Overlap& ov = overlaps.At(p.slot);
          if (p.stayMade != static_cast<std::uint32_t>(made)) ReadStay(i, a, b, made);
          overlaps.Queue({Hook::TriggerStay, a, b, ov.genA, ov.genB,
                          p.direct ? static_cast<std::uint32_t>(i) : OverlapTracker::kNone});
        }
        continue;
      }
      p.known = true;
      p.slot = kNoRecord;
      p.stayMade = 0xFFFFFFFFu;
      if (!SameBody(p.r0, p.r1) && Overlapping(p.r0, p.r1)) p.slot = Touch(p.r0, p.r1, nullptr, -1);
      continue;
    }
    // A compound body against a trigger: each of its colliders is an overlap of its own.
    const std::uint32_t other = p.r0 != kNoRecord ? p.r0 : p.r1;
    const std::uint32_t body = p.b0 != kNoRecord ? p.b0 : p.b1;
    if (other == kNoRecord || body == kNoRecord || colliders[other].body == body) continue;
    for (const std::uint32_t child : bodies[body].children)
      if (Overlapping(child, other)) Touch(child, other, nullptr, -1);
  }
}

void PhysicsService::Impl::ScanManifolds() {
  std::vector<ManifoldEntry>& list = dispatcher.entries;
  assert(static_cast<int>(list.size()) == dispatcher.getNumManifolds());
  const std::size_t n = list.size();
  const std::uint32_t step = overlaps.Step();
  const auto minDistance = [](const btPersistentManifold& m, int points, int& best) {
    float depth = 1e30f;
    for (int j = 0; j < points; ++j)
      if (const float d = m.getContactPoint(j).getDistance(); d < depth) {
        depth = d;
        best = j;
      }
    return depth;
  };
  const auto unchanged = [&](const ManifoldEntry& e) {
    return e.known && colliders.ChangedStamp(e.r0) < step && colliders.ChangedStamp(e.r1) < step;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 8 < n) {
      // After Bullet's step none of its manifolds is in cache: ask for those to be read.
      const ManifoldEntry& ahead = list[i + 8];
      if (!unchanged(ahead)) {
        __builtin_prefetch(&ahead.manifold->m_companionIdA);  // beside its point count
        __builtin_prefetch(&ahead.manifold->getContactPoint(0).m_distance1);
      }
    }
    ManifoldEntry& e = list[i];
    // Neither side moved, changed or left since the last scan: Bullet found what it found then.
    if (unchanged(e)) {
      if (e.slot == kNoRecord) continue;
      overlaps.ContinueFrom(e.slot, e.manifold);
      continue;
    }
    btPersistentManifold& m = *e.manifold;
    const int points = m.getNumContacts();
    if (e.r0 != kNoRecord) {
      // One collider on each side.
      e.known = true;
      e.slot = kNoRecord;
      int best = -1;
      if (points == 0 || minDistance(m, points, best) >= kSolidTouch) continue;
      const std::uint32_t slot = Touch(e.r0, e.r1, &m, best);
      if (slot != kNoRecord) {
        overlaps.SetSource(slot, &m);
        e.slot = slot;
      }
      continue;
    }
    // A compound body: each contact point names the child collider it belongs to.
    const btCollisionObject* o0 = m.getBody0();
    const btCollisionObject* o1 = m.getBody1();
    for (int j = 0; j < points; ++j) {
      const btManifoldPoint& p = m.getContactPoint(j);
      const std::uint32_t r0 = Resolve(o0, p.m_index0);
      const std::uint32_t r1 = Resolve(o1, p.m_index1);
      if (r0 == kNoRecord || r1 == kNoRecord) continue;
      if (p.getDistance() < kSolidTouch) Touch(r0, r1, &m, j);
    }
  }
}

void PhysicsService::Impl::EndUnseen() {
  // Overlaps not seen in this step have ended: with an exit when both sides are still the ones
  // it began with, otherwise silently.
  overlaps.EndUnseen([&](const Overlap& ov) {
    return colliders.Hot(ov.a).generation == ov.genA && colliders.Hot(ov.b).generation == ov.genB;
  });
}

// --- dispatch ------------------------------------------------------------------------------------

const EventTargets& PhysicsService::Impl::HandlersOf(std::uint32_t r) {
  EventTargets& t = colliders.Targets(r);
  const std::uint64_t made = engine.GetWorld().ComponentsMade();
  if (t.made == made) return t;
  const std::vector<Component*>& list = colliders.Hot(r).object->Components();
  t.made = made;
  if (t.count == list.size() && t.n != EventTargets::kMany && t.count != 0) return t;
  constexpr HookMask kEvents = HookBit(Hook::TriggerEnter) | HookBit(Hook::TriggerStay) |
                               HookBit(Hook::TriggerExit) | HookBit(Hook::CollisionEnter);
  t.count = static_cast<std::uint32_t>(list.size());
  t.hooks = 0;
  t.n = 0;
  for (Component* c : list) {
    const HookMask m = c->Kind().hooks & kEvents;
    if (m == 0) continue;
    t.hooks |= m;
    if (t.n == EventTargets::kMany) continue;
    if (t.n == EventTargets::kInline) {
      t.n = EventTargets::kMany;
      continue;
    }
    t.mask[t.n] = m;
    t.component[t.n] = c;
    ++t.n;
  }
  colliders.SetHandlerHooks(r, t.hooks, made);
  return t;
}

// An event on one side, the side looked up first: a stay the scan could not read the handlers of,
// any other event, and every event after a handler changed the world (see Dispatch). Handlers may
// have enabled colliders (records grow) or disabled them (generations move on). Each side whose
// collider is still the one the event was raised for gets it, whatever the other side did in its
// handler, on each of its object's components while the object stays active; a side that left
// gets nothing more, and the other side is still told which collider it was. The handlers of a
// side are found in its record (Targets): an object none of whose components handles the event
// costs nothing more. Kept out of Dispatch's loop, which stays lean for the stays that need no
// look-up.
__attribute__((noinline)) void PhysicsService::Impl::RaiseSide(const QueuedEvent& e, int side,
                                                               std::uint32_t made) {
  World& w = engine.GetWorld();
  const HookMask bit = HookBit(e.hook);
  const std::uint32_t self = side == 0 ? e.a : e.b, other = side == 0 ? e.b : e.a;
  const std::uint32_t selfGen = side == 0 ? e.genA : e.genB;
  const std::uint32_t otherGen = side == 0 ? e.genB : e.genA;
  if (colliders.Hot(self).generation != selfGen) return;  // this side left physics
  // A side without a handler is told by its record alone.
  const ColliderHot& h = colliders.Hot(self);
  const HookMask hooks = h.handlersMade == made ? h.handlerHooks : HandlersOf(self).hooks;
  if ((hooks & bit) == 0) return;
  const EventTargets& t = HandlersOf(self);
  Collider* otherCollider = colliders.Hot(other).generation == otherGen
                                ? colliders.Hot(other).collider
                                : overlaps.DepartedCollider(other, otherGen);
  if (otherCollider == nullptr) return;  // gone for good (destroyed at once)
  const auto call = [&](Component& c) {
    switch (e.hook) {
      case Hook::TriggerEnter:
        c.OnTriggerEnter(*otherCollider);
        break;
      case Hook::TriggerStay:
        c.OnTriggerStay(*otherCollider);
        break;
      case Hook::TriggerExit:
        c.OnTriggerExit(*otherCollider);
        break;
      case Hook::CollisionEnter: {
        const ContactInfo& info = overlaps.Contact(e.detail);
        Collision col;
        col.other = otherCollider;
        col.point = info.point;
        col.normal = side == 0 ? info.normalOnB : -info.normalOnB;
        col.relativeVelocity = side == 0 ? info.relativeVelocity : -info.relativeVelocity;
        c.OnCollisionEnter(col);
        break;
      }
      default:
        break;
    }
  };
  if (t.n == EventTargets::kMany) {
    w.RaiseEvent(*colliders.Hot(self).object, e.hook, call);
    return;
  }
  // A copy: a handler may add components to the object, which renews the record's targets
  // (those added get the next event, not this one).
  // The side's collider is in physics, so its object is active; once a handler has run the
  // object may not be.
  const EventTargets handlers = t;
  SceneObject& object = *colliders.Hot(self).object;
  bool ran = false;
  for (std::uint8_t k = 0; k < handlers.n; ++k) {
    if ((handlers.mask[k] & bit) == 0) continue;
    if (ran && !object.ActiveInScene()) break;
    Component& c = *handlers.component[k];
    w.Guard(c, HookName(e.hook), [&] { call(c); });
    ran = true;
  }
}

void PhysicsService::Impl::Dispatch() {
  World& w = engine.GetWorld();
  const std::vector<QueuedEvent>& events = overlaps.Events();
  const auto made = static_cast<std::uint32_t>(w.ComponentsMade());
  // A stay the scan read the handlers of (QueuedEvent::Direct) goes straight to them while no
  // record has been renewed, no component made and no trigger pair listed or dropped since: then
  // every side is still the collider the event was raised for, its object's handlers are the ones
  // read and the pair's DirectStay is where the event says.
  const std::uint64_t renewals = colliders.Renewals(), madeAll = w.ComponentsMade();
  const std::uint64_t pairChanges = triggerPairs.changes;
  const auto unchanged = [&] {
    return colliders.Renewals() == renewals && w.ComponentsMade() == madeAll &&
           triggerPairs.changes == pairChanges;
  };
  const std::vector<DirectStay>& stays = triggerPairs.stays;
  const std::string_view stayLabel = HookName(Hook::TriggerStay);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The handlers' components and the other sides' objects (a handler compares the other's
    // tag) are scattered: ask for them ahead of time.
    constexpr std::size_t kOthers = 40, kAhead = 8, kStays = 80;
    if (i + kStays < events.size() && events[i + kStays].Direct() != OverlapTracker::kNone) {
      const char* d = reinterpret_cast<const char*>(&stays[events[i + kStays].detail]);
      __builtin_prefetch(d);
      __builtin_prefetch(d + sizeof(DirectStay) - 1);
    }
    if (i + kOthers < events.size()) {
      const QueuedEvent& ahead = events[i + kOthers];
      if (ahead.Direct() != OverlapTracker::kNone) {
        const DirectStay& d = stays[ahead.detail];
        for (int side = 0; side < 2; ++side)
          if (d.handler[side] != nullptr) {
            // The component's own fields begin past the first line of its base.
            __builtin_prefetch(d.handler[side]);
            __builtin_prefetch(reinterpret_cast<const char*>(d.handler[side]) + 64);
            __builtin_prefetch(d.collider[1 - side]);
            __builtin_prefetch(&d.object[1 - side]->Tag());
          }
      } else {
        for (const std::uint32_t r : {ahead.a, ahead.b})
          if (const SceneObject* o = colliders.Hot(r).object) {
            __builtin_prefetch(&o->Tag());
            __builtin_prefetch(colliders.Hot(r).collider);
          }
      }
    }
    if (i + kAhead < events.size()) {
      const QueuedEvent& ahead = events[i + kAhead];
      if (ahead.Direct() == OverlapTracker::kNone) {
        const HookMask bit = HookBit(ahead.hook);
        for (int side = 0; side < 2; ++side) {
          const std::uint32_t r = side == 0 ? ahead.a : ahead.b;
          const ColliderHot& h = colliders.Hot(r);
          if (h.object == nullptr || (h.handlerHooks & bit) == 0) continue;
          const EventTargets& t = colliders.Targets(r);
          if (t.n == EventTargets::kMany) continue;
          for (std::uint8_t k = 0; k < t.n; ++k)
            if ((t.mask[k] & bit) != 0) __builtin_prefetch(t.component[k]);
        }
      }
    }
    const QueuedEvent& e = events[i];
    for (int side = 0; side < 2; ++side) {
      if (e.Direct() == OverlapTracker::kNone || !unchanged()) {
        RaiseSide(e, side, made);
        continue;
      }
      const DirectStay& d = stays[e.detail];
      Component* c = d.handler[side];
      if (c == nullptr) continue;
      Collider& otherCollider = *d.collider[1 - side];
      w.Guard(*c, stayLabel, [&] { c->OnTriggerStay(otherCollider); });
    }
  }
  overlaps.ClearQueued();
}

}  // namespace eva
