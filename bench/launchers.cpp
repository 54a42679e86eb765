// Turrets in steady state: 1,000 SpawnerTorreta on a 40 x 25 grid, 2 m apart, each copying a
// bullet (rigid body, sphere, Bullet) once a second at its own pose, all firing along +z at a wall
// 20 m away. Without gravity each bullet speeds up by its push, meets the wall after about 1.2 s
// and is destroyed there, so about 1,180 bullets fly at any time and some 14 are made and 14
// destroyed in every frame. The turrets wake spread over the first second, so the spawns are
// spread over the frames as a level's would be; the run measures after three seconds, when the
// numbers no longer change.
//
// Reported per frame at 72 frames per second (0.02 s physics steps, so 50 steps in 72 frames):
// the whole frame (`frame_us`: spawner and bullet hooks, copies, destroys, the physics step with
// its sync and events), the physics service's step (`physics_us`) and Bullet's own simulation in
// it (`bullet_us`), and the ratios `frame_vs_bullet` (the frame's cost over Bullet's step alone)
// and `frame_vs_physics` (over the whole physics step).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/core.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/PhysicsService.h"
#include "host/scene_io/SceneFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr double kFrame = 1.0 / 72.0;

std::string TurretScene() {
  std::string s = R"({"settings": {"gravity": [0, 0, 0], "navigation": {"enabled": false}},
    "objects": [{"name": "Wall", "position": [0, 0, 20], "components": [
      {"kind": "BoxCollider", "fields": {"size": [200, 200, 1]}}]})";
  for (int i = 0; i < kColumns * kRows; ++i)
    s += fmt::format(
        R"(, {{"name": "Turret", "active": false, "position": [{}, {}, 0], "components": [
      {{"kind": "SpawnerTorreta", "fields": {{"Enemy": "shot"}}}}]}})",
        2 * (i % kColumns) - kColumns + 1, 2 * (i / kColumns) - kRows + 1);
  s += R"(], "templates": [{"name": "Shot", "id": "shot", "tag": "bullet", "components": [
      {"kind": "Rigidbody"}, {"kind": "SphereCollider", "fields": {"radius": 0.1}},
      {"kind": "Bullet"}]}]})";
  return s;
}

void BM_TurretsSteadyState(benchmark::State& state) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  {
    std::vector<SceneError> errors;
    auto scene = ParseSceneText(GameRegistry(), TurretScene(), "turrets.json", ".", errors);
    if (!scene) {
      state.SkipWithError(errors.empty() ? "parse failed" : errors[0].Text().c_str());
      return;
    }
    BuildScene(*scene, engine);
  }
  World& w = engine.GetWorld();
  std::vector<SceneObject*> turrets;
  for (SceneObject* o : w.Roots())
    if (o->Name() == "Turret") turrets.push_back(o);
  // Wake them over the first 72 frames, then run on to the steady state.
  for (std::size_t frame = 0; frame < 72; ++frame) {
    for (std::size_t i = frame; i < turrets.size(); i += 72) turrets[i]->SetActive(true);
    engine.Step(kFrame);
  }
  for (int i = 0; i < 3 * 72; ++i) engine.Step(kFrame);

  PhysicsService& physics = *engine.FindService<PhysicsService>();
  Clock::time_point stepBegin, simBegin;
  double physicsNs = 0, bulletNs = 0;
  const auto ns = [](auto d) { return std::chrono::duration<double, std::nano>(d).count(); };
  physics.SetPhaseObserver([&](PhysicsPhase p) {
    const auto now = Clock::now();
    if (p == PhysicsPhase::SyncBegin) stepBegin = now;
    if (p == PhysicsPhase::SimulationBegin) simBegin = now;
    if (p == PhysicsPhase::SimulationEnd) bulletNs += ns(now - simBegin);
    if (p == PhysicsPhase::EventsEnd) physicsNs += ns(now - stepBegin);
  });
  double frameNs = 0;
  std::int64_t frames = 0;
  double objects = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kFrame);
    frameNs += ns(Clock::now() - t0);
    ++frames;
    objects += static_cast<double>(w.Roots().size());
  }
  physics.SetPhaseObserver(nullptr);
  const double n = static_cast<double>(frames);
  state.counters["frame_us"] = frameNs / n / 1000.0;
  state.counters["physics_us"] = physicsNs / n / 1000.0;
  state.counters["bullet_us"] = bulletNs / n / 1000.0;
  state.counters["frame_vs_bullet"] = frameNs / bulletNs;
  state.counters["frame_vs_physics"] = frameNs / physicsNs;
  state.counters["bullets"] = objects / n - static_cast<double>(turrets.size()) - 1.0;
}
BENCHMARK(BM_TurretsSteadyState)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
