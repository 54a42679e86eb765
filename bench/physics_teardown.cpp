// Leaving physics: a scene of N bodies (each a sphere on a dynamic body, apart from the others)
// torn down by a scene switch, and one body leaving physics at run time among N (a bullet that
// is destroyed), for N = 1,000 and 10,000 measured in the same run.
//
// BM_SceneTeardown reports the teardown (World::Clear) next to the load (creating the objects and
// the sync that joins them) per body. `unload_vs_load` at 10,000 bodies and
// `unload_per_body_10k_vs_1k` (the teardown's cost per body at 10,000 over that at 1,000) are
// the ratios: a linear teardown keeps the second near 1.
//
// BM_BodyLeaves reports the time one body takes to leave physics (its component disabled) among
// N, and `leave_10k_vs_1k`, the ratio of the two sizes (1 when it does not grow with the scene).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsKinds.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

double Ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

SceneSettings Weightless() {
  SceneSettings s;
  s.Set(Gravity{Vec3(0.0f)});
  return s;
}

std::unique_ptr<Engine> MakeEngine() {
  auto engine = std::make_unique<Engine>(GameRegistry(), EngineOptions{});
  InstallServices(*engine, {});
  engine->FindService<PhysicsService>()->OnSceneLoaded(Weightless());
  return engine;
}

// Bodies on a grid 2 m apart: nothing touches, so the cost is the records and Bullet's arrays.
std::vector<Rigidbody*> Populate(Engine& engine, int n) {
  World& w = engine.GetWorld();
  std::vector<Rigidbody*> bodies;
  bodies.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    SceneObject& o = w.CreateObject("Ball", nullptr, false);
    o.SetPosition(
        Vec3(static_cast<float>(i % 100) * 2.0f, static_cast<float>(i / 100) * 2.0f, 0.0f));
    w.AddComponent<SphereCollider>(o).radius = 0.5f;
    bodies.push_back(&w.AddComponent<Rigidbody>(o));
    o.SetActive(true);
  }
  engine.Step(0.02);  // the sync joins them
  return bodies;
}

struct Cycle {
  double loadNs = 0, unloadNs = 0;
};

Cycle LoadAndUnload(Engine& engine, int n) {
  Cycle c;
  const auto t0 = Clock::now();
  Populate(engine, n);
  const auto t1 = Clock::now();
  engine.FindService<PhysicsService>()->OnSceneUnloading();
  engine.GetWorld().Clear();
  const auto t2 = Clock::now();
  engine.FindService<PhysicsService>()->OnSceneLoaded(Weightless());
  c.loadNs = Ns(t0, t1);
  c.unloadNs = Ns(t1, t2);
  return c;
}

void BM_SceneTeardown(benchmark::State& state) {
  auto engine = MakeEngine();
  double load1k = 0, unload1k = 0, load10k = 0, unload10k = 0;
  for (auto _ : state) {
    const Cycle small = LoadAndUnload(*engine, 1'000);
    const Cycle large = LoadAndUnload(*engine, 10'000);
    load1k += small.loadNs;
    unload1k += small.unloadNs;
    load10k += large.loadNs;
    unload10k += large.unloadNs;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["load_ns_per_body_10k"] = load10k / it / 10'000;
  state.counters["unload_ns_per_body_10k"] = unload10k / it / 10'000;
  state.counters["unload_ns_per_body_1k"] = unload1k / it / 1'000;
  state.counters["unload_vs_load"] = unload10k / load10k;
  state.counters["unload_per_body_10k_vs_1k"] = (unload10k / 10'000) / (unload1k / 1'000);
}
BENCHMARK(BM_SceneTeardown)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Disables and re-enables bodies spread over the scene; only the disable is timed.
double LeaveNs(int n, int rounds) {
  auto engine = MakeEngine();
  std::vector<Rigidbody*> bodies = Populate(*engine, n);
  double ns = 0;
  for (int k = 0; k < rounds; ++k) {
    Rigidbody& rb = *bodies[static_cast<std::size_t>(k * 7919 % n)];
    const auto t0 = Clock::now();
    rb.SetEnabled(false);
    const auto t1 = Clock::now();
    ns += Ns(t0, t1);
    rb.SetEnabled(true);
    engine->Step(0.02);
  }
  return ns / rounds;
}

void BM_BodyLeaves(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small += LeaveNs(1'000, 200);
    large += LeaveNs(10'000, 200);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["leave_ns_1k"] = small / it;
  state.counters["leave_ns_10k"] = large / it;
  state.counters["leave_10k_vs_1k"] = large / small;
}
BENCHMARK(BM_BodyLeaves)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
