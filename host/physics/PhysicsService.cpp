// The physics service on Bullet: its construction, the scene's gravity, the entry points of the
// collider and body components, and the step. The rest of it is split by what it does (see
// PhysicsImpl.h).

#include "host/physics/PhysicsService.h"
#include "host/physics/PhysicsKinds.h"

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

}  // namespace

// --- construction ------------------------------------------------------------------------------

PhysicsService::Impl::Impl(Engine& e) : engine(e) {
  gCalculateCombinedFrictionCallback = &AverageFriction;
  gCalculateCombinedRestitutionCallback = &AverageRestitution;
  filter = MakeIgnoreFilter(*this);
  world.getPairCache()->setInternalGhostPairCallback(&triggerPairs);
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
  m_impl->world.RestoreBroadphase();
  SetGravity(settings.Get<eva::Gravity>().value);
}

void PhysicsService::OnSceneUnloading() {
  // The world is cleared next; every collider leaves through its disable hook. Nothing queued
  // may reach the next scene.
  m_impl->overlaps.ClearQueued();
}

Vec3 PhysicsService::Gravity() const {
  return m_impl->gravity;
}
Vec3 PhysicsService::Impl::Gravity() const {
  return gravity;
}

void PhysicsService::SetGravity(const Vec3& gravity) {
  if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z)) {
    m_impl->engine.Log().Warning("physics: ignored a gravity that is not finite");
    return;
  }
  m_impl->gravity = gravity;
  m_impl->world.setGravity(ToBt(gravity));
  for (BodyRec& b : m_impl->bodies)
    if (b.body && !b.useGravity) b.body->setGravity(btVector3(0, 0, 0));
}

void PhysicsService::SetPhaseObserver(std::function<void(PhysicsPhase)> observer) {
  m_impl->observer = std::move(observer);
}
std::size_t PhysicsService::OverlapCount() const {
  return m_impl->overlaps.Live();
}
std::size_t PhysicsService::ColliderCount() const {
  return m_impl->colliders.LiveCount();
}

// --- the components' binding --------------------------------------------------------------------

void PhysicsService::Impl::AddCollider(Collider& c) {
  if (PhysicsBinding::Record(c) != 0) return;
  const std::uint32_t r = NewCollider(c);
  Bind(c, this, r + 1);
  Repend(r);
}

void PhysicsService::Impl::RemoveCollider(Collider& c) {
  if (Record(c) == 0) return;
  const std::uint32_t r = Record(c) - 1;
  Unbind(c);
  Detach(r, true);
  FreeCollider(r);  // a new generation: its overlaps end silently at the next scan
}

void PhysicsService::Impl::ColliderChanged(Collider& c) {
  if (Record(c) == 0) return;
  const std::uint32_t r = Record(c) - 1;
  if (colliders[r].joined && colliders[r].trigger != c.isTrigger)
    Renew(r);  // a trigger turned solid (or back) starts afresh
  Detach(r, true);
  colliders[r].failed = false;
  Repend(r);
}

void PhysicsService::Impl::AddBody(Rigidbody& rb) {
  if (Record(rb) != 0) return;
  Impl& m = *this;
  const std::uint32_t bi = m.bodies.Add(rb);
  Bind(rb, this, bi + 1);
  m.sync.PendBody(bi);
}

void PhysicsService::Impl::RemoveBody(Rigidbody& rb) {
  if (Record(rb) == 0) return;
  Impl& m = *this;
  const std::uint32_t bi = Record(rb) - 1;
  Unbind(rb);
  BodyRec& b = m.bodies[bi];
  m.PrepareRemoval();
  // Its colliders stay in physics: static, or with a body further up, from the next sync on.
  const std::vector<std::uint32_t> members = [&] {
    std::vector<std::uint32_t> v = b.children;
    v.insert(v.end(), b.sensors.begin(), b.sensors.end());
    return v;
  }();
  if (b.body && b.body->isInWorld()) m.world.removeRigidBody(b.body.get());
  m.world.Stale();
  if (b.joined) m.WatchBody(bi, false);
  for (std::uint32_t r : members) {
    m.Detach(r, false);
    m.Repend(r);
  }
  m.bodies.Free(bi);
}

void PhysicsService::Impl::BodyChanged(Rigidbody& rb, bool rebuild) {
  Impl& m = *this;
  const std::uint32_t bi = Record(rb) - 1;
  BodyRec& b = m.bodies[bi];
  if (!b.joined) return;  // read when it joins
  if (!rebuild) {
    m.ApplyBodyFields(b);
    b.body->activate(true);
    return;
  }
  if (Fields(rb).isKinematic != b.isKinematic) {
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

void PhysicsService::Impl::BodyForce(Rigidbody& rb, const Vec3& v, bool instant, bool torque) {
  BodyRec& b = bodies[Record(rb) - 1];
  if (Fields(rb).isKinematic) return;
  if (!b.joined || b.pending) {  // acts once the body is (re)built
    PendingForce(rb, instant, torque) += v;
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

Vec3 PhysicsService::Impl::BodyVelocity(const Rigidbody& rb, bool angular) const {
  const BodyRec& b = bodies[Record(rb) - 1];
  if (!b.joined) return KeptVelocity(rb, angular);
  if (Fields(rb).isKinematic) return Vec3(0.0f);
  return FromBt(angular ? b.body->getAngularVelocity() : b.body->getLinearVelocity());
}

void PhysicsService::Impl::SetBodyVelocity(Rigidbody& rb, const Vec3& v, bool angular) {
  BodyRec& b = bodies[Record(rb) - 1];
  if (!b.joined || Fields(rb).isKinematic) return;  // kept in the field until it joins
  if (angular)
    b.body->setAngularVelocity(ToBt(v));
  else
    b.body->setLinearVelocity(ToBt(v));
  b.body->activate(true);
}

void PhysicsService::OnFixedStep(float dt) {
  Impl& m = *m_impl;
  m.Phase(PhysicsPhase::SyncBegin);
  m.Sync();
  m.Phase(PhysicsPhase::SimulationBegin);
  m.world.stepSimulation(dt, 0, dt);
  // Contacts, like trigger overlaps, are decided on the poses the step ended with: a body is
  // reported in the step that brought it into touch.
  m.world.DetectContacts();
  m.sync.BoundsCurrent();  // the detection brought every active object's bounds up to date
  m.Phase(PhysicsPhase::SimulationEnd);
  m.WriteBack();
  m.FlushBounds();  // the triggers of bodies, which followed them in the write-back
  m.Scan();
  m.Phase(PhysicsPhase::DispatchBegin);
  m.Dispatch();
  m.Phase(PhysicsPhase::EventsEnd);
}

CollisionFlags PhysicsService::Impl::MoveCharacter(CharacterController& cc, const Vec3& motion) {
  if (Record(cc) == 0) return CollisionFlags::None;
  Sync();
  FlushBounds();
  if (Record(cc) == 0) return CollisionFlags::None;
  return Move(cc, Record(cc) - 1, motion);
}

PhysicsBinding& PhysicsService::Binding() {
  return *m_impl;
}

}  // namespace eva
