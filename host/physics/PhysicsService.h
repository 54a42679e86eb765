#pragma once
// The physics service, on Bullet (single precision, wrapped here; no Bullet type leaves
// host/physics/*.cpp).
//
// What it does, once per fixed step (OnFixedStep, after the physics-step hooks; never while the
// time scale is 0):
//   1. sync: colliders and bodies that went live since the last step join; objects moved by
//      their transform move their colliders (kinematic bodies are driven, dynamic ones are
//      teleported); changed body fields and the forces added since the last step are applied.
//   2. Bullet's step: broad phase, narrow phase, solver, integration.
//   3. write-back: every non-kinematic body sets its object's pose and its velocities.
//   4. events: each pair of colliders that touches is an overlap. Trigger-enter when an overlap
//      with a trigger begins, trigger-stay in every later step while it lasts, trigger-exit in the
//      first step it no longer touches; trigger overlaps are decided afresh in each step by the
//      shapes where they are then. Collision-enter when two solid colliders begin to touch and at
//      least one is on a non-kinematic body. Overlaps only exist where at least one side is moved
//      by physics (a rigid body or the character capsule). Each event goes to the components of
//      both colliders' objects, each side getting the other side's collider. Events are queued
//      during the scan and dispatched after it, in a deterministic order (trigger enters and
//      stays, collision-enters, then exits).
//
// Changes from inside hooks and events: a collider or body that goes live joins at the next sync
// point (the next step, or the next ray cast or capsule move); one that stops being live leaves at
// once: its overlaps end silently (no exit on either side), events queued for it are dropped (the
// other side still gets its own, naming it), ray casts and capsule moves stop seeing it. Coming
// back inside a volume begins a new overlap with an enter.
//
// Supported: box, sphere, capsule and mesh colliders (primitive meshes), compound bodies,
// kinematic bodies, per-body gravity, drag, frozen rotation, friction and bounciness, ignored
// collider pairs, ray casts, the character capsule. Not yet: joints, layers, continuous collision
// detection, mesh assets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "host/core/Engine.h"
#include "host/core/Math.h"

namespace eva {

class Collider;
class Rigidbody;
class CharacterController;
class PhysicsBinding;
enum class CollisionFlags : std::uint8_t;

struct RaycastHit {
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  float distance = 0.0f;
  Collider* collider = nullptr;  // valid for the current hook only; keep a Ref<Collider>
};

enum class QueryTriggers { Ignore, Hit };

// Phases of a physics step, for profilers (the benchmarks time them).
// SyncBegin .. SimulationBegin: sync; .. SimulationEnd: Bullet's step; .. DispatchBegin: write-back
// and the overlap scan; .. EventsEnd: event dispatch (the handlers' own time included).
enum class PhysicsPhase { SyncBegin, SimulationBegin, SimulationEnd, DispatchBegin, EventsEnd };

class PhysicsService final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "physics service";
  explicit PhysicsService(Engine& engine);
  ~PhysicsService() override;
  PhysicsService(const PhysicsService&) = delete;
  PhysicsService& operator=(const PhysicsService&) = delete;

  void OnSceneLoaded(const SceneSettings& settings) override;
  void OnSceneUnloading() override;
  void OnFixedStep(float dt) override;

  Vec3 Gravity() const;
  void SetGravity(const Vec3& gravity);

  // The closest collider along the ray within maxDistance (all layers). A collider that contains
  // the origin is not hit. Triggers are skipped unless asked for.
  bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, RaycastHit& hit,
               QueryTriggers triggers = QueryTriggers::Ignore);
  // The same along the segment from `from` to `to` (nothing when they are the same point).
  bool Linecast(const Vec3& from, const Vec3& to, RaycastHit& hit,
                QueryTriggers triggers = QueryTriggers::Ignore);
  // The segments between consecutive points, in order, up to the first hit: true with the hit
  // and the index of its segment (from points[segment] to points[segment + 1]). One cast of a
  // long path (the teleport's 1,000-step arc) costs little more than Bullet's ray tests.
  bool LinecastPath(const Vec3* points, std::size_t count, RaycastHit& hit, std::size_t& segment,
                    QueryTriggers triggers = QueryTriggers::Ignore);

  // Ignored pairs neither collide nor raise events, and the character capsule passes through
  // what it ignores. Kept for the life of both components, across disable and enable. Pairs are
  // ignored per simulated object: ignoring a collider of a compound body ignores the whole body.
  void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);
  bool IsIgnoringCollision(const Collider& a, const Collider& b) const;

  // Profiling: called at the phase boundaries of each step.
  void SetPhaseObserver(std::function<void(PhysicsPhase)> observer);
  std::size_t OverlapCount() const;
  std::size_t ColliderCount() const;

  // The physics components' way in (host/physics/PhysicsBinding.h, internal to host/physics).
  PhysicsBinding& Binding();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace eva
