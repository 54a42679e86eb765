// Transforms under the constant-motion component: 10,000 objects each turned every frame, timed
// per object per frame through whole engine frames, against a bare loop of the same quaternion
// updates over plain arrays measured in the same run, at 1,000, 10,000 and 100,000 objects.
// Target: at most 3 ns per object per frame at 10,000 and the same cost per object at every
// count (the pass reads packed arrays, not the objects). The 1,000-object run fits in the caches
// and shows the cost that is not memory.
//
// A second case turns every object of 1,000 chains ten deep (a rig and its anchors) and reads
// every world rotation afterwards, as a renderer would: reads cost O(depth) after a move, not
// O(depth squared).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/motion/ConstantMotion.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 10'000;
constexpr double kFrame = 1.0 / 72.0;

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    ConstantMotion::Register(reg);
    return reg;
  }();
  return r;
}

Vec3 RateOf(int i) {
  return Vec3(10.0f + static_cast<float>(i % 17), 45.0f, 5.0f * static_cast<float>(i % 3));
}

// The bare loop's step: the same turn that ConstantMotion builds for one frame at this rate.
Quat StepOf(int i) {
  const Vec3 rate = RateOf(i);
  const float length = glm::length(rate);
  return AngleAxis(length * static_cast<float>(kFrame), rate / length);
}

double Ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

void BM_ConstantMotionTurn(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  Engine engine(BenchRegistry());
  InstallMotionServices(engine);
  World& world = engine.GetWorld();
  std::vector<Quat> bare(static_cast<std::size_t>(objects), Quat(1, 0, 0, 0)),
      steps(static_cast<std::size_t>(objects));
  for (int i = 0; i < objects; ++i) {
    SceneObject& o = world.CreateObject("Wheel");
    world.AddComponent<ConstantMotion>(o).SetAngularRate(RateOf(i));
    steps[static_cast<std::size_t>(i)] = StepOf(i);
  }
  engine.Step(kFrame);  // start-ups
  double engineNs = 0, bareNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kFrame);
    const auto t1 = Clock::now();
    for (std::size_t i = 0; i < bare.size(); ++i) bare[i] = RenormalizeNearUnit(bare[i] * steps[i]);
    benchmark::DoNotOptimize(bare.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    engineNs += Ns(t0, t1);
    bareNs += Ns(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * objects;
  state.counters["ns_per_object_frame"] = engineNs / n;  // target: at most 8
  state.counters["bare_ns_per_object"] = bareNs / n;
  state.counters["ratio_vs_bare"] = engineNs / bareNs;
}
BENCHMARK(BM_ConstantMotionTurn)
    ->Arg(1'000)
    ->Arg(kObjects)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

void BM_ConstantMotionDeepChainsRead(benchmark::State& state) {
  constexpr int kDepth = 10;
  Engine engine(BenchRegistry());
  InstallMotionServices(engine);
  World& world = engine.GetWorld();
  std::vector<SceneObject*> objects;
  std::vector<Quat> local(kObjects, Quat(1, 0, 0, 0)), worldRot(kObjects), steps(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    SceneObject* parent = i % kDepth == 0 ? nullptr : objects.back();
    SceneObject& o = world.CreateObject("Link", parent);
    o.SetLocalPosition({0.0f, 0.1f, 0.0f});
    world.AddComponent<ConstantMotion>(o).SetAngularRate(RateOf(i));
    objects.push_back(&o);
    steps[static_cast<std::size_t>(i)] = StepOf(i);
  }
  engine.Step(kFrame);
  double engineNs = 0, bareNs = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kFrame);
    for (const SceneObject* o : objects) sink += o->Rotation().w;
    const auto t1 = Clock::now();
    // The same: turn every link, then each world rotation as the product down its chain.
    for (std::size_t i = 0; i < local.size(); ++i)
      local[i] = RenormalizeNearUnit(local[i] * steps[i]);
    for (std::size_t i = 0; i < local.size(); ++i)
      worldRot[i] = i % kDepth == 0 ? local[i] : RenormalizeNearUnit(worldRot[i - 1] * local[i]);
    for (const Quat& q : worldRot) sink += q.w;
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    engineNs += Ns(t0, t1);
    bareNs += Ns(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  const double n = static_cast<double>(state.iterations()) * kObjects;
  state.counters["ns_per_object_frame"] = engineNs / n;
  state.counters["bare_ns_per_object"] = bareNs / n;
  state.counters["ratio_vs_bare"] = engineNs / bareNs;
}
BENCHMARK(BM_ConstantMotionDeepChainsRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
