#pragma once
// Inside the physics service: the Bullet world and the records that tie colliders and bodies to
// Bullet objects. Internal to host/physics: only its .cpp files include this header, so Bullet's
// types never reach a component or a game folder.
//
// Records. Each live collider has a ColliderRec and each live rigid body a BodyRec, in slot
// vectors with free lists; the component keeps its record index + 1. A record's generation
// changes when it is freed, so queued events can tell a collider that left physics (and
// perhaps came back as a new record) from the one they were raised for.
//
// Roles of a collider record:
//   Static     its own btCollisionObject (static group): colliders without a body; moved by
//              their transform at the sync point.
//   Child      a child shape of its body's compound (solid colliders of a rigid body).
//   Sensor     its own kinematic object following the body's object (triggers of a rigid body).
//   Character  the character capsule: its own kinematic object, moved by Move().
// Bullet user data: userIndex2 = kOwnObject with userIndex = the collider record (colliders' own
// objects, and bodies of a single collider at their origin), or kBodyObject with userIndex = the
// body record (compound bodies, whose contact points and ray hits name the child).
//
// Parts with invariants of their own, each stated where it is declared: ColliderTable and
// BodyTable (records, free lists, generations), OverlapTracker.h (overlaps, queued events,
// departures, contacts), PoseSync (watched objects, pending joins and rebuilds, moved objects
// whose bounds are stale), PhysicsBinding.h (the components' way in, and the one way to their
// physics state). Impl ties them to Bullet's world and holds what spans them (joining, leaving,
// the step). A later need fits one of them: ignored pairs beside the records, impulses and set
// velocities through the binding, a re-parent that keeps the world pose as a move the sync sees.
//
// Files: PhysicsService.cpp (the service and the components' binding), PhysicsRecords.cpp
// (records), PhysicsSync.cpp (the sync point, the write-back), PhysicsEvents.cpp (overlaps and
// event dispatch), PhysicsOverlap.cpp (the exact shape test of trigger pairs), PhysicsQueries.cpp
// (ray casts and ignored pairs), CharacterMotion.cpp (the capsule's move), PhysicsShapes.cpp.

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cassert>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Component.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Collider.h"
#include "host/physics/OverlapTracker.h"
#include "host/physics/PairMap.h"
#include "host/physics/PhysicsBinding.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"

namespace eva {

inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
inline constexpr int kOwnObject = 0;
inline constexpr int kBodyObject = 1;
// Broad-phase groups: static colliders never pair with each other, so every overlap has at least
// one side moved by physics.
inline constexpr int kGroupMoving = btBroadphaseProxy::DefaultFilter;
inline constexpr int kGroupStatic = btBroadphaseProxy::StaticFilter;
inline constexpr int kMaskMoving = btBroadphaseProxy::AllFilter;
inline constexpr int kMaskStatic = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;

inline btVector3 ToBt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline Vec3 FromBt(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quat FromBt(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform MakeTransform(const Vec3& p, const Quat& q) {
  return btTransform(ToBt(q), ToBt(p));
}
// Bullet's broad phase must never see a NaN or an infinity (scene data may hold "nan").
inline bool Finite(const btTransform& t) {
  const btVector3& o = t.getOrigin();
  const btQuaternion q = t.getRotation();
  return std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z()) &&
         std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()) &&
         std::isfinite(q.w());
}

// A Bullet shape and the storage it points into (triangle meshes keep their arrays).
struct BuiltShape {
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
  std::vector<btScalar> vertices;
  std::vector<int> indices;
};

// Builds the shape of `s` at `scale`. `forceConvex` turns meshes into their hull (for bodies the
// solver moves). Returns nullptr and sets `error` for a shape it cannot build.
std::unique_ptr<BuiltShape> BuildShape(const ColliderShape& s, const Vec3& scale, bool forceConvex,
                                       std::string& error);
// Triangles of a primitive mesh by name (false if there is no such primitive).
bool PrimitiveMesh(const std::string& name, std::vector<Vec3>& vertices, std::vector<int>& indices);

enum class Role : std::uint8_t { Static, Child, Sensor, Character };

// What the overlap scan and the event dispatch read of a collider record, packed apart from the
// rest so that a step over thousands of overlaps stays in cache. The generation changes when the
// record is freed (or renewed): overlaps and events carry the generation they were made with.
struct ColliderHot {
  Collider* collider = nullptr;  // nullptr: a free slot
  SceneObject* object = nullptr;
  std::uint32_t generation = 1;
  // The event hooks of its object's components (EventTargets::hooks), while the world's
  // ComponentsMade() has the low 32 bits `handlersMade`: dispatch skips a side without a handler
  // on this alone.
  HookMask handlerHooks = 0;
  std::uint32_t handlersMade = 0xFFFFFFFFu;
  std::uint8_t flags = 0;
};
inline constexpr std::uint8_t kHotTrigger = 1;
inline constexpr std::uint8_t kHotCharacter = 2;
inline constexpr std::uint8_t kHotDynamic = 4;  // a child of a body the solver moves

// The components of a collider's object that handle physics events, kept beside the record so
// that dispatch reaches them without reading the object: a step of thousands of stays would
// otherwise miss the cache on each object's flags and each component's hook bits. Current while
// the world has made no component since `made` (an object's components are only ever added);
// otherwise the object's component count says whether it has to be read again.
struct EventTargets {
  static constexpr std::uint8_t kInline = 3;
  static constexpr std::uint8_t kMany = 0xFF;  // more handlers than kInline: ask the world
  std::uint64_t made = ~std::uint64_t{0};      // the world's ComponentsMade() when read
  std::uint32_t count = 0;                     // the object's components then
  HookMask hooks = 0;                          // the event hooks any of them has
  std::uint8_t n = 0;                          // handlers below, or kMany
  std::array<HookMask, kInline> mask{};
  std::array<Component*, kInline> component{};
};

struct ColliderRec {
  Collider* collider = nullptr;  // nullptr: a free slot
  CharacterController* character = nullptr;
  SceneObject* object = nullptr;
  Role role = Role::Static;
  bool pending = false;  // waits for the next sync point to join
  bool joined = false;   // part of the Bullet world (own object or body compound)
  bool failed = false;   // its shape could not be built; reported once
  bool trigger = false;
  bool sameObject = false;                // Child on the body's own object: moves with it
  bool watched = false;                   // its object's moves are reported (see Watch)
  std::uint32_t nextWatched = kNoRecord;  // the next watched record on the same object
  std::uint32_t body = kNoRecord;         // Child, Sensor
  int child = -1;                         // Child: index in the body's compound
  std::unique_ptr<BuiltShape> shape;
  std::unique_ptr<btCollisionObject> own;  // Static, Sensor, Character
  std::uint64_t stamp = 0;                 // object pose stamp last applied
  Vec3 scale{1.0f};
  btTransform local = btTransform::getIdentity();  // Child: pose relative to the body
};

struct BodyRec {
  Rigidbody* rb = nullptr;  // nullptr: a free slot
  SceneObject* object = nullptr;
  std::uint32_t generation = 1;
  bool pending = false;
  bool joined = false;
  bool direct = false;  // its one collider's shape, no compound (userIndex: that record)
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;  // only for a body that is not direct nor empty
  std::vector<std::uint32_t> children;        // Child records, by compound index
  std::vector<std::uint32_t> sensors;         // Sensor records
  std::uint64_t stamp = 0;
  bool watched = false;
  // Field values the Bullet body was built with.
  float mass = 0;
  bool useGravity = true, isKinematic = false, freezeRotation = false;
};

// Bullet's manifolds in Bullet's own order (see ManifoldDispatcher), with what the last scan
// learnt of each: the records of its two sides (kNoRecord for a compound body's manifold, whose
// points name their children) and the overlap it touched.
struct ManifoldEntry {
  btPersistentManifold* manifold = nullptr;
  std::uint32_t r0 = kNoRecord, r1 = kNoRecord;  // body0's and body1's records
  std::uint32_t slot = kNoRecord;                // the overlap it touched in the last scan
  bool known = false;                            // read at least once since it was made
};

// Bullet's dispatcher, keeping a list parallel to its manifold array: Bullet appends a new
// manifold and removes one by moving the last into its place, and so does the list. The scan
// walks the list instead of the manifolds, and reads a manifold only when one of its sides may
// have changed since the last scan (a pair that stood still touches as it did).
// Pairs with a trigger get no narrow phase from Bullet at all (so no manifold): contact points
// kept from earlier steps say nothing exact about an overlap, and the scan tests those pairs
// afresh itself (TriggerPairs). Nor do solid pairs without a body the solver moves: nothing
// pushes them apart and they raise no events.
class ManifoldDispatcher final : public btCollisionDispatcher {
 public:
  using btCollisionDispatcher::btCollisionDispatcher;
  bool needsCollision(const btCollisionObject* b0, const btCollisionObject* b1) override {
    if (!b0->hasContactResponse() || !b1->hasContactResponse()) return false;
    if (b0->isStaticOrKinematicObject() && b1->isStaticOrKinematicObject()) return false;
    return btCollisionDispatcher::needsCollision(b0, b1);
  }
  btPersistentManifold* getNewManifold(const btCollisionObject* b0,
                                       const btCollisionObject* b1) override {
    btPersistentManifold* m = btCollisionDispatcher::getNewManifold(b0, b1);
    const auto own = [](const btCollisionObject* o) {
      return o->getUserIndex2() == kOwnObject ? static_cast<std::uint32_t>(o->getUserIndex())
                                              : kNoRecord;
    };
    ManifoldEntry e;
    e.manifold = m;
    e.r0 = own(b0);
    e.r1 = own(b1);
    if (e.r0 == kNoRecord || e.r1 == kNoRecord) e.r0 = e.r1 = kNoRecord;
    assert(static_cast<std::size_t>(m->m_index1a) == entries.size());
    entries.push_back(e);
    return m;
  }
  void releaseManifold(btPersistentManifold* m) override {
    const auto i = static_cast<std::size_t>(m->m_index1a);
    btCollisionDispatcher::releaseManifold(m);
    entries[i] = entries.back();
    entries.pop_back();
  }
  std::vector<ManifoldEntry> entries;
};

// Bullet's removeRigidBody finds the body in its list of non-static bodies by a linear search
// from the front, so N bodies leaving cost N squared (bench/physics_teardown.cpp). This world keeps
// each body's place in that list in its user index 3 and removes it by swapping the last one in, as
// Bullet does with its list of collision objects.
class BodyWorld final : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::addRigidBody;
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void addRigidBody(btRigidBody* body, int group, int mask) override {
    const int before = m_nonStaticRigidBodies.size();
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    body->setUserIndex3(m_nonStaticRigidBodies.size() > before ? before : -1);
  }
  // Bullet's step finds its contacts before it moves the bodies, so on its own a step's contacts
  // describe where the bodies were. The service detects them again on the poses the step ended
  // with (DetectContacts), and the next step uses those as they are unless the world changed in
  // between (Stale): a move, a join or a leave, changed fields. Velocities and forces do not
  // change what touches.
  void DetectContacts() {
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    m_contactsCurrent = true;
  }
  void Stale() { m_contactsCurrent = false; }
  void performDiscreteCollisionDetection() override {
    if (m_contactsCurrent) {
      m_contactsCurrent = false;
      return;
    }
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
  }
  void removeRigidBody(btRigidBody* body) override {
    const int i = body->getUserIndex3();
    const int last = m_nonStaticRigidBodies.size() - 1;
    if (i >= 0 && i <= last && m_nonStaticRigidBodies[i] == body) {
      m_nonStaticRigidBodies.swap(i, last);
      m_nonStaticRigidBodies.pop_back();
      if (i < last) m_nonStaticRigidBodies[i]->setUserIndex3(i);
    }
    body->setUserIndex3(-1);
    ReleaseDroppedProxy(*body);
    btCollisionWorld::removeCollisionObject(body);
  }
  void removeCollisionObject(btCollisionObject* o) override {
    ReleaseDroppedProxy(*o);
    btDiscreteDynamicsWorld::removeCollisionObject(o);
  }

  // The whole scene is going (its pairs already dropped): the broad phase's trees are freed at
  // once instead of leaf by leaf, and each object that leaves from now on frees only its own
  // proxy. Taking a leaf out of a tree of n walks its ancestors through memory spread over the
  // scene, which a scene of thousands does not keep in cache. Queries find nothing until
  // RestoreBroadphase.
  void DropBroadphase(btDbvtBroadphase& bp) {
    if (m_broadphaseDropped) return;
    m_broadphaseDropped = true;
    bp.m_sets[0].clear();
    bp.m_sets[1].clear();
    for (btDbvtProxy*& root : bp.m_stageRoots) root = nullptr;
  }
  // The next scene: objects still in the world (none after a teardown) get proxies again.
  void RestoreBroadphase() {
    if (!m_broadphaseDropped) return;
    m_broadphaseDropped = false;
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
      btCollisionObject& o = *m_collisionObjects[i];
      btBroadphaseProxy* old = o.getBroadphaseHandle();
      if (old == nullptr) continue;
      const int group = old->m_collisionFilterGroup, mask = old->m_collisionFilterMask;
      btAlignedFree(old);
      btVector3 lo, hi;
      o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
      o.setBroadphaseHandle(getBroadphase()->createProxy(
          lo, hi, o.getCollisionShape()->getShapeType(), &o, group, mask, m_dispatcher1));
    }
  }

 private:
  // A proxy of the dropped broad phase is in no tree and no list: it is only freed (as Bullet's
  // destroyProxy frees it).
  void ReleaseDroppedProxy(btCollisionObject& o) {
    if (!m_broadphaseDropped) return;
    if (btBroadphaseProxy* p = o.getBroadphaseHandle()) {
      btAlignedFree(p);
      o.setBroadphaseHandle(nullptr);
    }
  }
  bool m_contactsCurrent = false;
  bool m_broadphaseDropped = false;
};

// The broad-phase pairs with a trigger on one side, kept in a list of their own as Bullet adds and
// removes them (a pair is listed from the step its bounds first meet until they part; Bullet
// may keep a pair a few steps longer than that, which costs a test and nothing else). The scan
// decides each listed pair by testing the two shapes where they are now (ShapesOverlap).
struct TriggerPair {
  std::uint64_t key = 0;                         // of its two broad-phase proxies
  std::uint32_t r0 = kNoRecord, r1 = kNoRecord;  // the sides' records; kNoRecord: a compound body
  std::uint32_t b0 = kNoRecord, b1 = kNoRecord;  // the compound body of a side without a record
  std::uint32_t slot = kNoRecord;                // the overlap it touched in the last scan
  bool known = false;                            // tested at least once
  // Whether its DirectStay (below) holds the handlers of its overlap's stay, read while the
  // world's ComponentsMade() had these low 32 bits; so while the pair is unchanged (its records
  // keep their generations) and no component has been made since.
  bool direct = false;
  std::uint32_t stayMade = 0xFFFFFFFFu;
};

// What a trigger-stay needs at dispatch, read by the scan with the records' handlers: the one
// component of each side (the overlap's a and b) that handles stays (nullptr: none), the two
// colliders and their objects. Dispatch calls the handlers with no look-up of the sides while no
// record has been renewed, no component made and no trigger pair listed or dropped since the scan.
struct DirectStay {
  std::array<Component*, 2> handler{};
  std::array<Collider*, 2> collider{};
  std::array<SceneObject*, 2> object{};
};

class TriggerPairs final : public btOverlappingPairCallback {
 public:
  btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override;
  void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1,
                              btDispatcher* dispatcher) override;
  // Bullet's pair cache removes pairs one by one through removeOverlappingPair.
  void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
  std::vector<TriggerPair> pairs;
  std::vector<DirectStay> stays;  // one per pair, in the same order
  std::uint64_t changes = 0;      // pairs listed and dropped so far

 private:
  PairMap m_index;  // proxy ids -> index in pairs
};

struct IgnoredPair {
  Ref<Collider> a, b;
};

// The collider records: slots in parallel arrays (the record, what the scan and dispatch read of
// it, the step from which it counts as unchanged, the handlers of its object), with a free list.
//
// Invariants: a slot is live exactly while its hot entry names a collider, and then it is not on
// the free list; the arrays have one entry per slot and never shrink (indices stay valid); a
// slot's generation changes whenever its record is freed or renewed, and is never 0, so a slot
// and a generation name one collider for good; Renewals() counts the changes of generation;
// LiveCount() counts the live slots.
class ColliderTable {
 public:
  static constexpr std::uint32_t kAlways = 0xFFFFFFFFu;  // a changed stamp: read in every scan

  std::uint32_t Add(Collider& c, CharacterController* character) {
    std::uint32_t r;
    if (!m_free.empty()) {
      r = m_free.back();
      m_free.pop_back();
    } else {
      r = static_cast<std::uint32_t>(m_recs.size());
      m_recs.emplace_back();
      m_hot.emplace_back();
      m_changed.emplace_back();
      m_targets.emplace_back();
    }
    ColliderRec& rec = m_recs[r];
    rec.collider = &c;
    rec.character = character;
    rec.object = &c.GetObject();
    m_hot[r].collider = &c;
    m_hot[r].object = rec.object;
    m_hot[r].flags = 0;
    m_hot[r].handlersMade = 0xFFFFFFFFu;
    m_changed[r] = 0;
    m_targets[r] = EventTargets{};
    ++m_live;
    return r;
  }
  // Frees a live slot: its record is cleared and it gets a new generation.
  void Free(std::uint32_t r) {
    m_recs[r] = ColliderRec{};
    NextGeneration(r);
    m_hot[r].collider = nullptr;
    m_hot[r].object = nullptr;
    m_hot[r].flags = 0;
    m_free.push_back(r);
    --m_live;
  }
  void NextGeneration(std::uint32_t r) {
    std::uint32_t& g = m_hot[r].generation;
    g = g + 1 == 0 ? 1 : g + 1;
    ++m_renewals;
  }
  // Generations changed so far: while this has not moved, every record names the collider it
  // named (a dispatcher may keep what it read of them).
  std::uint64_t Renewals() const { return m_renewals; }
  void SetFlags(std::uint32_t r, std::uint8_t flags) { m_hot[r].flags = flags; }
  void SetHandlerHooks(std::uint32_t r, HookMask hooks, std::uint64_t made) {
    m_hot[r].handlerHooks = hooks;
    m_hot[r].handlersMade = static_cast<std::uint32_t>(made);
  }

  ColliderRec& operator[](std::uint32_t r) { return m_recs[r]; }
  const ColliderRec& operator[](std::uint32_t r) const { return m_recs[r]; }
  const ColliderHot& Hot(std::uint32_t r) const { return m_hot[r]; }
  std::uint32_t& ChangedStamp(std::uint32_t r) { return m_changed[r]; }
  std::uint32_t ChangedStamp(std::uint32_t r) const { return m_changed[r]; }
  EventTargets& Targets(std::uint32_t r) { return m_targets[r]; }
  const EventTargets& Targets(std::uint32_t r) const { return m_targets[r]; }
  // The record of slot r if it still holds the collider of that generation.
  ColliderRec* Live(std::uint32_t r, std::uint32_t generation) {
    if (r >= m_hot.size()) return nullptr;
    const ColliderHot& h = m_hot[r];
    return h.collider != nullptr && h.generation == generation ? &m_recs[r] : nullptr;
  }
  std::size_t LiveCount() const { return m_live; }
  std::size_t size() const { return m_recs.size(); }
  auto begin() { return m_recs.begin(); }
  auto end() { return m_recs.end(); }

 private:
  std::vector<ColliderRec> m_recs;
  std::vector<ColliderHot> m_hot;
  std::vector<std::uint32_t> m_changed;
  std::vector<EventTargets> m_targets;
  std::vector<std::uint32_t> m_free;
  std::size_t m_live = 0;
  std::uint64_t m_renewals = 0;
};

// The rigid-body records, in slots with a free list.
//
// Invariants: a slot is live exactly while its record names a Rigidbody, and then it is not on
// the free list; slots never move; a slot's generation changes when it is freed; Moving() lists
// exactly the joined non-kinematic bodies (rebuilt when read after MovingChanged()).
class BodyTable {
 public:
  std::uint32_t Add(Rigidbody& rb) {
    std::uint32_t bi;
    if (!m_free.empty()) {
      bi = m_free.back();
      m_free.pop_back();
    } else {
      bi = static_cast<std::uint32_t>(m_recs.size());
      m_recs.emplace_back();
    }
    BodyRec& b = m_recs[bi];
    b.rb = &rb;
    b.object = &rb.GetObject();
    b.pending = true;
    return bi;
  }
  void Free(std::uint32_t bi) {
    const std::uint32_t generation = m_recs[bi].generation + 1;
    m_recs[bi] = BodyRec{};
    m_recs[bi].generation = generation;
    m_free.push_back(bi);
    m_movingStale = true;
  }
  // A body joined, left or changed kind.
  void MovingChanged() { m_movingStale = true; }
  const std::vector<std::uint32_t>& Moving() {
    if (m_movingStale) {
      m_moving.clear();
      for (std::uint32_t bi = 0; bi < m_recs.size(); ++bi)
        if (m_recs[bi].joined && !m_recs[bi].isKinematic) m_moving.push_back(bi);
      m_movingStale = false;
    }
    return m_moving;
  }

  BodyRec& operator[](std::uint32_t bi) { return m_recs[bi]; }
  const BodyRec& operator[](std::uint32_t bi) const { return m_recs[bi]; }
  std::uint32_t IndexOf(const BodyRec& b) const {
    return static_cast<std::uint32_t>(&b - m_recs.data());
  }
  std::size_t size() const { return m_recs.size(); }
  auto begin() { return m_recs.begin(); }
  auto end() { return m_recs.end(); }

 private:
  std::vector<BodyRec> m_recs;
  std::vector<std::uint32_t> m_free;
  std::vector<std::uint32_t> m_moving;  // joined, not kinematic: the write-back's list
  bool m_movingStale = true;
};

// The records watching one scene object's pose: its body, if any, and its colliders that follow
// it, so the sync finds them without looking at the object's components.
struct Watch {
  SceneObject* object = nullptr;
  std::uint32_t body = kNoRecord;
  std::uint32_t colliders = kNoRecord;  // first record of the list through nextWatched
};

// What the sync point has to bring up to date: which records watch each scene object's pose,
// which records wait to join or to be rebuilt, and which Bullet objects the sync moved.
//
// Invariants:
//   - an object has a Watch exactly while a body or a collider watches it: the index maps its
//     address to the watch, and free watch slots are listed (and map from nothing);
//   - the pending lists name records by index, a record perhaps twice or after it changed again:
//     the sync takes each list whole and asks each record whether it still waits;
//   - a stale-bounds entry names the record the moved object belongs to; the flush updates it only
//     if the record still holds that object, so a record that leaves (or is rebuilt) between two
//     steps costs the list nothing: nothing is searched or erased.
class PoseSync {
 public:
  struct MovedObject {
    btCollisionObject* object;
    std::uint32_t record;
    bool body;  // record is a body record (else a collider record)
  };

  Watch& WatchOf(SceneObject& o) {
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(&o);
    std::uint32_t w = m_index.Find(key);
    if (w == PairMap::kNone) {
      if (m_free.empty()) {
        w = static_cast<std::uint32_t>(m_watches.size());
        m_watches.emplace_back();
      } else {
        w = m_free.back();
        m_free.pop_back();
      }
      m_watches[w] = Watch{&o, kNoRecord, kNoRecord};
      m_index.Set(key, w);
    }
    return m_watches[w];
  }
  const Watch* Find(const SceneObject& o) const {
    const std::uint32_t w = m_index.Find(reinterpret_cast<std::uintptr_t>(&o));
    return w == PairMap::kNone ? nullptr : &m_watches[w];
  }
  void DropIfEmpty(SceneObject& o) {
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(&o);
    const std::uint32_t w = m_index.Find(key);
    if (w == PairMap::kNone || m_watches[w].body != kNoRecord ||
        m_watches[w].colliders != kNoRecord)
      return;
    m_watches[w] = Watch{};
    m_index.Erase(key);
    m_free.push_back(w);
  }

  void PendCollider(std::uint32_t r) { m_pendingColliders.push_back(r); }
  void PendBody(std::uint32_t b) { m_pendingBodies.push_back(b); }
  void PendRebuild(std::uint32_t b) { m_rebuildBodies.push_back(b); }
  // Each list as it is now, emptied (what its records do may list them again).
  std::vector<std::uint32_t> TakePendingColliders() { return Take(m_pendingColliders); }
  std::vector<std::uint32_t> TakePendingBodies() { return Take(m_pendingBodies); }
  std::vector<std::uint32_t> TakeRebuilds() { return Take(m_rebuildBodies); }

  // An active object the sync moved: Bullet's step brings its bounds up to date, a query between
  // two steps has to first.
  void Moved(btCollisionObject& o, std::uint32_t record, bool body) {
    m_stale.push_back({&o, record, body});
  }
  // Updates the bounds of the moved objects `holds(entry)` says are still their records'.
  template <class Holds, class Update>
  void FlushBounds(Holds&& holds, Update&& update) {
    for (const MovedObject& m : m_stale)
      if (holds(m)) update(*m.object);
    m_stale.clear();
  }
  void BoundsCurrent() { m_stale.clear(); }

 private:
  static std::vector<std::uint32_t> Take(std::vector<std::uint32_t>& list) {
    std::vector<std::uint32_t> out;
    out.swap(list);
    return out;
  }
  std::vector<Watch> m_watches;
  std::vector<std::uint32_t> m_free;
  PairMap m_index;  // object address -> index in m_watches
  std::vector<std::uint32_t> m_pendingColliders, m_pendingBodies, m_rebuildBodies;
  std::vector<MovedObject> m_stale;
};

// Whether two shapes at these poses intersect or touch (closer than kTouch): convex pairs by GJK
// on their cores (spheres against spheres and boxes directly), a concave mesh by its triangles.
inline constexpr float kTouch = 1e-4f;
bool ShapesOverlap(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                   const btTransform& tb);

std::unique_ptr<btOverlapFilterCallback> MakeIgnoreFilter(PhysicsService::Impl& impl);

struct PhysicsService::Impl final : PhysicsBinding {
  explicit Impl(Engine& e);
  ~Impl();

  // --- the components' binding (PhysicsService.cpp) ---------------------------------------------
  void AddCollider(Collider& c) override;
  void RemoveCollider(Collider& c) override;
  void ColliderChanged(Collider& c) override;
  void AddBody(Rigidbody& b) override;
  void RemoveBody(Rigidbody& b) override;
  void BodyChanged(Rigidbody& b, bool rebuild) override;
  void BodyForce(Rigidbody& b, const Vec3& v, bool instant, bool torque) override;
  Vec3 BodyVelocity(const Rigidbody& b, bool angular) const override;
  void SetBodyVelocity(Rigidbody& b, const Vec3& v, bool angular) override;
  CollisionFlags MoveCharacter(CharacterController& cc, const Vec3& motion) override;
  Vec3 Gravity() const override;

  Engine& engine;
  // Declared before the world so that they outlive it.
  btEmptyShape emptyShape;
  std::unique_ptr<btOverlapFilterCallback> filter;
  btDefaultCollisionConfiguration config;
  ManifoldDispatcher dispatcher{&config};
  TriggerPairs triggerPairs;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  BodyWorld world{&dispatcher, &broadphase, &solver, &config};
  Vec3 gravity{0.0f, -9.81f, 0.0f};

  ColliderTable colliders;
  BodyTable bodies;
  PoseSync sync;

  OverlapTracker overlaps;
  std::vector<IgnoredPair> ignored;
  std::function<void(PhysicsPhase)> observer;

  // --- records ------------------------------------------------------------------------------
  std::uint32_t NewCollider(Collider& c);
  void FreeCollider(std::uint32_t r);
  // A new generation: the record's overlaps end silently and it gets none of its queued events
  // (the other sides of those still do, through the tracker's departures).
  void Renew(std::uint32_t r) {
    const ColliderHot& h = colliders.Hot(r);
    if (h.collider != nullptr) overlaps.Depart(r, h.generation, *h.collider);
    colliders.NextGeneration(r);
    Changed(r);
  }
  // The next scan reads the manifolds of r's pairs again.
  void Changed(std::uint32_t r) {
    std::uint32_t& stamp = colliders.ChangedStamp(r);
    if (stamp != ColliderTable::kAlways) stamp = overlaps.Step() + 1;
  }
  std::uint32_t FindBodyFor(const SceneObject& o) const;
  // Pose watching: the object's moves reach the sync (World::WatchPose) and name these records.
  void WatchCollider(std::uint32_t r);
  void UnwatchCollider(std::uint32_t r);
  void WatchBody(std::uint32_t b, bool watch);
  void Join(std::uint32_t r);
  void Detach(std::uint32_t r, bool rebuildBody);
  void JoinBody(std::uint32_t b);
  void RebuildBody(std::uint32_t b);
  void ApplyBodyFields(BodyRec& b);
  void Repend(std::uint32_t r);
  // Bullet's removal of an object scans every broad-phase pair: when the whole scene goes,
  // dropping all pairs first keeps the teardown linear.
  void PrepareRemoval();
  bool pairsDropped = false;
  // Wakes the sleeping bodies near `o`: its support may have gone or moved.
  void WakeAround(const btCollisionObject& o);
  btCollisionObject* BulletObject(std::uint32_t r);
  std::uint32_t Resolve(const btCollisionObject* o, int childIndex) const;

  // --- the step -----------------------------------------------------------------------------
  void Sync();
  void FlushBounds();
  void SyncBodyPose(BodyRec& b);
  void SyncColliderPose(std::uint32_t r);
  // Moves a collider's own object; a static one has its bounds updated and what it touches woken.
  void PlaceOwn(std::uint32_t r, const btTransform& pose, bool isStatic);
  void MarkRebuild(std::uint32_t b);
  void WriteBack();
  void Scan();
  void ScanTriggers();
  void ScanManifolds();
  void EndUnseen();
  bool SameBody(std::uint32_t r0, std::uint32_t r1) const;
  // Whether the shapes of records r0 and r1 overlap where they are now.
  bool Overlapping(std::uint32_t r0, std::uint32_t r1);
  void Placement(std::uint32_t r, const btCollisionShape*& s, btTransform& t) const;
  // Records a touch of r0 and r1 (the manifold's body0 and body1 sides, or a trigger pair with
  // m == nullptr); returns the overlap's slot, or kNoRecord when the pair raises no events.
  std::uint32_t Touch(std::uint32_t r0, std::uint32_t r1, const btPersistentManifold* m, int point);
  const EventTargets& HandlersOf(std::uint32_t r);
  // Reads the handlers of the stay of pair i's overlap between records a < b.
  void ReadStay(std::size_t i, std::uint32_t a, std::uint32_t b, std::uint64_t made);
  void Dispatch();
  void RaiseSide(const QueuedEvent& e, int side, std::uint32_t made);
  void Phase(PhysicsPhase p) {
    if (observer) observer(p);
  }
  void SetHotFlags(std::uint32_t r);

  // --- queries ------------------------------------------------------------------------------
  bool Ignored(const btCollisionObject* a, const btCollisionObject* b);
  void RefilterPair(Collider& a, Collider& b);
  CollisionFlags Move(CharacterController& cc, std::uint32_t r, const Vec3& motion);
};

}  // namespace eva
