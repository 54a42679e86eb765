// Trigger-stay dispatch: 1,000 trigger volumes, each overlapped by 10 colliders of kinematic
// bodies tagged "Player", so every physics step raises 10,000 stay events on the volumes (and
// 10,000 on the bodies' objects, which have no stay handler). The volumes' component compares
// the other's tag, as the game's activation switches do.
//
// Reported: the engine's part of a step (sync, write-back, overlap scan, event dispatch: all but
// Bullet's own step) per event, next to a bare loop of the same 10,000 tag compares measured in
// the same run; `engine_vs_bare` is their ratio (the target is at most 3).
//
// The bare loop runs where the dispatch runs: right after Bullet's step, on the objects as that
// step leaves them in the caches. It runs in every other step, and the engine is timed in the
// steps between, so that neither runs on what the other has just read. (Run after the step, as it
// was first, the loop read the tags the dispatch had just fetched: 1.7-2.2 ns a compare instead of
// 4.3 cold, while the very handler calls the dispatch makes, replayed in its order straight after
// Bullet's step, cost 14-15 ns an event.) That figure is still reported, as
// `warm_bare_ns_per_compare` and `engine_vs_warm_bare`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

class TagStayCounter final : public Component {
 public:
  void OnTriggerStay(Collider& other) override {
    if (other.GetObject().CompareTag("Player")) ++matches;
  }
  std::int64_t matches = 0;
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    RegisterAllKinds(reg);
    reg.Add<TagStayCounter>("TagStayCounter");
    return reg;
  }();
  return r;
}

constexpr int kVolumes = 1000;
constexpr int kPerVolume = 10;

struct Scene {
  std::unique_ptr<Engine> engine;
  PhysicsService* physics = nullptr;
  std::vector<TagStayCounter*> counters;
  std::vector<SceneObject*> others;
};

Scene BuildScene() {
  Scene s;
  EngineOptions options;
  options.fixedStep = 0.02f;
  s.engine = std::make_unique<Engine>(BenchRegistry(), options);
  InstallServices(*s.engine, {});
  s.physics = s.engine->FindService<PhysicsService>();
  World& w = s.engine->GetWorld();
  for (int v = 0; v < kVolumes; ++v) {
    const Vec3 at(static_cast<float>(v % 32) * 6.0f, 0.0f, static_cast<float>(v / 32) * 6.0f);
    SceneObject& volume = w.CreateObject("Volume", nullptr, false);
    volume.SetPosition(at);
    auto& box = w.AddComponent<BoxCollider>(volume);
    box.isTrigger = true;
    box.size = Vec3(2.0f);
    s.counters.push_back(&w.AddComponent<TagStayCounter>(volume));
    volume.SetActive(true);
    for (int k = 0; k < kPerVolume; ++k) {
      SceneObject& o = w.CreateObject("Visitor", nullptr, false);
      o.SetTag(k % 2 == 0 ? "Player" : "Enemy");
      o.SetPosition(at + Vec3(static_cast<float>(k % 5) * 0.3f - 0.6f, 0.0f,
                              static_cast<float>(k / 5) * 0.6f - 0.3f));
      w.AddComponent<SphereCollider>(o).radius = 0.1f;
      w.AddComponent<Rigidbody>(o).SetKinematic(true);
      o.SetActive(true);
      s.others.push_back(&o);
    }
  }
  s.engine->Step(0.02);  // joins everything and begins the overlaps
  return s;
}

void BM_TriggerStay(benchmark::State& state) {
  Scene s = BuildScene();
  Clock::time_point t0, t1, t2, t3;
  double engineNs = 0, bulletNs = 0, syncNs = 0, scanNs = 0, dispatchNs = 0, bareNs = 0;
  std::int64_t steps = 0, timed = 0, bareSteps = 0;  // steps: even timed, odd the baseline's
  const auto bareLoop = [&] {
    // The baseline: the same 10,000 compares in a plain loop over the visitors.
    std::int64_t matches = 0;
    for (SceneObject* o : s.others) matches += o->CompareTag("Player") ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  };
  s.physics->SetPhaseObserver([&](PhysicsPhase p) {
    const bool baselineStep = steps % 2 == 1;
    const auto now = Clock::now();
    if (p == PhysicsPhase::SyncBegin) t0 = now;
    if (p == PhysicsPhase::SimulationBegin) t1 = now;
    if (p == PhysicsPhase::SimulationEnd) {
      t2 = now;
      if (baselineStep) {
        bareLoop();
        bareNs += std::chrono::duration<double, std::nano>(Clock::now() - now).count();
        ++bareSteps;
      }
    }
    if (p == PhysicsPhase::DispatchBegin) t3 = now;
    if (p == PhysicsPhase::EventsEnd && !baselineStep) {
      ++timed;
      syncNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
      scanNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
      dispatchNs += std::chrono::duration<double, std::nano>(now - t3).count();
      engineNs += std::chrono::duration<double, std::nano>((t1 - t0) + (now - t2)).count();
      bulletNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
  });
  double warmBareNs = 0;
  std::int64_t matchesBefore = 0;
  for (TagStayCounter* c : s.counters) matchesBefore += c->matches;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {  // a timed step, then a baseline step
      s.engine->Step(0.02);
      ++steps;
      // The loop as it ran first: after the step, on what the dispatch has just read.
      const auto b0 = Clock::now();
      bareLoop();
      warmBareNs += std::chrono::duration<double, std::nano>(Clock::now() - b0).count();
    }
  }
  std::int64_t matches = -matchesBefore;
  for (TagStayCounter* c : s.counters) matches += c->matches;
  const double events = static_cast<double>(kVolumes * kPerVolume);
  if (matches != steps * static_cast<std::int64_t>(events) / 2) {
    state.SkipWithError("not every overlap raised its stay event");
    return;
  }
  const double perStep = static_cast<double>(timed);
  const double bare = bareNs / static_cast<double>(bareSteps);
  state.counters["stay_events_per_step"] = events;
  state.counters["engine_ns_per_event"] = engineNs / perStep / events;
  state.counters["bare_ns_per_compare"] = bare / events;
  state.counters["warm_bare_ns_per_compare"] = warmBareNs / static_cast<double>(steps) / events;
  state.counters["bullet_us_per_step"] = bulletNs / perStep / 1000.0;
  state.counters["engine_us_per_step"] = engineNs / perStep / 1000.0;
  state.counters["sync_us"] = syncNs / perStep / 1000.0;
  state.counters["scan_us"] = scanNs / perStep / 1000.0;
  state.counters["dispatch_us"] = dispatchNs / perStep / 1000.0;
  state.counters["engine_vs_bare"] = engineNs / perStep / bare;
  state.counters["engine_vs_warm_bare"] =
      engineNs / perStep / (warmBareNs / static_cast<double>(steps));
}
BENCHMARK(BM_TriggerStay)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
