// Environment effects at scale, each against a baseline of the same work done directly, measured
// in the same run.
//
// BM_LightFlicker1k: 1,000 lights under LightFlicker through whole engine frames, against a bare
// loop over 1,000 lights of another engine making the same noise evaluations and intensity
// writes. Target: ratio at most 1.5.
//
// BM_Floating1k: 1,000 floating bodies (FloatingPhysicsCSharp, one physics step per frame) through
// whole engine frames, against an engine with the same bodies whose velocities a plain loop sets
// (the same phase arithmetic) before each frame. Both frames include Bullet's step. Target: ratio
// at most 1.3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/Game.h"
#include "effects/FloatingPhysics.h"
#include "effects/LightEffects.h"
#include "host/core/Engine.h"
#include "host/core/Noise.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "host/render/Camera.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

constexpr int kCount = 1000;

double Ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

void BM_LightFlicker1k(benchmark::State& state) {
  Engine engine(GameRegistry());
  Engine bareEngine(GameRegistry());
  std::vector<Light*> bare;
  std::vector<float> offsets;
  for (int i = 0; i < kCount; ++i) {
    SceneObject& o = engine.GetWorld().CreateObject("Lamp");
    engine.GetWorld().AddComponent<Light>(o);
    engine.GetWorld().AddComponent<LightFlicker>(o);
    SceneObject& b = bareEngine.GetWorld().CreateObject("Lamp");
    bare.push_back(&bareEngine.GetWorld().AddComponent<Light>(b));
    offsets.push_back(static_cast<float>(i) * 65.535f);
  }
  constexpr double kFrame = 1.0 / 72.0;
  engine.Step(kFrame);
  double clock = 0.0, engineNs = 0.0, bareNs = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kFrame);
    const auto t1 = Clock::now();
    clock += kFrame;
    const float c = static_cast<float>(clock);
    for (std::size_t i = 0; i < bare.size(); ++i)
      bare[i]->intensity = 0.25f + 0.25f * std::clamp(PerlinNoise(offsets[i], c), 0.0f, 1.0f);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    engineNs += Ns(t0, t1);
    bareNs += Ns(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * kCount;
  state.counters["ns_per_light"] = engineNs / n;
  state.counters["bare_ns_per_light"] = bareNs / n;
  state.counters["ratio"] = engineNs / bareNs;  // target: at most 1.5
}
BENCHMARK(BM_LightFlicker1k)->Unit(benchmark::kMicrosecond);

// 1,000 crates on a 10 x 10 x 10 lattice, far enough apart never to touch.
std::vector<Rigidbody*> Crates(Engine& engine, bool floating) {
  std::vector<Rigidbody*> bodies;
  World& w = engine.GetWorld();
  for (int i = 0; i < kCount; ++i) {
    SceneObject& o = w.CreateObject("Crate", nullptr, false);
    o.SetPosition(Vec3(static_cast<float>(i % 10), static_cast<float>(i / 10 % 10),
                       static_cast<float>(i / 100)) *
                  6.0f);
    w.AddComponent<BoxCollider>(o);
    auto& body = w.AddComponent<Rigidbody>(o);
    if (floating) {
      w.AddComponent<FloatingPhysicsCSharp>(o);
    } else {
      body.SetUseGravity(false);
      body.AddRelativeTorque({1.0f, -2.0f, 0.5f});
    }
    o.SetActive(true);
    bodies.push_back(&body);
  }
  return bodies;
}

void BM_Floating1k(benchmark::State& state) {
  EngineOptions options;
  options.fixedStep = 0.02f;
  Engine engine(GameRegistry(), options);
  InstallServices(engine, {});
  Engine bareEngine(GameRegistry(), options);
  InstallServices(bareEngine, {});
  Crates(engine, true);
  std::vector<Rigidbody*> bare = Crates(bareEngine, false);
  std::vector<float> sine(bare.size(), 0.0f), drift(bare.size());
  for (std::size_t i = 0; i < bare.size(); ++i) drift[i] = static_cast<float>(i % 7) * 0.1f - 0.3f;
  constexpr double kStep = 0.02;  // one physics step per frame in both
  engine.Step(kStep);
  bareEngine.Step(kStep);
  double engineNs = 0.0, bareNs = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kStep);
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < bare.size(); ++i) {
      sine[i] += 0.02f;
      if (sine[i] >= FloatingPhysics::kPi) sine[i] = 0.0f;
      bare[i]->SetVelocity({drift[i], std::sin(2.0f * sine[i]), 0.0f});
    }
    bareEngine.Step(kStep);
    const auto t2 = Clock::now();
    engineNs += Ns(t0, t1);
    bareNs += Ns(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * kCount;
  state.counters["ns_per_body"] = engineNs / n;
  state.counters["bare_ns_per_body"] = bareNs / n;
  state.counters["ratio"] = engineNs / bareNs;  // target: at most 1.3
}
BENCHMARK(BM_Floating1k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
