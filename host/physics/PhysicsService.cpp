// The physics service on Bullet: records, the sync point, the step, overlap tracking and event
// dispatch, ray casts and ignored pairs. The character capsule's motion is in
// CharacterMotion.cpp; shapes in PhysicsShapes.cpp.

#include "host/physics/PhysicsService.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

// Two surfaces in contact use the average of their friction and of their bounciness.
btScalar AverageFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) * btScalar(0.5);
}
btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getRestitution() + b->getRestitution()) * btScalar(0.5);
}

// Solid colliders touch within this distance (resting contacts hover around 0); triggers only
// overlap when they really intersect.
constexpr float kSolidTouch = 0.005f;
constexpr float kTriggerTouch = 0.0f;

// Bullet damping d scales velocity by (1 - d)^dt; our drag scales it by (1 - drag * dt) per step.
float DampingFor(float drag, float dt) {
  if (!(drag > 0.0f) || !(dt > 0.0f)) return 0.0f;
  const float keep = std::clamp(1.0f - drag * dt, 0.0f, 1.0f);
  return std::clamp(1.0f - std::pow(keep, 1.0f / dt), 0.0f, 1.0f);
}

class IgnoreFilter final : public btOverlapFilterCallback {
 public:
  explicit IgnoreFilter(PhysicsService::Impl& impl) : m_impl(impl) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const bool collides = (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
                          (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
    if (!collides || m_impl.ignored.empty()) return collides;
    return !m_impl.Ignored(static_cast<const btCollisionObject*>(p0->m_clientObject),
                           static_cast<const btCollisionObject*>(p1->m_clientObject));
  }

 private:
  PhysicsService::Impl& m_impl;
};

struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, bool hitTriggers)
      : ClosestRayResultCallback(from, to), hitTriggers(hitTriggers) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!hitTriggers && !o->hasContactResponse()) return false;
    return ClosestRayResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const btScalar f = ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return f;
  }
  bool hitTriggers;
  int child = -1;
};

struct WakeCallback final : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    if (auto* body = btRigidBody::upcast(static_cast<btCollisionObject*>(proxy->m_clientObject)))
      if (!body->isStaticOrKinematicObject()) body->activate(true);
    return true;
  }
};

}  // namespace

// --- construction
// ---------------------------------------------------------------------------------

PhysicsService::Impl::Impl(Engine& e) : engine(e) {
  gCalculateCombinedFrictionCallback = &AverageFriction;
  gCalculateCombinedRestitutionCallback = &AverageRestitution;
  filter = std::make_unique<IgnoreFilter>(*this);
  world.getPairCache()->setOverlapFilterCallback(filter.get());
  world.setForceUpdateAllAabbs(false);
  world.setGravity(ToBt(gravity));
}

PhysicsService::Impl::~Impl() {
  // Normally empty: the engine clears its world (and so every collider) before its services.
  for (ColliderRec& r : colliders)
    if (r.own) world.removeCollisionObject(r.own.get());
  for (BodyRec& b : bodies)
    if (b.body && b.joined) world.removeRigidBody(b.body.get());
}

PhysicsService::PhysicsService(Engine& engine) : m_impl(std::make_unique<Impl>(engine)) {}
PhysicsService::~PhysicsService() = default;

void PhysicsService::OnSceneLoaded(const SceneSettings& settings) {
  m_impl->pairsDropped = false;
  SetGravity(settings.gravity);
}

void PhysicsService::OnSceneUnloading() {
  // The world is cleared next; every collider leaves through its disable hook. Nothing queued
  // may reach the next scene.
  m_impl->events.clear();
}

Vec3 PhysicsService::Gravity() const {
  return m_impl->gravity;
}

void PhysicsService::SetGravity(const Vec3& gravity) {
  m_impl->gravity = gravity;
  m_impl->world.setGravity(ToBt(gravity));
  for (BodyRec& b : m_impl->bodies)
    if (b.body && !b.useGravity) b.body->setGravity(btVector3(0, 0, 0));
}

void PhysicsService::SetPhaseObserver(std::function<void(PhysicsPhase)> observer) {
  m_impl->observer = std::move(observer);
}
std::size_t PhysicsService::OverlapCount() const {
  return m_impl->liveOverlaps;
}
std::size_t PhysicsService::ColliderCount() const {
  return m_impl->liveColliders;
}

// --- records
// --------------------------------------------------------------------------------------

std::uint32_t PhysicsService::Impl::NewCollider(Collider& c) {
  std::uint32_t r;
  if (!freeColliders.empty()) {
    r = freeColliders.back();
    freeColliders.pop_back();
  } else {
    r = static_cast<std::uint32_t>(colliders.size());
    colliders.emplace_back();
    hot.emplace_back();
    changed.emplace_back();
  }
  ColliderRec& rec = colliders[r];
  rec.collider = &c;
  rec.character = dynamic_cast<CharacterController*>(&c);
  rec.object = &c.GetObject();
  hot[r].collider = &c;
  hot[r].object = rec.object;
  hot[r].flags = 0;
  changed[r] = 0;
  Changed(r);
  ++liveColliders;
  return r;
}

void PhysicsService::Impl::FreeCollider(std::uint32_t r) {
  colliders[r] = ColliderRec{};
  Renew(r);
  hot[r].collider = nullptr;
  hot[r].object = nullptr;
  hot[r].flags = 0;
  freeColliders.push_back(r);
  --liveColliders;
}

std::uint32_t PhysicsService::Impl::FindBodyFor(const SceneObject& o) const {
  for (const SceneObject* p = &o; p != nullptr; p = p->Parent())
    if (const Rigidbody* rb = p->Find<Rigidbody>(); rb && rb->m_physicsId != 0) {
      const BodyRec& b = bodies[rb->m_physicsId - 1];
      if (b.joined) return rb->m_physicsId - 1;
    }
  return kNoRecord;
}

btCollisionObject* PhysicsService::Impl::BulletObject(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.joined) return nullptr;
  if (rec.role == Role::Child) return bodies[rec.body].body.get();
  return rec.own.get();
}

std::uint32_t PhysicsService::Impl::Resolve(const btCollisionObject* o, int childIndex) const {
  const auto index = static_cast<std::uint32_t>(o->getUserIndex());
  if (o->getUserIndex2() == kOwnObject) return index;
  const BodyRec& b = bodies[index];
  if (childIndex < 0 || static_cast<std::size_t>(childIndex) >= b.children.size()) return kNoRecord;
  return b.children[static_cast<std::size_t>(childIndex)];
}

void PhysicsService::Impl::Join(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.pending || rec.collider == nullptr) return;
  rec.pending = false;
  Collider& c = *rec.collider;
  SceneObject& o = *rec.object;
  rec.trigger = c.isTrigger;
  rec.scale = o.LossyScale();
  rec.body = rec.character ? kNoRecord : FindBodyFor(o);
  const bool solidOnBody = rec.body != kNoRecord && !rec.trigger;
  const bool moved = solidOnBody && !bodies[rec.body].isKinematic;
  std::string error;
  rec.shape = BuildShape(c.Shape(), rec.scale, moved, error);
  if (!rec.shape) {
    if (!rec.failed)
      engine.GetWorld().ReportError(c, "physics", fmt::format("cannot build its shape: {}", error));
    rec.failed = true;
    rec.body = kNoRecord;
    return;
  }
  rec.stamp = o.PoseStamp();
  const Quat rotation = rec.character ? Quat(1, 0, 0, 0) : o.Rotation();
  const btTransform pose = MakeTransform(o.TransformPoint(c.center), rotation);
  if (!Finite(pose)) {
    if (!rec.failed)
      engine.GetWorld().ReportError(
          c, "physics", "its position or rotation is not a finite number; it stays out of physics");
    rec.failed = true;
    rec.shape.reset();
    rec.body = kNoRecord;
    return;
  }
  rec.failed = false;
  rec.joined = true;
  if (solidOnBody) {
    rec.role = Role::Child;
    BodyRec& b = bodies[rec.body];
    const btTransform bodyPose = MakeTransform(b.object->Position(), b.object->Rotation());
    rec.local = bodyPose.inverse() * pose;
    rec.sameObject = rec.object == b.object;
    if (!rec.sameObject) {
      engine.GetWorld().WatchPose(o, true);
      rec.watched = true;
    }
    b.children.push_back(r);
    MarkRebuild(rec.body);  // rebuilt at this sync point
    SetHotFlags(r);
    return;
  }
  rec.role = rec.character ? Role::Character : rec.body != kNoRecord ? Role::Sensor : Role::Static;
  rec.own = std::make_unique<btCollisionObject>();
  btCollisionObject& obj = *rec.own;
  obj.setCollisionShape(rec.shape->shape.get());
  obj.setWorldTransform(pose);
  obj.setInterpolationWorldTransform(pose);
  obj.setUserIndex(static_cast<int>(r));
  obj.setUserIndex2(kOwnObject);
  obj.setFriction(c.friction);
  obj.setRestitution(c.bounciness);
  int flags = 0;
  if (rec.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (rec.role == Role::Static) {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    obj.setCollisionFlags(flags);
    world.addCollisionObject(&obj, kGroupStatic, kMaskStatic);
    obj.forceActivationState(ISLAND_SLEEPING);  // no AABB update unless it is moved
  } else {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    obj.setCollisionFlags(flags);
    world.addCollisionObject(&obj, kGroupMoving, kMaskMoving);
    obj.forceActivationState(DISABLE_DEACTIVATION);
    if (rec.role == Role::Sensor) bodies[rec.body].sensors.push_back(r);
  }
  world.updateSingleAabb(&obj);
  engine.GetWorld().WatchPose(o, true);
  rec.watched = true;
  SetHotFlags(r);
}

void PhysicsService::Impl::SetHotFlags(std::uint32_t r) {
  const ColliderRec& rec = colliders[r];
  std::uint8_t f = 0;
  if (rec.trigger) f |= kHotTrigger;
  if (rec.role == Role::Character) f |= kHotCharacter;
  if (rec.joined && rec.role == Role::Child && !bodies[rec.body].isKinematic) f |= kHotDynamic;
  hot[r].flags = f;
  // The solver moves a dynamic body in every step it is awake, the capsule moves between steps:
  // their pairs are always read.
  changed[r] = (f & (kHotDynamic | kHotCharacter)) != 0 ? kAlways : stepStamp + 1;
}

void PhysicsService::Impl::Detach(std::uint32_t r, bool rebuildBody) {
  PrepareRemoval();
  ColliderRec& rec = colliders[r];
  if (rec.joined) {
    if (rec.role == Role::Child) {
      BodyRec& b = bodies[rec.body];
      b.children.erase(std::find(b.children.begin(), b.children.end(), r));
      if (rebuildBody) RebuildBody(rec.body);  // before the shape it points to goes
    } else {
      WakeAround(*rec.own);
      world.removeCollisionObject(rec.own.get());
      if (rec.role == Role::Sensor) {
        auto& s = bodies[rec.body].sensors;
        s.erase(std::find(s.begin(), s.end(), r));
      }
      rec.own.reset();
    }
  }
  if (rec.watched) engine.GetWorld().WatchPose(*rec.object, false);
  rec.watched = false;
  rec.joined = false;
  rec.shape.reset();
  rec.body = kNoRecord;
  rec.child = -1;
  rec.role = Role::Static;
  rec.sameObject = false;
  SetHotFlags(r);
}

void PhysicsService::Impl::PrepareRemoval() {
  if (!engine.GetWorld().TearingDown() || pairsDropped) return;
  pairsDropped = true;
  btOverlappingPairCache& cache = *world.getPairCache();
  btBroadphasePairArray& pairs = cache.getOverlappingPairArray();
  while (pairs.size() > 0) {
    const btBroadphasePair& p = pairs[pairs.size() - 1];
    cache.removeOverlappingPair(p.m_pProxy0, p.m_pProxy1, &dispatcher);
  }
}

void PhysicsService::Impl::WakeAround(const btCollisionObject& o) {
  if (pairsDropped) return;  // the scene is going
  btVector3 lo, hi;
  o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
  const btVector3 margin(0.05f, 0.05f, 0.05f);
  WakeCallback wake;
  broadphase.aabbTest(lo - margin, hi + margin, wake);
}

void PhysicsService::Impl::Repend(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (rec.pending) return;
  rec.pending = true;
  pendingColliders.push_back(r);
}

void PhysicsService::Impl::JoinBody(std::uint32_t bi) {
  BodyRec& b = bodies[bi];
  if (!b.pending || b.rb == nullptr || b.joined) return;
  Rigidbody& rb = *b.rb;
  if (!Finite(MakeTransform(b.object->Position(), b.object->Rotation()))) {
    b.pending = false;
    engine.GetWorld().ReportError(
        rb, "physics", "its position or rotation is not a finite number; it stays out of physics");
    return;
  }
  btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &emptyShape);
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserIndex(static_cast<int>(bi));
  b.body->setUserIndex2(kBodyObject);
  b.body->setCenterOfMassTransform(MakeTransform(b.object->Position(), b.object->Rotation()));
  b.stamp = b.object->PoseStamp();
  const auto finite = [](const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  if (!finite(rb.m_velocity) || !finite(rb.m_angularVelocity)) {
    engine.GetWorld().ReportError(rb, "physics", "its velocity is not a finite number; using 0");
    rb.m_velocity = rb.m_angularVelocity = Vec3(0.0f);
  }
  b.body->setLinearVelocity(ToBt(rb.m_velocity));
  b.body->setAngularVelocity(ToBt(rb.m_angularVelocity));
  b.joined = true;
  MarkRebuild(bi);
  engine.GetWorld().WatchPose(*b.object, true);
  // Colliders of its subtree that are already in physics now belong to it (unless a nearer body
  // owns them): they rejoin at this sync point.
  const auto adopt = [&](auto& self, SceneObject& o) -> void {
    if (&o != b.object)
      if (const Rigidbody* other = o.Find<Rigidbody>(); other && other->m_physicsId != 0) return;
    for (Component* c : o.Components())
      if (auto* col = dynamic_cast<Collider*>(c); col && col->m_physicsId != 0) {
        const std::uint32_t r = col->m_physicsId - 1;
        if (colliders[r].joined && !colliders[r].character) {
          Detach(r, true);
          Repend(r);
        }
      }
    for (SceneObject* child : o.Children())
      if (child->ActiveInScene()) self(self, *child);
  };
  adopt(adopt, *b.object);
}

void PhysicsService::Impl::RebuildBody(std::uint32_t bi) {
  BodyRec& b = bodies[bi];
  b.pending = false;
  movingDirty = true;
  if (!b.joined) return;
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  if (body.isInWorld()) world.removeRigidBody(&body);
  auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
  float friction = 0.0f, restitution = 0.0f;
  for (std::size_t i = 0; i < b.children.size(); ++i) {
    ColliderRec& c = colliders[b.children[i]];
    c.child = static_cast<int>(i);
    compound->addChildShape(c.local, c.shape->shape.get());
    friction += c.collider->friction;
    restitution += c.collider->bounciness;
  }
  const bool empty = b.children.empty();
  // Most bodies are one collider at their origin: that shape itself, no compound around it. The
  // body then stands for its one collider record, like a static collider's own object.
  b.direct = b.children.size() == 1 &&
             colliders[b.children[0]].local.getOrigin().length2() < 1e-12f &&
             std::fabs(colliders[b.children[0]].local.getRotation().w()) > 1.0f - 1e-6f;
  btCollisionShape* shape = empty      ? static_cast<btCollisionShape*>(&emptyShape)
                            : b.direct ? colliders[b.children[0]].shape->shape.get()
                                       : compound.get();
  body.setCollisionShape(shape);
  body.setUserIndex(b.direct ? static_cast<int>(b.children[0]) : static_cast<int>(bi));
  body.setUserIndex2(b.direct ? kOwnObject : kBodyObject);
  b.compound = std::move(compound);  // the old one goes only now that nothing points at it
  if (!empty) {
    body.setFriction(friction / static_cast<float>(b.children.size()));
    body.setRestitution(restitution / static_cast<float>(b.children.size()));
  }
  b.isKinematic = rb.m_isKinematic;
  b.mass = std::max(rb.m_mass, 1e-4f);
  b.freezeRotation = rb.m_freezeRotation;
  int flags = body.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (b.isKinematic) {
    body.setMassProps(0.0f, btVector3(0, 0, 0));
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  } else {
    btVector3 inertia(0, 0, 0);
    if (empty) {
      inertia.setValue(0.1f * b.mass, 0.1f * b.mass, 0.1f * b.mass);  // a 0.5 m ball's
    } else {
      shape->calculateLocalInertia(b.mass, inertia);
    }
    body.setMassProps(b.mass, inertia);
  }
  body.setCollisionFlags(flags & ~btCollisionObject::CF_STATIC_OBJECT);
  for (std::uint32_t r : b.children) SetHotFlags(r);
  // Forces added while it was kinematic never act.
  if (b.isKinematic) rb.m_force = rb.m_torque = rb.m_impulse = rb.m_angularImpulse = Vec3(0.0f);

  body.setAngularFactor(b.freezeRotation ? 0.0f : 1.0f);
  body.updateInertiaTensor();
  ApplyBodyFields(b);
  world.addRigidBody(&body, kGroupMoving, empty ? 0 : kMaskMoving);
  if (!b.useGravity) body.setGravity(btVector3(0, 0, 0));
  body.forceActivationState(b.isKinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  body.activate(true);
  // Forces added before it joined.
  const Vec3 zero(0.0f);
  if (!b.isKinematic && (rb.m_force != zero || rb.m_torque != zero || rb.m_impulse != zero ||
                         rb.m_angularImpulse != zero)) {
    body.applyCentralImpulse(ToBt(rb.m_impulse));
    body.applyTorqueImpulse(ToBt(rb.m_angularImpulse));
    body.applyCentralForce(ToBt(rb.m_force));
    body.applyTorque(ToBt(rb.m_torque));
    rb.m_force = rb.m_torque = rb.m_impulse = rb.m_angularImpulse = zero;
  }
}

void PhysicsService::Impl::ApplyBodyFields(BodyRec& b) {
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  const float dt = engine.GetTime().FixedStep();
  body.setDamping(DampingFor(rb.m_drag, dt), DampingFor(rb.m_angularDrag, dt));
  b.useGravity = rb.m_useGravity;
  if (b.useGravity) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(ToBt(gravity));
  } else {
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }
}

// --- components' entry points
// ----------------------------------------------------------------------

void PhysicsService::AddCollider(Collider& c) {
  if (c.m_physicsId != 0) return;
  const std::uint32_t r = m_impl->NewCollider(c);
  c.m_physics = this;
  c.m_physicsId = r + 1;
  m_impl->Repend(r);
}

void PhysicsService::RemoveCollider(Collider& c) {
  if (c.m_physicsId == 0) return;
  const std::uint32_t r = c.m_physicsId - 1;
  c.m_physicsId = 0;
  m_impl->Detach(r, true);
  m_impl->FreeCollider(r);  // a new generation: its overlaps end silently at the next scan
}

void PhysicsService::ColliderChanged(Collider& c) {
  if (c.m_physicsId == 0) return;
  const std::uint32_t r = c.m_physicsId - 1;
  if (m_impl->colliders[r].joined && m_impl->colliders[r].trigger != c.isTrigger)
    m_impl->Renew(r);  // a trigger turned solid (or back) starts afresh
  m_impl->Detach(r, true);
  m_impl->colliders[r].failed = false;
  m_impl->Repend(r);
}

void PhysicsService::AddBody(Rigidbody& rb) {
  if (rb.m_physicsId != 0) return;
  Impl& m = *m_impl;
  std::uint32_t bi;
  if (!m.freeBodies.empty()) {
    bi = m.freeBodies.back();
    m.freeBodies.pop_back();
  } else {
    bi = static_cast<std::uint32_t>(m.bodies.size());
    m.bodies.emplace_back();
  }
  BodyRec& b = m.bodies[bi];
  b.rb = &rb;
  b.object = &rb.GetObject();
  b.pending = true;
  rb.m_physics = this;
  rb.m_physicsId = bi + 1;
  m.pendingBodies.push_back(bi);
}

void PhysicsService::RemoveBody(Rigidbody& rb) {
  if (rb.m_physicsId == 0) return;
  Impl& m = *m_impl;
  const std::uint32_t bi = rb.m_physicsId - 1;
  rb.m_physicsId = 0;
  BodyRec& b = m.bodies[bi];
  m.PrepareRemoval();
  // Its colliders stay in physics: static, or with a body further up, from the next sync on.
  const std::vector<std::uint32_t> members = [&] {
    std::vector<std::uint32_t> v = b.children;
    v.insert(v.end(), b.sensors.begin(), b.sensors.end());
    return v;
  }();
  if (b.body && b.body->isInWorld()) m.world.removeRigidBody(b.body.get());
  if (b.joined) m.engine.GetWorld().WatchPose(*b.object, false);
  m.movingDirty = true;
  for (std::uint32_t r : members) {
    m.Detach(r, false);
    m.Repend(r);
  }
  const std::uint32_t generation = b.generation + 1;
  b = BodyRec{};
  b.generation = generation;
  m.freeBodies.push_back(bi);
}

void PhysicsService::BodyChanged(Rigidbody& rb, bool rebuild) {
  Impl& m = *m_impl;
  const std::uint32_t bi = rb.m_physicsId - 1;
  BodyRec& b = m.bodies[bi];
  if (!b.joined) return;  // read when it joins
  if (!rebuild) {
    m.ApplyBodyFields(b);
    b.body->activate(true);
    return;
  }
  if (rb.m_isKinematic != b.isKinematic) {
    // Meshes are hulls only on bodies the solver moves: rebuild the shapes too.
    for (std::uint32_t r : std::vector<std::uint32_t>(b.children)) {
      m.Detach(r, false);
      m.Repend(r);
    }
    // A kinematic body's velocity is only what its transform did: a body let go starts still
    // (velocities set from now on count).
    b.body->setLinearVelocity(btVector3(0, 0, 0));
    b.body->setAngularVelocity(btVector3(0, 0, 0));
  }
  m.MarkRebuild(bi);
}

void PhysicsService::BodyForce(Rigidbody& rb, const Vec3& v, bool instant, bool torque) {
  BodyRec& b = m_impl->bodies[rb.m_physicsId - 1];
  if (rb.m_isKinematic) return;
  if (!b.joined || b.pending) {  // acts once the body is (re)built
    Vec3& sum = torque ? (instant ? rb.m_angularImpulse : rb.m_torque)
                       : (instant ? rb.m_impulse : rb.m_force);
    sum += v;
    return;
  }
  btRigidBody& body = *b.body;
  if (torque && instant)
    body.applyTorqueImpulse(ToBt(v));
  else if (torque)
    body.applyTorque(ToBt(v));
  else if (instant)
    body.applyCentralImpulse(ToBt(v));
  else
    body.applyCentralForce(ToBt(v));
  body.activate(true);
}

Vec3 PhysicsService::BodyVelocity(const Rigidbody& rb, bool angular) const {
  const BodyRec& b = m_impl->bodies[rb.m_physicsId - 1];
  if (!b.joined) return angular ? rb.m_angularVelocity : rb.m_velocity;
  if (rb.m_isKinematic) return Vec3(0.0f);
  return FromBt(angular ? b.body->getAngularVelocity() : b.body->getLinearVelocity());
}

void PhysicsService::SetBodyVelocity(Rigidbody& rb, const Vec3& v, bool angular) {
  BodyRec& b = m_impl->bodies[rb.m_physicsId - 1];
  if (!b.joined || rb.m_isKinematic) return;  // kept in the field until it joins
  if (angular)
    b.body->setAngularVelocity(ToBt(v));
  else
    b.body->setLinearVelocity(ToBt(v));
  b.body->activate(true);
}

// --- the step
// -------------------------------------------------------------------------------------

void PhysicsService::Impl::Sync() {
  pairsDropped = false;
  // What moved by its transform since the last sync: bodies are driven (kinematic) or teleported,
  // colliders follow. Nothing else is looked at.
  engine.GetWorld().DrainMovedObjects([&](SceneObject& o) {
    for (Component* c : o.Components()) {
      if (auto* rb = dynamic_cast<Rigidbody*>(c)) {
        if (rb->m_physicsId != 0 && bodies[rb->m_physicsId - 1].joined)
          SyncBodyPose(bodies[rb->m_physicsId - 1]);
      } else if (auto* col = dynamic_cast<Collider*>(c); col && col->m_physicsId != 0) {
        SyncColliderPose(col->m_physicsId - 1);
      }
    }
  });
  if (!pendingBodies.empty()) {
    std::vector<std::uint32_t> list;
    list.swap(pendingBodies);
    for (std::uint32_t bi : list) JoinBody(bi);
  }
  if (!pendingColliders.empty()) {
    std::vector<std::uint32_t> list;
    list.swap(pendingColliders);
    for (std::uint32_t r : list) Join(r);
  }
  if (!rebuildBodies.empty()) {
    std::vector<std::uint32_t> list;
    list.swap(rebuildBodies);
    for (std::uint32_t bi : list)
      if (bodies[bi].pending && bodies[bi].joined) RebuildBody(bi);
  }
}

void PhysicsService::Impl::MarkRebuild(std::uint32_t bi) {
  bodies[bi].pending = true;
  rebuildBodies.push_back(bi);  // listed twice at worst: the second finds it rebuilt
}

void PhysicsService::Impl::SyncBodyPose(BodyRec& b) {
  if (b.object->PoseStamp() == b.stamp) return;  // its own write-back
  b.stamp = b.object->PoseStamp();
  for (std::uint32_t r : b.children) Changed(r);
  btRigidBody& body = *b.body;
  const btTransform pose = MakeTransform(b.object->Position(), b.object->Rotation());
  if (!Finite(pose)) return;  // keeps its last good pose
  if (b.isKinematic) {
    body.setWorldTransform(pose);  // Bullet derives its velocity from the last pose
  } else {
    body.setCenterOfMassTransform(pose);
    body.setInterpolationWorldTransform(pose);
    body.activate(true);
  }
  world.updateSingleAabb(&body);
  // Colliders on the body's own object move with it; a new scale rebuilds their shapes.
  const Vec3 scale = b.object->LossyScale();
  for (std::uint32_t r : std::vector<std::uint32_t>(b.children))
    if (colliders[r].sameObject && colliders[r].scale != scale) {
      Detach(r, true);
      Repend(r);
    }
}

void PhysicsService::Impl::SyncColliderPose(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.joined || rec.sameObject || rec.object->PoseStamp() == rec.stamp) return;
  rec.stamp = rec.object->PoseStamp();
  Changed(r);
  SceneObject& o = *rec.object;
  if (o.LossyScale() != rec.scale) {  // the shape itself changes
    Detach(r, true);
    Repend(r);
    return;
  }
  const Quat rotation = rec.character ? Quat(1, 0, 0, 0) : o.Rotation();
  const btTransform pose = MakeTransform(o.TransformPoint(rec.collider->center), rotation);
  if (!Finite(pose)) return;  // keeps its last good pose
  if (rec.role == Role::Child) {
    BodyRec& b = bodies[rec.body];
    const btTransform local =
        MakeTransform(b.object->Position(), b.object->Rotation()).inverse() * pose;
    if ((local.getOrigin() - rec.local.getOrigin()).length2() < 1e-10f &&
        std::fabs(std::fabs(local.getRotation().dot(rec.local.getRotation())) - 1.0f) < 1e-6f)
      return;
    rec.local = local;
    if (b.direct) {
      RebuildBody(rec.body);  // off its body's origin now: it needs the compound
    } else {
      b.compound->updateChildTransform(rec.child, local, true);
      world.updateSingleAabb(b.body.get());
    }
    return;
  }
  if (rec.role == Role::Static) {
    WakeAround(*rec.own);  // what rested on it where it was
    rec.own->setInterpolationWorldTransform(pose);
  }
  rec.own->setWorldTransform(pose);
  world.updateSingleAabb(rec.own.get());
  if (rec.role == Role::Static) WakeAround(*rec.own);
}

void PhysicsService::Impl::WriteBack() {
  if (movingDirty) {
    movingBodies.clear();
    for (std::uint32_t bi = 0; bi < bodies.size(); ++bi)
      if (bodies[bi].joined && !bodies[bi].isKinematic) movingBodies.push_back(bi);
    movingDirty = false;
  }
  for (std::uint32_t bi : movingBodies) {
    BodyRec& b = bodies[bi];
    if (!b.joined || b.isKinematic || !b.body->isActive()) continue;
    const btTransform& t = b.body->getCenterOfMassTransform();
    b.object->SetPose(FromBt(t.getOrigin()), FromBt(t.getRotation()));
    b.stamp = b.object->PoseStamp();
  }
}

std::uint32_t PhysicsService::Impl::Touch(std::uint32_t r0, std::uint32_t r1,
                                          const btPersistentManifold& m, int point) {
  if (r0 == kNoRecord || r1 == kNoRecord || r0 == r1) return kNoRecord;
  const std::uint8_t flags = hot[r0].flags | hot[r1].flags;
  const bool trigger = (flags & kHotTrigger) != 0;
  // Solid contacts raise collision events only with a body the solver moves; the character
  // capsule reports its own contacts while it moves.
  if (!trigger && ((flags & kHotCharacter) != 0 || (flags & kHotDynamic) == 0)) return kNoRecord;
  const std::uint32_t a = std::min(r0, r1), b = std::max(r0, r1);
  const std::uint32_t genA = hot[a].generation, genB = hot[b].generation;
  const std::uint64_t key = PairMap::Key(a, b);
  std::uint32_t slot = overlapIndex.Find(key);
  if (slot != PairMap::kNone) {
    Overlap& ov = overlaps[slot];
    if (ov.genA == genA && ov.genB == genB && ov.trigger == trigger) {
      if (ov.stamp != stepStamp) {
        ov.stamp = stepStamp;
        if (trigger) events.push_back({Hook::TriggerStay, a, b, genA, genB, -1});
      }
      return slot;
    }
    // A side that left physics since (its slot now someone else's, or renewed): a new overlap.
  } else {
    if (freeOverlaps.empty()) {
      slot = static_cast<std::uint32_t>(overlaps.size());
      overlaps.emplace_back();
    } else {
      slot = freeOverlaps.back();
      freeOverlaps.pop_back();
    }
    ++liveOverlaps;
    overlapIndex.Set(key, slot);
  }
  overlaps[slot] = Overlap{a, b, genA, genB, stepStamp, trigger, true, nullptr};
  QueuedEvent e{trigger ? Hook::TriggerEnter : Hook::CollisionEnter, a, b, genA, genB, -1};
  if (!trigger) {
    const btManifoldPoint& p = m.getContactPoint(point);
    // The manifold's body0 is r0's object; orient the contact for the pair's a side.
    const bool aIsBody0 = a == r0;
    const auto velocityOf = [&](const btCollisionObject* o) {
      const btRigidBody* rb = btRigidBody::upcast(o);
      return rb ? FromBt(rb->getLinearVelocity()) : Vec3(0.0f);
    };
    const Vec3 v0 = velocityOf(m.getBody0()), v1 = velocityOf(m.getBody1());
    ContactInfo info;
    info.point = FromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5));
    info.normalOnB = FromBt(p.m_normalWorldOnB) * (aIsBody0 ? 1.0f : -1.0f);
    info.relativeVelocity = aIsBody0 ? v0 - v1 : v1 - v0;
    e.contact = static_cast<std::int32_t>(contacts.size());
    contacts.push_back(info);
  }
  events.push_back(e);
  return slot;
}

void PhysicsService::Impl::Scan() {
  ++stepStamp;
  events.clear();
  contacts.clear();
  std::vector<ManifoldEntry>& list = dispatcher.entries;
  assert(static_cast<int>(list.size()) == dispatcher.getNumManifolds());
  const std::size_t n = list.size();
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
    return e.known && changed[e.r0] < stepStamp && changed[e.r1] < stepStamp;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 16 < n) {
      const ManifoldEntry& ahead = list[i + 16];
      if (ahead.known) {
        __builtin_prefetch(&changed[ahead.r0]);
        __builtin_prefetch(&changed[ahead.r1]);
      }
    }
    if (i + 8 < n) {
      // After Bullet's step none of its manifolds is in cache: ask for those to be read.
      const ManifoldEntry& ahead = list[i + 8];
      if (!unchanged(ahead)) {
        __builtin_prefetch(&ahead.manifold->m_companionIdA);  // beside its point count
        __builtin_prefetch(&ahead.manifold->getContactPoint(0).m_distance1);
      } else if (ahead.slot != kNoRecord) {
        __builtin_prefetch(&overlaps[ahead.slot]);
      }
    }
    ManifoldEntry& e = list[i];
    // Neither side moved, changed or left since the last scan: Bullet found what it found then,
    // so the pair touches (or not) as it did, without reading the manifold.
    if (unchanged(e)) {
      if (e.slot == kNoRecord) continue;
      Overlap& ov = overlaps[e.slot];
      if (ov.live && ov.manifold == e.manifold && ov.stamp + 1 == stepStamp) {
        ov.stamp = stepStamp;
        if (ov.trigger) events.push_back({Hook::TriggerStay, ov.a, ov.b, ov.genA, ov.genB, -1});
      }
      continue;
    }
    btPersistentManifold& m = *e.manifold;
    const int points = m.getNumContacts();
    if (e.r0 != kNoRecord) {
      // One collider on each side.
      e.known = true;
      const std::uint32_t cached = e.slot;
      e.slot = kNoRecord;
      if (points == 0) continue;
      if (cached != kNoRecord) {
        Overlap& ov = overlaps[cached];
        if (ov.live && ov.manifold == &m && hot[ov.a].generation == ov.genA &&
            hot[ov.b].generation == ov.genB) {
          int best = -1;
          if (minDistance(m, points, best) >= (ov.trigger ? kTriggerTouch : kSolidTouch)) continue;
          e.slot = cached;
          if (ov.stamp != stepStamp) {
            ov.stamp = stepStamp;
            if (ov.trigger) events.push_back({Hook::TriggerStay, ov.a, ov.b, ov.genA, ov.genB, -1});
          }
          continue;
        }
      }
      const float limit =
          ((hot[e.r0].flags | hot[e.r1].flags) & kHotTrigger) != 0 ? kTriggerTouch : kSolidTouch;
      int best = -1;
      if (minDistance(m, points, best) >= limit) continue;
      const std::uint32_t slot = Touch(e.r0, e.r1, m, best);
      if (slot != kNoRecord) {
        overlaps[slot].manifold = &m;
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
      const float limit =
          ((hot[r0].flags | hot[r1].flags) & kHotTrigger) != 0 ? kTriggerTouch : kSolidTouch;
      if (p.getDistance() < limit) Touch(r0, r1, m, j);
    }
  }
  // Overlaps not seen in this step have ended.
  for (std::size_t i = 0; i < overlaps.size(); ++i) {
    Overlap& ov = overlaps[i];
    if (!ov.live || ov.stamp == stepStamp) continue;
    // Both sides still the ones it began with: a real exit; otherwise it ends silently.
    if (ov.trigger && hot[ov.a].generation == ov.genA && hot[ov.b].generation == ov.genB)
      events.push_back({Hook::TriggerExit, ov.a, ov.b, ov.genA, ov.genB, -1});
    overlapIndex.Erase(PairMap::Key(ov.a, ov.b));
    ov.live = false;
    ov.manifold = nullptr;
    freeOverlaps.push_back(static_cast<std::uint32_t>(i));
    --liveOverlaps;
  }
}

void PhysicsService::Impl::Dispatch() {
  World& w = engine.GetWorld();
  // Handlers may enable colliders (records grow) or disable them (generations move on): look
  // each side up again before every call.
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The objects and their components are scattered: ask for them ahead of time, the lines of
    // the objects that dispatch and a handler comparing tags read first, then (once they are in)
    // the component lists of those with a handler, then their components.
    constexpr std::size_t kObjects = 24, kLists = 12, kComponents = 4;
    if (i + kObjects < events.size()) {
      const QueuedEvent& ahead = events[i + kObjects];
      for (const std::uint32_t r : {ahead.a, ahead.b}) {
        const SceneObject* o = hot[r].object;
        if (o == nullptr) continue;  // left physics in a handler
        const char* tag = reinterpret_cast<const char*>(&o->Tag());
        const char* list = reinterpret_cast<const char*>(&o->Components());
        // The tag and, past it, the active flag; the component list and, past it, the hook
        // mask (only a hint: a different layout costs a wasted prefetch).
        __builtin_prefetch(tag);
        __builtin_prefetch(tag + 33);
        __builtin_prefetch(list);
        __builtin_prefetch(list + 28);
        __builtin_prefetch(hot[r].collider);
      }
    }
    if (i + kLists < events.size()) {
      const QueuedEvent& ahead = events[i + kLists];
      for (const std::uint32_t r : {ahead.a, ahead.b})
        if (const SceneObject* o = hot[r].object; o && World::HasEventHook(*o, ahead.hook))
          __builtin_prefetch(o->Components().data());
    }
    if (i + kComponents < events.size()) {
      const QueuedEvent& ahead = events[i + kComponents];
      for (const std::uint32_t r : {ahead.a, ahead.b})
        if (const SceneObject* o = hot[r].object; o && World::HasEventHook(*o, ahead.hook))
          for (const Component* c : o->Components()) __builtin_prefetch(c);
    }
    const QueuedEvent e = events[i];
    for (int side = 0; side < 2; ++side) {
      const std::uint32_t self = side == 0 ? e.a : e.b, other = side == 0 ? e.b : e.a;
      const ColliderHot& s = hot[self];
      const ColliderHot& o = hot[other];
      if (s.generation != (side == 0 ? e.genA : e.genB) ||
          o.generation != (side == 0 ? e.genB : e.genA))
        break;
      Collider& otherCollider = *o.collider;
      SceneObject& object = *s.object;
      switch (e.hook) {
        case Hook::TriggerEnter:
          w.RaiseEvent(object, e.hook, [&](Component& c) { c.OnTriggerEnter(otherCollider); });
          break;
        case Hook::TriggerStay:
          w.RaiseEvent(object, e.hook, [&](Component& c) { c.OnTriggerStay(otherCollider); });
          break;
        case Hook::TriggerExit:
          w.RaiseEvent(object, e.hook, [&](Component& c) { c.OnTriggerExit(otherCollider); });
          break;
        case Hook::CollisionEnter: {
          const ContactInfo& info = contacts[static_cast<std::size_t>(e.contact)];
          Collision col;
          col.other = &otherCollider;
          col.point = info.point;
          col.normal = side == 0 ? info.normalOnB : -info.normalOnB;
          col.relativeVelocity = side == 0 ? info.relativeVelocity : -info.relativeVelocity;
          w.RaiseEvent(object, e.hook, [&](Component& c) { c.OnCollisionEnter(col); });
          break;
        }
        default:
          break;
      }
    }
  }
  events.clear();
}

void PhysicsService::OnFixedStep(float dt) {
  Impl& m = *m_impl;
  m.Phase(PhysicsPhase::SyncBegin);
  m.Sync();
  m.Phase(PhysicsPhase::SimulationBegin);
  m.world.stepSimulation(dt, 0, dt);
  m.Phase(PhysicsPhase::SimulationEnd);
  m.WriteBack();
  m.Scan();
  m.Phase(PhysicsPhase::DispatchBegin);
  m.Dispatch();
  m.Phase(PhysicsPhase::EventsEnd);
}

// --- queries
// --------------------------------------------------------------------------------------

bool PhysicsService::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                             RaycastHit& hit, QueryTriggers triggers) {
  Impl& m = *m_impl;
  const float len = glm::length(direction);
  if (!(len > 0.0f) || !(maxDistance > 0.0f) || !std::isfinite(len)) return false;
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z))
    return false;
  maxDistance = std::min(maxDistance, 1e6f);
  m.Sync();
  const Vec3 dir = direction / len;
  const btVector3 from = ToBt(origin), to = ToBt(origin + dir * maxDistance);
  RayCallback cb(from, to, triggers == QueryTriggers::Hit);
  m.world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  const std::uint32_t r = m.Resolve(
      cb.m_collisionObject, cb.m_collisionObject->getUserIndex2() == kBodyObject ? cb.child : -1);
  if (r == kNoRecord) return false;
  hit.point = FromBt(cb.m_hitPointWorld);
  hit.normal = glm::normalize(FromBt(cb.m_hitNormalWorld));
  hit.distance = cb.m_closestHitFraction * maxDistance;
  hit.collider = m.colliders[r].collider;
  return true;
}

bool PhysicsService::Impl::Ignored(const btCollisionObject* a, const btCollisionObject* b) {
  for (const IgnoredPair& p : ignored) {
    Collider* ca = p.a.TryGet();
    Collider* cb = p.b.TryGet();
    if (ca == nullptr || cb == nullptr || ca->m_physicsId == 0 || cb->m_physicsId == 0) continue;
    const btCollisionObject* oa = BulletObject(ca->m_physicsId - 1);
    const btCollisionObject* ob = BulletObject(cb->m_physicsId - 1);
    if ((oa == a && ob == b) || (oa == b && ob == a)) return true;
  }
  return false;
}

void PhysicsService::Impl::RefilterPair(Collider& a, Collider& b) {
  // The broad phase asks the filter only when a pair appears: drop an existing pair, or
  // re-insert the proxy so that a pair no longer ignored is found again.
  if (a.m_physicsId == 0 || b.m_physicsId == 0) return;
  btCollisionObject* oa = BulletObject(a.m_physicsId - 1);
  btCollisionObject* ob = BulletObject(b.m_physicsId - 1);
  if (oa == nullptr || ob == nullptr || oa == ob) return;
  if (Ignored(oa, ob)) {
    world.getPairCache()->removeOverlappingPair(oa->getBroadphaseHandle(),
                                                ob->getBroadphaseHandle(), &dispatcher);
  } else {
    world.refreshBroadphaseProxy(oa);
  }
}

void PhysicsService::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
  Impl& m = *m_impl;
  std::erase_if(m.ignored, [&](const IgnoredPair& p) {
    if (!p.a || !p.b) return true;  // one side is gone
    return (p.a.TryGet() == &a && p.b.TryGet() == &b) || (p.a.TryGet() == &b && p.b.TryGet() == &a);
  });
  if (ignore) m.ignored.push_back({Ref<Collider>(a), Ref<Collider>(b)});
  m.RefilterPair(a, b);
}

bool PhysicsService::IsIgnoringCollision(const Collider& a, const Collider& b) const {
  for (const IgnoredPair& p : m_impl->ignored)
    if ((p.a.TryGet() == &a && p.b.TryGet() == &b) || (p.a.TryGet() == &b && p.b.TryGet() == &a))
      return true;
  return false;
}

CollisionFlags PhysicsService::MoveCharacter(CharacterController& cc, const Vec3& motion) {
  if (cc.m_physicsId == 0) return CollisionFlags::None;
  m_impl->Sync();
  if (cc.m_physicsId == 0) return CollisionFlags::None;
  return m_impl->Move(cc, cc.m_physicsId - 1, motion);
}

}  // namespace eva
