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
// Files: PhysicsService.cpp (the service and the components' entry points), PhysicsRecords.cpp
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
  std::unique_ptr<btCompoundShape> compound;
  std::vector<std::uint32_t> children;  // Child records, by compound index
  std::vector<std::uint32_t> sensors;   // Sensor records
  std::uint64_t stamp = 0;
  bool watched = false;
  // Field values the Bullet body was built with.
  float mass = 0;
  bool useGravity = true, isKinematic = false, freezeRotation = false;
};

// A touching pair of colliders. It ends with an exit when a step no longer sees it touch, or
// silently when either record's generation moved on (that side left physics).
// Slots are stable while the overlap lives (a free list, no compaction), so a manifold or a
// trigger pair can point at its overlap (see Scan); a trigger pair's own slot says which.
struct Overlap {
  std::uint32_t a = 0, b = 0;        // record indices, a < b
  std::uint32_t genA = 0, genB = 0;  // their generations when it began
  std::uint32_t stamp = 0;           // step in which it was last seen touching
  bool trigger = false;
  bool live = false;
  const void* source = nullptr;  // the manifold that points here, if any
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
    btCollisionWorld::removeCollisionObject(body);
  }

 private:
  bool m_contactsCurrent = false;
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
};

class TriggerPairs final : public btOverlappingPairCallback {
 public:
  btBroadphasePair* addOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1) override;
  void* removeOverlappingPair(btBroadphaseProxy* p0, btBroadphaseProxy* p1,
                              btDispatcher* dispatcher) override;
  // Bullet's pair cache removes pairs one by one through removeOverlappingPair.
  void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}
  std::vector<TriggerPair> pairs;

 private:
  PairMap m_index;  // proxy ids -> index in pairs
};

struct QueuedEvent {
  Hook hook = Hook::TriggerEnter;
  std::uint32_t a = 0, b = 0;
  std::uint32_t genA = 0, genB = 0;
  std::int32_t contact = -1;  // collision-enter: index into contacts
};

struct ContactInfo {
  Vec3 point{0.0f};
  Vec3 normalOnB{0.0f};         // points from b towards a
  Vec3 relativeVelocity{0.0f};  // velocity of a minus velocity of b
};

struct IgnoredPair {
  Ref<Collider> a, b;
};

// A record that left physics (or was renewed) since the last scan, so that the other side of an
// event already queued still learns which collider it was.
struct Departed {
  std::uint32_t record = 0, generation = 0;
  Ref<Collider> collider;
};

// The records watching one scene object's pose: its body, if any, and its colliders that follow
// it, so the sync finds them without looking at the object's components.
struct Watch {
  SceneObject* object = nullptr;
  std::uint32_t body = kNoRecord;
  std::uint32_t colliders = kNoRecord;  // first record of the list through nextWatched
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

  std::vector<ColliderRec> colliders;
  std::vector<ColliderHot> hot;  // parallel to colliders
  // Parallel to colliders: the scan from which on the record is taken as unchanged (its pose,
  // shape, flags and generation), kAlways for bodies the solver moves and character capsules.
  std::vector<std::uint32_t> changed;
  std::vector<EventTargets> targets;  // parallel to colliders
  std::vector<std::uint32_t> freeColliders;
  std::vector<BodyRec> bodies;
  std::vector<std::uint32_t> freeBodies;
  std::vector<std::uint32_t> pendingColliders, pendingBodies, rebuildBodies;
  std::vector<std::uint32_t> movingBodies;  // joined, not kinematic: the write-back's list
  // Active objects whose transform the sync set: Bullet's step brings their bounds up to date,
  // a query between two steps has to first (FlushBounds).
  std::vector<btCollisionObject*> staleBounds;
  std::vector<Watch> watches;
  std::vector<std::uint32_t> freeWatches;
  PairMap watchIndex;  // object address -> index in watches
  std::vector<Departed> departed;
  bool movingDirty = true;
  std::size_t liveColliders = 0;

  std::vector<Overlap> overlaps;
  std::vector<std::uint32_t> freeOverlaps;
  std::size_t liveOverlaps = 0;
  std::size_t seenOverlaps = 0;  // live overlaps the scan of this step saw touching
  PairMap overlapIndex;
  std::vector<QueuedEvent> events;
  std::vector<ContactInfo> contacts;
  std::vector<IgnoredPair> ignored;
  std::uint32_t stepStamp = 0;
  std::function<void(PhysicsPhase)> observer;

  // --- records ------------------------------------------------------------------------------
  std::uint32_t NewCollider(Collider& c);
  void FreeCollider(std::uint32_t r);
  ColliderRec* Live(std::uint32_t r, std::uint32_t generation) {
    if (r >= hot.size()) return nullptr;
    const ColliderHot& h = hot[r];
    return h.collider != nullptr && h.generation == generation ? &colliders[r] : nullptr;
  }
  // A new generation: the record's overlaps end silently and it gets none of its queued events
  // (the other sides of those still do, through `departed`).
  void Renew(std::uint32_t r) {
    if (hot[r].collider != nullptr)
      departed.push_back({r, hot[r].generation, Ref<Collider>(*hot[r].collider)});
    std::uint32_t& g = hot[r].generation;
    g = g + 1 == 0 ? 1 : g + 1;
    Changed(r);
  }
  // The next scan reads the manifolds of r's pairs again.
  static constexpr std::uint32_t kAlways = 0xFFFFFFFFu;
  void Changed(std::uint32_t r) {
    if (changed[r] != kAlways) changed[r] = stepStamp + 1;
  }
  std::uint32_t FindBodyFor(const SceneObject& o) const;
  // Pose watching: the object's moves reach the sync (World::WatchPose) and name these records.
  void WatchCollider(std::uint32_t r);
  void UnwatchCollider(std::uint32_t r);
  void WatchBody(std::uint32_t b, bool watch);
  Watch& WatchOf(SceneObject& o);
  void DropWatchIfEmpty(SceneObject& o);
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
  void PlaceOwn(btCollisionObject& o, const btTransform& pose, bool isStatic);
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
  Collider* DepartedCollider(std::uint32_t r, std::uint32_t generation) const;
  const EventTargets& Targets(std::uint32_t r);
  void Dispatch();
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
