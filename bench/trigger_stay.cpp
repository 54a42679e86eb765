// Trigger-stay dispatch: 1,000 trigger volumes, each overlapped by 10 colliders of kinematic
// bodies tagged "Player", so every physics step raises 10,000 stay events on the volumes (and
// 10,000 on the bodies' objects, which have no stay handler). The volumes' component compares
// the other's tag, as the game's activation switches do.
//
// Reported: the engine's part of a step (sync, write-back, overlap scan, event dispatch: all but
// Bullet's own step) per event, next to a bare loop of the same 10,000 tag compares measured in
// the same run; `engine_vs_bare` is their ratio (the target is at most 3).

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
  double engineNs = 0, bulletNs = 0, syncNs = 0, scanNs = 0, dispatchNs = 0;
  s.physics->SetPhaseObserver([&](PhysicsPhase p) {
    const auto now = Clock::now();
    if (p == PhysicsPhase::SyncBegin) t0 = now;
    if (p == PhysicsPhase::SimulationBegin) t1 = now;
    if (p == PhysicsPhase::SimulationEnd) t2 = now;
    if (p == PhysicsPhase::DispatchBegin) t3 = now;
    if (p == PhysicsPhase::EventsEnd) {
      syncNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
      scanNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
      dispatchNs += std::chrono::duration<double, std::nano>(now - t3).count();
      engineNs += std::chrono::duration<double, std::nano>((t1 - t0) + (now - t2)).count();
      bulletNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
  });
  double bareNs = 0;
  std::int64_t steps = 0;
  std::int64_t matchesBefore = 0;
  for (TagStayCounter* c : s.counters) matchesBefore += c->matches;
  for (auto _ : state) {
    s.engine->Step(0.02);
    ++steps;
    // The baseline: the same 10,000 compares in a plain loop over the visitors.
    const auto b0 = Clock::now();
    std::int64_t matches = 0;
    for (SceneObject* o : s.others) matches += o->CompareTag("Player") ? 1 : 0;
    benchmark::DoNotOptimize(matches);
    bareNs += std::chrono::duration<double, std::nano>(Clock::now() - b0).count();
  }
  std::int64_t matches = -matchesBefore;
  for (TagStayCounter* c : s.counters) matches += c->matches;
  const double events = static_cast<double>(kVolumes * kPerVolume);
  if (matches != steps * static_cast<std::int64_t>(events) / 2)
    state.SkipWithError("not every overlap raised its stay event");
  const double perStep = static_cast<double>(steps);
  state.counters["stay_events_per_step"] = events;
  state.counters["engine_ns_per_event"] = engineNs / perStep / events;
  state.counters["bare_ns_per_compare"] = bareNs / perStep / events;
  state.counters["bullet_us_per_step"] = bulletNs / perStep / 1000.0;
  state.counters["engine_us_per_step"] = engineNs / perStep / 1000.0;
  state.counters["sync_us"] = syncNs / perStep / 1000.0;
  state.counters["scan_us"] = scanNs / perStep / 1000.0;
  state.counters["dispatch_us"] = dispatchNs / perStep / 1000.0;
  state.counters["engine_vs_bare"] = engineNs / bareNs;
}
BENCHMARK(BM_TriggerStay)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
