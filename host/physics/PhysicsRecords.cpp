// Records of colliders and bodies: making and freeing them, the pose watch of their objects,
// joining Bullet's world (shapes, compound bodies, body fields) and leaving it.

#include <algorithm>
#include <cassert>
#include <cmath>

#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

namespace {

// Bullet damping d scales velocity by (1 - d)^dt; our drag scales it by (1 - drag * dt) per step.
float DampingFor(float drag, float dt) {
  // The negated tests also catch NaN: a drag or step that is NaN, zero or negative gives no
  // damping, and the division by dt below never sees a zero.
  if (!(drag > 0.0f) || !(dt > 0.0f)) return 0.0f;
  // With drag 2 and dt 0.02, keep is 0.96 and the result is 1 - 0.96^50, about 0.87; Bullet then
  // scales by 0.13^0.02 per step, which is 0.96 again. A drag of 60 would make keep -0.2, so it is
  // clamped to 0 and the body stops within one step.
  const float keep = std::clamp(1.0f - drag * dt, 0.0f, 1.0f);
  return std::clamp(1.0f - std::pow(keep, 1.0f / dt), 0.0f, 1.0f);
}

// Bodies sleep only when they are truly at rest: Bullet's defaults (0.8 m/s, 1 rad/s held for
// 2 s) would stop a body gliding at walking pace.
constexpr float kSleepLinear = 0.01f;   // m/s
constexpr float kSleepAngular = 0.01f;  // rad/s

// Wakes the dynamic bodies whose broadphase boxes a query touches. The upcast gives null for plain
// collision objects, and static or kinematic bodies are passed over.
struct WakeCallback final : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    if (auto* body = btRigidBody::upcast(static_cast<btCollisionObject*>(proxy->m_clientObject)))
      if (!body->isStaticOrKinematicObject()) body->activate(true);
    return true;
  }
};

}  // namespace

// Returns the zero-based slot. Components store it plus one, so that 0 can mean "no record"; code
// that starts from a component subtracts one again.
std::uint32_t PhysicsService::Impl::NewCollider(Collider& c) {
  const std::uint32_t r = colliders.Add(c, dynamic_cast<CharacterController*>(&c));
  Changed(r);
  return r;
}

// Expects a record that Detach has already taken out of Bullet's world.
void PhysicsService::Impl::FreeCollider(std::uint32_t r) {
  Renew(r);  // before the slot forgets its collider: queued events still name it
  colliders.Free(r);
}

// --- pose watching -------------------------------------------------------------------------------

void PhysicsService::Impl::WatchCollider(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  // Linking a record twice would make it its own successor and the list endless. The flag also
  // keeps the WatchPose calls paired, one on and one off per collider.
  if (rec.watched) return;
  Watch& w = sync.WatchOf(*rec.object);
  rec.nextWatched = w.colliders;
  w.colliders = r;
  rec.watched = true;
  engine.GetWorld().WatchPose(*rec.object, true);
}

void PhysicsService::Impl::UnwatchCollider(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.watched) return;
  Watch& w = sync.WatchOf(*rec.object);
  // Walks the links rather than the records, so the head needs no special case. Removing 3 from 5,
  // 3, 7 stops at the link inside 5 and sets it to 7.
  for (std::uint32_t* link = &w.colliders; *link != kNoRecord; link = &colliders[*link].nextWatched)
    if (*link == r) {
      *link = rec.nextWatched;
      break;
    }
  rec.nextWatched = kNoRecord;
  rec.watched = false;
  engine.GetWorld().WatchPose(*rec.object, false);
  sync.DropIfEmpty(*rec.object);
}

void PhysicsService::Impl::WatchBody(std::uint32_t bi, bool watch) {
  BodyRec& b = bodies[bi];
  // Repeated calls do nothing, which keeps the WatchPose calls paired. The body has its own field
  // in the object's watch, beside the list of colliders, so both can watch the same object.
  if (b.watched == watch) return;
  b.watched = watch;
  sync.WatchOf(*b.object).body = watch ? bi : kNoRecord;
  engine.GetWorld().WatchPose(*b.object, watch);
  if (!watch) sync.DropIfEmpty(*b.object);
}

// --- records -------------------------------------------------------------------------------------

std::uint32_t PhysicsService::Impl::FindBodyFor(const SceneObject& o) const {
  // Climbs from the object itself towards the root and takes the nearest joined body. A body that
  // has not joined is passed over, so a collider may first land on a farther one; JoinBody moves
  // it once the nearer body joins.
  for (const SceneObject* p = &o; p != nullptr; p = p->Parent())
    if (const Rigidbody* rb = p->Find<Rigidbody>(); rb && Record(*rb) != 0) {
      const BodyRec& b = bodies[Record(*rb) - 1];
      if (b.joined) return Record(*rb) - 1;
    }
  return kNoRecord;
}

btCollisionObject* PhysicsService::Impl::BulletObject(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.joined) return nullptr;
  // A child has no Bullet object of its own: the answer is the whole body, which its siblings
  // share.
  if (rec.role == Role::Child) return bodies[rec.body].body.get();
  return rec.own.get();
}

// The way back from a Bullet object to a collider record. The second user index tells how to read
// the first: as a collider, or as a body whose child index then picks the collider. A body in
// direct form carries its collider's index and takes the first path.
std::uint32_t PhysicsService::Impl::Resolve(const btCollisionObject* o, int childIndex) const {
  const auto index = static_cast<std::uint32_t>(o->getUserIndex());
  if (o->getUserIndex2() == kOwnObject) return index;
  const BodyRec& b = bodies[index];
  // A hit without a child index (-1), or on a body with no colliders, names no collider.
  if (childIndex < 0 || static_cast<std::size_t>(childIndex) >= b.children.size()) return kNoRecord;
  return b.children[static_cast<std::size_t>(childIndex)];
}

void PhysicsService::Impl::Join(std::uint32_t r) {
  world.Stale();
  ColliderRec& rec = colliders[r];
  if (!rec.pending || rec.collider == nullptr) return;
  // Cleared before anything can fail, so a collider that cannot be built is not tried again until
  // something pends it anew.
  rec.pending = false;
  Collider& c = *rec.collider;
  SceneObject& o = *rec.object;
  rec.trigger = c.isTrigger;
  rec.scale = o.LossyScale();
  // A character never belongs to a body, even when its object sits below one.
  rec.body = rec.character ? kNoRecord : FindBodyFor(o);
  // Only solid colliders become part of the body's shape. A trigger under a body keeps its own
  // object and becomes a sensor.
  const bool solidOnBody = rec.body != kNoRecord && !rec.trigger;
  // Read off the component: a body that joins in this sync is built after its colliders.
  const bool moved = solidOnBody && !bodies[rec.body].rb->IsKinematic();
  std::string error;
  rec.shape = BuildShape(c.Shape(), rec.scale, moved, error);
  if (!rec.shape) {
    // One report per failure: the flag stays set until a join succeeds or ColliderChanged clears
    // it.
    if (!rec.failed)
      engine.GetWorld().ReportError(c, "physics", fmt::format("cannot build its shape: {}", error));
    rec.failed = true;
    rec.body = kNoRecord;
    return;
  }
  rec.stamp = o.PoseStamp();
  // A character's shape ignores the object's rotation, but its centre still goes through the full
  // transform.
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
    // The collider's pose as seen from the body: with no rotation, a body at x = 10 and a collider
    // centre at x = 12 give a local x of 2.
    rec.local = bodyPose.inverse() * pose;
    rec.sameObject = rec.object == b.object;
    // On the body's own object the body's watch is enough. A collider on another object can move
    // relative to the body and needs its own.
    if (!rec.sameObject) WatchCollider(r);
    b.children.push_back(r);
    MarkRebuild(rec.body);  // rebuilt at this sync point
    SetHotFlags(r);
    return;
  }
  // Solid children have returned above, so a collider that still has a body here is a trigger.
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
  // Bullet still finds the overlaps but the solver does not push anything apart.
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
    // Forced updates of all bounds are off, so Bullet refreshes only active objects; one that fell
    // asleep would leave its bounds behind when it moves.
    obj.forceActivationState(DISABLE_DEACTIVATION);
    if (rec.role == Role::Sensor) bodies[rec.body].sensors.push_back(r);
  }
  world.updateSingleAabb(&obj);
  WatchCollider(r);
  SetHotFlags(r);
}

void PhysicsService::Impl::SetHotFlags(std::uint32_t r) {
  const ColliderRec& rec = colliders[r];
  std::uint8_t f = 0;
  if (rec.trigger) f |= kHotTrigger;
  if (rec.role == Role::Character) f |= kHotCharacter;
  if (rec.joined && rec.role == Role::Child && !bodies[rec.body].isKinematic) f |= kHotDynamic;
  colliders.SetFlags(r, f);
  // The solver moves a dynamic body in every step it is awake, the capsule moves between steps:
  // their pairs are always read.
  colliders.ChangedStamp(r) =
      (f & (kHotDynamic | kHotCharacter)) != 0 ? ColliderTable::kAlways : overlaps.Step() + 1;
}

// Undoes Join and also accepts a record that never joined. It does not queue the record again:
// callers follow with Repend or FreeCollider. They pass rebuildBody as false when they remove or
// rebuild the body themselves.
void PhysicsService::Impl::Detach(std::uint32_t r, bool rebuildBody) {
  world.Stale();
  PrepareRemoval();
  ColliderRec& rec = colliders[r];
  if (rec.joined) {
    if (rec.role == Role::Child) {
      BodyRec& b = bodies[rec.body];
      // Relies on a joined child being listed in its body. The children after it move down one
      // place, and their child numbers are set again by RebuildBody.
      b.children.erase(std::find(b.children.begin(), b.children.end(), r));
      if (rebuildBody && engine.GetWorld().TearingDown()) {
        // The scene is going, and the body with it: it leaves Bullet's world now instead of being
        // rebuilt without this collider (each of its colliders would rebuild it once more).
        BodyRec& b = bodies[rec.body];
        // Several colliders of one body can come through here during teardown; only the first
        // finds it still in the world.
        if (b.body->isInWorld()) world.removeRigidBody(b.body.get());
        b.body->setCollisionShape(&emptyShape);  // not the shape that goes below
      } else if (rebuildBody) {
        RebuildBody(rec.body);  // before the shape it points to goes
      }
    } else {
      // Sleeping bodies that rest on this object would otherwise hang in the air once it is gone.
      // It needs the object's shape and pose, so it comes before the removal.
      WakeAround(*rec.own);
      world.removeCollisionObject(rec.own.get());
      if (rec.role == Role::Sensor) {
        auto& s = bodies[rec.body].sensors;
        s.erase(std::find(s.begin(), s.end(), r));
      }
      rec.own.reset();
    }
  }
  UnwatchCollider(r);
  rec.joined = false;
  // Only now does no Bullet object use the shape.
  rec.shape.reset();
  rec.body = kNoRecord;
  rec.child = -1;
  rec.role = Role::Static;
  rec.sameObject = false;
  SetHotFlags(r);
}

// On teardown, drops all overlapping pairs in one go and then the broadphase, so that removing
// each object need not search for its pairs. Runs once per scene: OnSceneLoaded clears the flag
// and restores the broadphase.
void PhysicsService::Impl::PrepareRemoval() {
  if (!engine.GetWorld().TearingDown() || pairsDropped) return;
  pairsDropped = true;
  btOverlappingPairCache& cache = *world.getPairCache();
  btBroadphasePairArray& pairs = cache.getOverlappingPairArray();
  // Taken from the end because the cache fills a removed slot with its last pair; this way nothing
  // has to move.
  while (pairs.size() > 0) {
    const btBroadphasePair& p = pairs[pairs.size() - 1];
    cache.removeOverlappingPair(p.m_pProxy0, p.m_pProxy1, &dispatcher);
  }
  world.DropBroadphase(broadphase);
}

void PhysicsService::Impl::WakeAround(const btCollisionObject& o) {
  if (pairsDropped) return;  // the scene is going
  btVector3 lo, hi;
  o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
  // Resting bodies can keep a small gap, so the box grows by 5 cm on each side: a top at 1.00 m
  // reaches bodies up to 1.05 m.
  const btVector3 margin(0.05f, 0.05f, 0.05f);
  WakeCallback wake;
  broadphase.aabbTest(lo - margin, hi + margin, wake);
}

void PhysicsService::Impl::Repend(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  // The flag keeps a record from being queued twice, however many changes come before the next
  // sync.
  if (rec.pending) return;
  rec.pending = true;
  sync.PendCollider(r);
}

void PhysicsService::Impl::JoinBody(std::uint32_t bi) {
  world.Stale();
  BodyRec& b = bodies[bi];
  if (!b.pending || b.rb == nullptr || b.joined) return;
  Rigidbody& rb = *b.rb;
  if (!Finite(MakeTransform(b.object->Position(), b.object->Rotation()))) {
    // No retry by itself. The body stays unjoined, so FindBodyFor passes over it and its colliders
    // become static or go to a body further up.
    b.pending = false;
    engine.GetWorld().ReportError(
        rb, "physics", "its position or rotation is not a finite number; it stays out of physics");
    return;
  }
  // Mass and shape are placeholders; RebuildBody sets the real ones before the body enters the
  // world.
  btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &emptyShape);
  b.body = std::make_unique<btRigidBody>(info);
  b.body->setUserIndex(static_cast<int>(bi));
  b.body->setUserIndex2(kBodyObject);
  b.body->setCenterOfMassTransform(MakeTransform(b.object->Position(), b.object->Rotation()));
  b.stamp = b.object->PoseStamp();
  const auto finite = [](const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  // References into the component's kept values, so the reset to zero below reaches the component
  // as well. One bad velocity resets both.
  Vec3& velocity = KeptVelocity(rb, false);
  Vec3& angularVelocity = KeptVelocity(rb, true);
  if (!finite(velocity) || !finite(angularVelocity)) {
    engine.GetWorld().ReportError(rb, "physics", "its velocity is not a finite number; using 0");
    velocity = angularVelocity = Vec3(0.0f);
  }
  b.body->setLinearVelocity(ToBt(velocity));
  b.body->setAngularVelocity(ToBt(angularVelocity));
  // Set before the rebuild and the adoption: RebuildBody skips a body that has not joined, and
  // FindBodyFor would not find it for the colliders detached below.
  b.joined = true;
  MarkRebuild(bi);
  WatchBody(bi, true);
  // Colliders of its subtree that are already in physics now belong to it (unless a nearer body
  // owns them): they rejoin at this sync point.
  const auto adopt = [&](auto& self, SceneObject& o) -> void {
    if (&o != b.object)
      if (const Rigidbody* other = o.Find<Rigidbody>(); other && Record(*other) != 0) return;
    // Colliders that have not joined yet need nothing here, since Join looks up their body itself.
    // Characters stay on their own.
    for (Component* c : o.Components())
      if (auto* col = dynamic_cast<Collider*>(c); col && Record(*col) != 0) {
        const std::uint32_t r = Record(*col) - 1;
        if (colliders[r].joined && !colliders[r].character) {
          // The collider may be part of a farther body, which must be rebuilt without it.
          Detach(r, true);
          Repend(r);
        }
      }
    for (SceneObject* child : o.Children())
      if (child->ActiveInScene()) self(self, *child);
  };
  adopt(adopt, *b.object);
}

// Takes the body out of the world, gives it a new shape, mass and flags, and adds it back, since
// Bullet reads some of these only when a body is added. Both a changed set of colliders and
// changed fields end here.
void PhysicsService::Impl::RebuildBody(std::uint32_t bi) {
  world.Stale();
  BodyRec& b = bodies[bi];
  b.pending = false;
  bodies.MovingChanged();
  if (!b.joined) return;
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  if (body.isInWorld()) world.removeRigidBody(&body);
  const bool empty = b.children.empty();
  // Most bodies are one collider at their origin: that shape itself, no compound around it (nor
  // the compound's tree of its children, made and freed with it). The body then stands for its
  // one collider record, like a static collider's own object.
  b.direct = b.children.size() == 1 &&
             colliders[b.children[0]].local.getOrigin().length2() < 1e-12f &&
             std::fabs(colliders[b.children[0]].local.getRotation().w()) > 1.0f - 1e-6f;
  std::unique_ptr<btCompoundShape> compound;
  if (!empty && !b.direct)
    compound = std::make_unique<btCompoundShape>(true, static_cast<int>(b.children.size()));
  float friction = 0.0f, restitution = 0.0f;
  for (std::size_t i = 0; i < b.children.size(); ++i) {
    ColliderRec& c = colliders[b.children[i]];
    // The same number indexes b.children and the compound's child shapes; Resolve depends on the
    // two orders matching.
    c.child = static_cast<int>(i);
    if (compound) compound->addChildShape(c.local, c.shape->shape.get());
    friction += c.collider->friction;
    restitution += c.collider->bounciness;
  }
  btCollisionShape* shape = empty      ? static_cast<btCollisionShape*>(&emptyShape)
                            : b.direct ? colliders[b.children[0]].shape->shape.get()
                                       : compound.get();
  body.setCollisionShape(shape);
  // The indices must change together with the shape: a direct shape is no compound, so its hits
  // carry no child index that Resolve could use.
  body.setUserIndex(b.direct ? static_cast<int>(b.children[0]) : static_cast<int>(bi));
  body.setUserIndex2(b.direct ? kOwnObject : kBodyObject);
  b.compound = std::move(compound);  // the old one goes only now that nothing points at it
  if (!empty) {
    // A body has one friction and one bounciness in Bullet, so it gets the mean of its colliders:
    // 0.2 and 0.6 give 0.4.
    body.setFriction(friction / static_cast<float>(b.children.size()));
    body.setRestitution(restitution / static_cast<float>(b.children.size()));
  }
  const BodyFields fields = Fields(rb);
  b.isKinematic = fields.isKinematic;
  b.mass = Rigidbody::ClampMass(fields.mass);
  if (b.mass != fields.mass) {
    const EngineLog::WriterScope writer(engine.Log(), &rb);
    engine.Log().Warning("{}: a mass of {} kg is outside what the simulation handles; using {}",
                         World::Describe(rb), fields.mass, b.mass);
    SetClampedMass(rb, b.mass);
  }
  b.freezeRotation = fields.freezeRotation;
  int flags = body.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (b.isKinematic) {
    body.setMassProps(0.0f, btVector3(0, 0, 0));
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  } else {
    btVector3 inertia(0, 0, 0);
    if (empty) {
      // A solid ball has 2/5 m r^2, which is 0.1 m for a radius of 0.5. Left at zero, Bullet would
      // take the inertia as infinite and no torque could turn the body.
      inertia.setValue(0.1f * b.mass, 0.1f * b.mass, 0.1f * b.mass);  // a 0.5 m ball's
    } else {
      shape->calculateLocalInertia(b.mass, inertia);
    }
    body.setMassProps(b.mass, inertia);
  }
  // A mass of 0 makes setMassProps mark the body static. Writing back the flags prepared before
  // that call leaves a kinematic body kinematic only.
  body.setCollisionFlags(flags & ~btCollisionObject::CF_STATIC_OBJECT);
  // Join may have set these flags from an old isKinematic; it is current only from here on.
  for (std::uint32_t r : b.children) SetHotFlags(r);
  // Forces added while it was kinematic never act.
  Vec3& force = PendingForce(rb, false, false);
  Vec3& torque = PendingForce(rb, false, true);
  Vec3& impulse = PendingForce(rb, true, false);
  Vec3& angularImpulse = PendingForce(rb, true, true);
  if (b.isKinematic) force = torque = impulse = angularImpulse = Vec3(0.0f);

  body.setAngularFactor(b.freezeRotation ? 0.0f : 1.0f);
  body.setSleepingThresholds(kSleepLinear, kSleepAngular);
  // setMassProps changes only the local inertia. The torque impulse below uses the world-space
  // tensor, which is refreshed here.
  body.updateInertiaTensor();
  // Comes before addRigidBody, which gives the body the world's gravity unless the flag set in
  // here forbids it.
  ApplyBodyFields(b);
  // A body without colliders gets an empty mask: it moves under forces but touches nothing.
  world.addRigidBody(&body, kGroupMoving, empty ? 0 : kMaskMoving);
  if (!b.useGravity) body.setGravity(btVector3(0, 0, 0));
  // Forced, because the plain setter does not leave DISABLE_DEACTIVATION: a body that was
  // kinematic could then never sleep.
  body.forceActivationState(b.isKinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
  body.activate(true);
  // Forces added before it joined.
  const Vec3 zero(0.0f);
  if (!b.isKinematic &&
      (force != zero || torque != zero || impulse != zero || angularImpulse != zero)) {
    body.applyCentralImpulse(ToBt(impulse));
    body.applyTorqueImpulse(ToBt(angularImpulse));
    body.applyCentralForce(ToBt(force));
    body.applyTorque(ToBt(torque));
    // Cleared in the component too, or the next rebuild would apply them a second time.
    force = torque = impulse = angularImpulse = zero;
  }
}

// Also runs alone, on a body already in the world, when a changed field needs no rebuild;
// BodyChanged then wakes the body.
void PhysicsService::Impl::ApplyBodyFields(BodyRec& b) {
  world.Stale();
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  // The damping fits this step length only, and the body keeps it until this runs again.
  const float dt = engine.GetTime().FixedStep();
  const BodyFields fields = Fields(rb);
  body.setDamping(DampingFor(fields.drag, dt), DampingFor(fields.angularDrag, dt));
  b.useGravity = fields.useGravity;
  if (b.useGravity) {
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(ToBt(gravity));
  } else {
    // The flag keeps later changes of the world's gravity away from the body, but does not remove
    // what it already has; hence the explicit zero.
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }
}

}  // namespace eva
