// The sync point that brings Bullet up to date with the scene before a step or a query (joins,
// moves, rebuilds), and the write-back of the bodies the solver moved.

#include <algorithm>

#include "host/core/World.h"
#include "host/physics/PhysicsImpl.h"

namespace eva {

// --- the sync point ------------------------------------------------------------------------------

void PhysicsService::Impl::Sync() {
  pairsDropped = false;
  world.RestoreBroadphase();  // a query in the middle of a teardown sees what is still there
  // What moved by its transform since the last sync: bodies are driven (kinematic) or teleported,
  // colliders follow. Nothing else is looked at; the records come from the watch of each object.
  engine.GetWorld().DrainMovedObjects([&](SceneObject& o) {
    const Watch* w = sync.Find(o);
    if (w == nullptr) return;
    if (const std::uint32_t bi = w->body; bi != kNoRecord) SyncBodyPose(bodies[bi]);
    // A collider whose scale changed leaves the list (and rejoins later): take the next first.
    for (std::uint32_t r = w->colliders; r != kNoRecord;) {
      const std::uint32_t next = colliders[r].nextWatched;
      SyncColliderPose(r);
      r = next;
    }
  });
  for (std::uint32_t bi : sync.TakePendingBodies()) JoinBody(bi);
  for (std::uint32_t r : sync.TakePendingColliders()) Join(r);
  for (std::uint32_t bi : sync.TakeRebuilds())
    if (bodies[bi].pending && bodies[bi].joined) RebuildBody(bi);
}

void PhysicsService::Impl::MarkRebuild(std::uint32_t bi) {
  bodies[bi].pending = true;
  sync.PendRebuild(bi);  // listed twice at worst: the second finds it rebuilt
}

void PhysicsService::Impl::SyncBodyPose(BodyRec& b) {
  if (b.object->PoseStamp() == b.stamp) return;  // its own write-back
  b.stamp = b.object->PoseStamp();
  world.Stale();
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
  sync.Moved(body, bodies.IndexOf(b), true);
  // Colliders on the body's own object move with it; a new scale rebuilds their shapes.
  const Vec3 scale = b.object->LossyScale();
  const auto rescaled = [&](std::uint32_t r) {
    return colliders[r].sameObject && colliders[r].scale != scale;
  };
  if (std::none_of(b.children.begin(), b.children.end(), rescaled)) return;
  for (std::uint32_t r : std::vector<std::uint32_t>(b.children))
    if (rescaled(r)) {
      Detach(r, true);
      Repend(r);
    }
}

void PhysicsService::Impl::FlushBounds() {
  sync.FlushBounds(
      [&](const PoseSync::MovedObject& m) {
        return m.body ? bodies[m.record].body.get() == m.object
                      : colliders[m.record].own.get() == m.object;
      },
      [&](btCollisionObject& o) { world.updateSingleAabb(&o); });
}

void PhysicsService::Impl::PlaceOwn(std::uint32_t r, const btTransform& pose, bool isStatic) {
  btCollisionObject& o = *colliders[r].own;
  if (!isStatic) {
    o.setWorldTransform(pose);
    sync.Moved(o, r, false);
    return;
  }
  // Static objects sleep in Bullet, so its step leaves their bounds alone: update them here, and
  // wake what rested on the collider where it was and what it now meets.
  WakeAround(o);
  o.setInterpolationWorldTransform(pose);
  o.setWorldTransform(pose);
  world.updateSingleAabb(&o);
  WakeAround(o);
}

void PhysicsService::Impl::SyncColliderPose(std::uint32_t r) {
  ColliderRec& rec = colliders[r];
  if (!rec.joined || rec.sameObject || rec.object->PoseStamp() == rec.stamp) return;
  rec.stamp = rec.object->PoseStamp();
  Changed(r);
  world.Stale();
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
      sync.Moved(*b.body, rec.body, true);
    }
    return;
  }
  PlaceOwn(r, pose, rec.role == Role::Static);
}

void PhysicsService::Impl::WriteBack() {
  for (std::uint32_t bi : bodies.Moving()) {
    BodyRec& b = bodies[bi];
    if (!b.joined || b.isKinematic || !b.body->isActive()) continue;
    const btTransform& t = b.body->getCenterOfMassTransform();
    b.object->SetPose(FromBt(t.getOrigin()), FromBt(t.getRotation()));
    b.stamp = b.object->PoseStamp();
    // Its triggers follow now, so that this step's overlaps see them where the body is.
    for (std::size_t i = b.sensors.size(); i-- > 0;) SyncColliderPose(b.sensors[i]);
  }
}

}  // namespace eva
