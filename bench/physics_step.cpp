// A physics step of a busy scene: 1,000 trigger volumes (a 10 x 10 x 10 grid) and 1,000 balls
// bouncing through them inside a closed box (no gravity, no friction, full bounce), so that in
// every step balls enter, stay in and leave volumes and hit walls and each other. The volumes'
// component compares the other's tag on each event.
//
// Reported: the whole step, and how it splits between Bullet's step and the engine's part (sync,
// write-back and overlap scan, event dispatch), with the number of trigger events per step.
//
// BM_KinematicSync: the same 1,000 volumes crossed by 1,000 kinematic bodies that game code moves
// by their transform before every step (as animation or scripted movers do). Reported: the sync's
// time per moved body next to the time the same loop of transform moves took in the same run
// (`sync_vs_move`), and the rest of the step.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

class TagCounter final : public Component {
 public:
  void OnTriggerEnter(Collider& other) override { Count(other); }
  void OnTriggerStay(Collider& other) override { Count(other); }
  void OnTriggerExit(Collider& other) override { Count(other); }
  void Count(Collider& other) {
    ++events;
    if (other.GetObject().CompareTag("Player")) ++matches;
  }
  std::int64_t events = 0, matches = 0;
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    RegisterAllKinds(reg);
    reg.Add<TagCounter>("TagCounter");
    return reg;
  }();
  return r;
}

constexpr int kGrid = 10;         // volumes per axis
constexpr float kSpacing = 4.0f;  // between volume centres
constexpr int kBalls = 1000;
constexpr float kHalf = kGrid * kSpacing * 0.5f;  // the arena's half size

void BM_PhysicsStep(benchmark::State& state) {
  EngineOptions options;
  options.fixedStep = 0.02f;
  Engine engine(BenchRegistry(), options);
  InstallServices(engine, {});
  PhysicsService& physics = *engine.FindService<PhysicsService>();
  physics.SetGravity(Vec3(0.0f));
  World& w = engine.GetWorld();
  std::vector<TagCounter*> counters;
  for (int i = 0; i < kGrid * kGrid * kGrid; ++i) {
    SceneObject& v = w.CreateObject("Volume", nullptr, false);
    v.SetPosition(Vec3(static_cast<float>(i % kGrid), static_cast<float>(i / kGrid % kGrid),
                       static_cast<float>(i / (kGrid * kGrid))) *
                      kSpacing -
                  Vec3(kHalf - kSpacing * 0.5f));
    auto& box = w.AddComponent<BoxCollider>(v);
    box.isTrigger = true;
    box.size = Vec3(2.0f);
    counters.push_back(&w.AddComponent<TagCounter>(v));
    v.SetActive(true);
  }
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      SceneObject& wall = w.CreateObject("Wall", nullptr, false);
      Vec3 at(0.0f), size(2.0f * kHalf + 2.0f);
      at[axis] = side * (kHalf + 0.5f);
      size[axis] = 1.0f;
      wall.SetPosition(at);
      auto& box = w.AddComponent<BoxCollider>(wall);
      box.size = size;
      box.friction = 0.0f;
      box.bounciness = 1.0f;
      wall.SetActive(true);
    }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> speed(-4.0f, 4.0f);
  for (int i = 0; i < kBalls; ++i) {
    SceneObject& ball = w.CreateObject("Ball", nullptr, false);
    ball.SetTag(i % 2 == 0 ? "Player" : "bullet");
    // On a 10 x 10 x 10 lattice between the volumes, so that no two start inside each other.
    ball.SetPosition(Vec3(static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                          static_cast<float>(i / 100)) *
                         kSpacing -
                     Vec3(kHalf - kSpacing));
    auto& sphere = w.AddComponent<SphereCollider>(ball);
    sphere.radius = 0.25f;
    sphere.friction = 0.0f;
    sphere.bounciness = 1.0f;
    auto& rb = w.AddComponent<Rigidbody>(ball);
    rb.SetAngularDrag(0.0f);
    rb.SetVelocity(Vec3(speed(random), speed(random), speed(random)));
    ball.SetActive(true);
  }
  for (int i = 0; i < 50; ++i) engine.Step(0.02);  // a second to spread out

  Clock::time_point t0, t1, t2, t3;
  double stepNs = 0, bulletNs = 0, syncNs = 0, scanNs = 0, dispatchNs = 0;
  physics.SetPhaseObserver([&](PhysicsPhase p) {
    const auto now = Clock::now();
    const auto ns = [](auto d) { return std::chrono::duration<double, std::nano>(d).count(); };
    switch (p) {
      case PhysicsPhase::SyncBegin:
        t0 = now;
        break;
      case PhysicsPhase::SimulationBegin:
        t1 = now;
        break;
      case PhysicsPhase::SimulationEnd:
        t2 = now;
        break;
      case PhysicsPhase::DispatchBegin:
        t3 = now;
        break;
      case PhysicsPhase::EventsEnd:
        stepNs += ns(now - t0);
        syncNs += ns(t1 - t0);
        bulletNs += ns(t2 - t1);
        scanNs += ns(t3 - t2);
        dispatchNs += ns(now - t3);
        break;
    }
  });
  std::int64_t eventsBefore = 0;
  for (TagCounter* c : counters) eventsBefore += c->events;
  std::int64_t steps = 0;
  for (auto _ : state) {
    engine.Step(0.02);
    ++steps;
  }
  std::int64_t events = -eventsBefore;
  for (TagCounter* c : counters) events += c->events;
  const double n = static_cast<double>(steps);
  state.counters["step_us"] = stepNs / n / 1000.0;
  state.counters["bullet_us"] = bulletNs / n / 1000.0;
  state.counters["engine_us"] = (syncNs + scanNs + dispatchNs) / n / 1000.0;
  state.counters["sync_us"] = syncNs / n / 1000.0;
  state.counters["scan_us"] = scanNs / n / 1000.0;
  state.counters["dispatch_us"] = dispatchNs / n / 1000.0;
  state.counters["engine_share"] = (syncNs + scanNs + dispatchNs) / stepNs;
  state.counters["trigger_events_per_step"] = static_cast<double>(events) / n;
  state.counters["overlaps"] = static_cast<double>(physics.OverlapCount());
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_KinematicSync(benchmark::State& state) {
  EngineOptions options;
  options.fixedStep = 0.02f;
  Engine engine(BenchRegistry(), options);
  InstallServices(engine, {});
  PhysicsService& physics = *engine.FindService<PhysicsService>();
  physics.SetGravity(Vec3(0.0f));
  World& w = engine.GetWorld();
  for (int i = 0; i < kGrid * kGrid * kGrid; ++i) {
    SceneObject& v = w.CreateObject("Volume", nullptr, false);
    v.SetPosition(Vec3(static_cast<float>(i % kGrid), static_cast<float>(i / kGrid % kGrid),
                       static_cast<float>(i / (kGrid * kGrid))) *
                      kSpacing -
                  Vec3(kHalf - kSpacing * 0.5f));
    auto& box = w.AddComponent<BoxCollider>(v);
    box.isTrigger = true;
    box.size = Vec3(2.0f);
    w.AddComponent<TagCounter>(v);
    v.SetActive(true);
  }
  std::vector<SceneObject*> movers;
  for (int i = 0; i < kBalls; ++i) {
    SceneObject& o = w.CreateObject("Mover", nullptr, false);
    o.SetTag("Player");
    // Between two volumes of a row along x, so that sweeping it crosses them.
    o.SetPosition(Vec3(static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                       static_cast<float>(i / 100)) *
                      kSpacing -
                  Vec3(kHalf - kSpacing, kHalf - kSpacing * 0.5f, kHalf - kSpacing * 0.5f));
    w.AddComponent<SphereCollider>(o).radius = 0.25f;
    w.AddComponent<Rigidbody>(o).SetKinematic(true);
    o.SetActive(true);
    movers.push_back(&o);
  }
  engine.Step(0.02);
  Clock::time_point t0, t1;
  double syncNs = 0, restNs = 0, moveNs = 0;
  physics.SetPhaseObserver([&](PhysicsPhase p) {
    const auto now = Clock::now();
    if (p == PhysicsPhase::SyncBegin) t0 = now;
    if (p == PhysicsPhase::SimulationBegin) {
      t1 = now;
      syncNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
    if (p == PhysicsPhase::EventsEnd)
      restNs += std::chrono::duration<double, std::nano>(now - t1).count();
  });
  std::int64_t steps = 0;
  for (auto _ : state) {
    // Each mover sweeps back and forth along x through the volumes, 2 m/s.
    const float dx = (steps / 100) % 2 == 0 ? 0.04f : -0.04f;
    const auto m0 = Clock::now();
    for (SceneObject* o : movers) o->SetPosition(o->Position() + Vec3(dx, 0.0f, 0.0f));
    moveNs += std::chrono::duration<double, std::nano>(Clock::now() - m0).count();
    engine.Step(0.02);
    ++steps;
  }
  const double n = static_cast<double>(steps);
  state.counters["sync_ns_per_body"] = syncNs / n / kBalls;
  state.counters["move_ns_per_body"] = moveNs / n / kBalls;
  state.counters["sync_vs_move"] = syncNs / moveNs;
  state.counters["sync_us"] = syncNs / n / 1000.0;
  state.counters["rest_of_step_us"] = restNs / n / 1000.0;
  state.counters["overlaps"] = static_cast<double>(physics.OverlapCount());
}
BENCHMARK(BM_KinematicSync)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
