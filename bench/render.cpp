// Rendering's CPU cost per frame, and the first-person controller's.
//
// BM_Render10k: 10,000 mesh renderers (4 meshes, 16 materials) under a camera that turns a
// little each frame, on the GL backend (SDL's offscreen driver, a 64 x 64 target so that Mesa's
// software rasteriser adds little). Timed: a whole engine frame (the render model: poses, bounds,
// culling, light sets, batching; then the backend's draws), against the same instanced draws
// handed straight to the backend (the frame list built once). Target: ratio at most 1.3.
//
// BM_RenderCulling: the same scene with the camera facing the objects and facing away, frames
// alternating. Target: the facing-away frame costs at most 10 % of the facing one.
//
// BM_FPSController1k: 1,000 capsules driven by FPSController2 (auto-walk) against 1,000 capsules
// each moved by one bare Move() per frame, both on Bullet. Reported as a ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/render/Camera.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"
#include "player/FPSController2.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

class BareMover final : public Component {
 public:
  void OnFrame() override { RequireComponent<CharacterController>().Move({0.0f, -0.01f, 0.05f}); }
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    RegisterAllKinds(reg);
    reg.Add<BareMover>("BareMover");
    return reg;
  }();
  return r;
}

struct RenderScene {
  explicit RenderScene() : engine(BenchRegistry()) {
    GameOptions o;
    o.render = "offscreen";
    o.width = 64;
    o.height = 64;
    o.vsync = false;
    InstallServices(engine, o);
    render = engine.FindService<RenderService>();
    World& w = engine.GetWorld();
    const char* meshes[] = {"cube", "sphere", "capsule", "cylinder"};
    std::vector<std::shared_ptr<Material>> materials;
    for (int i = 0; i < 16; ++i) {
      auto m = render->CreateMaterial("Standard");
      m->color = Color{(i % 4) / 3.0f, (i / 4) / 3.0f, 0.5f, 1.0f};
      materials.push_back(m);
    }
    for (int i = 0; i < 10000; ++i) {
      SceneObject& o = w.CreateObject("O", nullptr, false);
      o.SetPosition({static_cast<float>(i % 100) * 2.0f - 100.0f, 0.0f,
                     static_cast<float>(i / 100) * 2.0f + 5.0f});
      w.AddComponent<MeshFilter>(o).mesh = meshes[i % 4];
      w.AddComponent<MeshRenderer>(o).SetMaterial(materials[static_cast<std::size_t>(i * 7 % 16)]);
      o.SetActive(true);
    }
    SceneObject& sun = w.CreateObject("Sun", nullptr, false);
    sun.SetEulerAngles({50, 30, 0});
    w.AddComponent<Light>(sun).type = LightType::Directional;
    sun.SetActive(true);
    camera = &w.CreateObject("Camera", nullptr, false);
    camera->SetPosition({0, 60, -40});
    w.AddComponent<Camera>(*camera).farClipPlane = 500.0f;
    camera->SetActive(true);
    Look(0.0f, false);
    engine.Step(1.0 / 72.0);
  }
  bool Gl() const { return render->Backend().Name() == "gl"; }
  void Look(float turn, bool away) {
    camera->SetEulerAngles({40, (away ? 180.0f : 0.0f) + turn, 0});
  }

  Engine engine;
  RenderService* render = nullptr;
  SceneObject* camera = nullptr;
};

void BM_Render10k(benchmark::State& state) {
  RenderScene s;
  if (!s.Gl()) {
    state.SkipWithError("no offscreen OpenGL");
    return;
  }
  const FrameList frame = s.render->LastFrame();  // the same draws, built once
  double engineNs = 0, bareNs = 0;
  float turn = 0.0f;
  for (auto _ : state) {
    turn = turn > 10.0f ? -10.0f : turn + 0.1f;
    s.Look(turn, false);
    const auto t0 = Clock::now();
    s.engine.Step(1.0 / 72.0);
    const auto t1 = Clock::now();
    s.render->Backend().Submit(frame, s.render->Assets(), false);
    const auto t2 = Clock::now();
    engineNs += Ns(t1 - t0);
    bareNs += Ns(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = engineNs / n / 1000.0;
  state.counters["bare_draws_us"] = bareNs / n / 1000.0;
  state.counters["draw_calls"] = static_cast<double>(s.render->Stats().drawCalls);
  state.counters["visible"] = static_cast<double>(s.render->Stats().visible);
  state.counters["ratio_vs_bare"] = engineNs / bareNs;  // target: at most 1.3
}
BENCHMARK(BM_Render10k)->Unit(benchmark::kMillisecond);

void BM_RenderCulling(benchmark::State& state) {
  RenderScene s;
  if (!s.Gl()) {
    state.SkipWithError("no offscreen OpenGL");
    return;
  }
  double facingNs = 0, awayNs = 0;
  std::size_t culledAway = 0;
  float turn = 0.0f;
  for (auto _ : state) {
    turn = turn > 10.0f ? -10.0f : turn + 0.1f;
    s.Look(turn, false);
    const auto t0 = Clock::now();
    s.engine.Step(1.0 / 72.0);
    const auto t1 = Clock::now();
    s.Look(turn, true);
    s.engine.Step(1.0 / 72.0);
    const auto t2 = Clock::now();
    culledAway = s.render->Stats().culled;
    facingNs += Ns(t1 - t0);
    awayNs += Ns(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["facing_us"] = facingNs / n / 1000.0;
  state.counters["away_us"] = awayNs / n / 1000.0;
  state.counters["culled_away"] = static_cast<double>(culledAway);
  state.counters["ratio_away_vs_facing"] = awayNs / facingNs;  // target: at most 0.1
}
BENCHMARK(BM_RenderCulling)->Unit(benchmark::kMillisecond);

template <class Driver>
void AddCapsules(Engine& e) {
  World& w = e.GetWorld();
  SceneObject& floor = w.CreateObject("Floor", nullptr, false);
  floor.SetPosition({0, -0.5f, 0});
  w.AddComponent<BoxCollider>(floor).size = Vec3(400, 1, 400);
  floor.SetActive(true);
  SceneObject& head = w.CreateObject("Head");
  for (int i = 0; i < 1000; ++i) {
    SceneObject& o = w.CreateObject("P", nullptr, false);
    o.SetPosition({static_cast<float>(i % 32) * 4.0f - 64.0f, 1.0f,
                   static_cast<float>(i / 32) * 4.0f - 64.0f});
    auto& cc = w.AddComponent<CharacterController>(o);
    cc.radius = 0.3f;
    cc.height = 1.8f;
    auto& d = w.AddComponent<Driver>(o);
    if constexpr (std::is_same_v<Driver, FPSController2>) {
      d.cameraObject = head.Self();
      d.autowalk = 1;
    }
    o.SetActive(true);
  }
}

void BM_FPSController1k(benchmark::State& state) {
  Engine controlled(BenchRegistry()), bare(BenchRegistry());
  InstallServices(controlled, {});
  InstallServices(bare, {});
  AddCapsules<FPSController2>(controlled);
  AddCapsules<BareMover>(bare);
  for (int i = 0; i < 5; ++i) {
    controlled.Step(1.0 / 72.0);
    bare.Step(1.0 / 72.0);
  }
  double ctlNs = 0, bareNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    controlled.Step(1.0 / 72.0);
    const auto t1 = Clock::now();
    bare.Step(1.0 / 72.0);
    const auto t2 = Clock::now();
    ctlNs += Ns(t1 - t0);
    bareNs += Ns(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["controller_frame_us"] = ctlNs / n / 1000.0;
  state.counters["bare_moves_frame_us"] = bareNs / n / 1000.0;
  state.counters["ratio_vs_bare"] = ctlNs / bareNs;
}
BENCHMARK(BM_FPSController1k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
