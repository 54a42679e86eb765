// The tween layer: 10,000 running tweens stepped through whole engine frames, against a bare loop
// of the same interpolations over the same objects measured in the same run: the elapsed time,
// the quadratic ease-out, the interpolation (a lerp for moves, a slerp for turns) and the world
// pose written to each object, from plain arrays with no bookkeeping. Target: at most 2x.
// `math_ratio` also compares with the interpolations alone, written to an array of values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/tween/Tweens.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

constexpr int kTweens = 10'000;
constexpr double kFrame = 1.0 / 72.0;
constexpr float kLong = 1e6f;  // seconds: every tween runs for the whole benchmark

enum class Mix { Moves, Turns, Both };

double Ns(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

struct Bare {
  std::vector<SceneObject*> objects;
  std::vector<Quat> from, to;
  std::vector<float> elapsed;
  std::vector<char> turns;
  std::vector<Quat> values;  // the interpolations alone

  void Step(float dt, bool write) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      elapsed[i] += dt;
      const float t = elapsed[i] / kLong;
      const float e = t * (2.0f - t);
      if (turns[i]) {
        const Quat q = glm::slerp(from[i], to[i], e);
        if (write)
          objects[i]->SetRotation(q);
        else
          values[i] = q;
      } else {
        const Vec3 a(from[i].x, from[i].y, from[i].z), b(to[i].x, to[i].y, to[i].z);
        const Vec3 p = a + (b - a) * e;
        if (write)
          objects[i]->SetPosition(p);
        else
          values[i] = Quat(0.0f, p.x, p.y, p.z);
      }
    }
  }
};

void BM_Tweens10k(benchmark::State& state) {
  const auto mix = static_cast<Mix>(state.range(0));
  const Registry registry;
  Engine engine(registry);
  InstallMotionServices(engine);
  Engine bareEngine(registry);
  World& world = engine.GetWorld();
  Tweens& tweens = Tweens::Of(engine);
  Bare bare;
  for (int i = 0; i < kTweens; ++i) {
    const bool turn = mix == Mix::Turns || (mix == Mix::Both && i % 2 == 1);
    const float f = static_cast<float>(i);
    const Vec3 target{f * 0.01f, 1.0f, -f * 0.02f};
    const Vec3 euler{0.0f, 90.0f + static_cast<float>(i % 90), 0.0f};
    SceneObject& o = world.CreateObject("Tweened");
    o.SetActive(true);
    if (turn)
      tweens.Rotate(o, euler, kLong);
    else
      tweens.Move(o, target, kLong);
    SceneObject& b = bareEngine.GetWorld().CreateObject("Bare");
    b.SetActive(true);
    bare.objects.push_back(&b);
    bare.from.push_back(turn ? b.Rotation() : Quat(0.0f, 0.0f, 0.0f, 0.0f));
    bare.to.push_back(turn ? QuatFromEuler(euler) : Quat(0.0f, target.x, target.y, target.z));
    bare.elapsed.push_back(0.0f);
    bare.turns.push_back(turn);
  }
  bare.values.resize(bare.objects.size());
  engine.Step(kFrame);
  const float dt = static_cast<float>(kFrame);
  double engineNs = 0, bareNs = 0, mathNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(kFrame);
    const auto t1 = Clock::now();
    bare.Step(dt, true);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    bare.Step(dt, false);
    benchmark::DoNotOptimize(bare.values.data());
    benchmark::ClobberMemory();
    const auto t3 = Clock::now();
    engineNs += Ns(t0, t1);
    bareNs += Ns(t1, t2);
    mathNs += Ns(t2, t3);
  }
  if (tweens.Count() != static_cast<std::size_t>(kTweens)) state.SkipWithError("tweens ended");
  const double n = static_cast<double>(state.iterations()) * kTweens;
  state.counters["ns_per_tween"] = engineNs / n;
  state.counters["bare_ns"] = bareNs / n;
  state.counters["ratio_vs_bare"] = engineNs / bareNs;  // target: at most 2
  state.counters["math_ratio"] = engineNs / mathNs;
}
BENCHMARK(BM_Tweens10k)
    ->ArgName("moves0_turns1_both2")
    ->Arg(static_cast<int>(Mix::Moves))
    ->Arg(static_cast<int>(Mix::Turns))
    ->Arg(static_cast<int>(Mix::Both))
    ->Unit(benchmark::kMicrosecond);

// Starting tweens in steady state: every frame each of 1,000 markers gets a new move and a new
// turn that replace the running ones (the teleport marker while aiming), through whole frames.
void BM_TweenRestartEveryFrame(benchmark::State& state) {
  const Registry registry;
  Engine engine(registry);
  InstallMotionServices(engine);
  Tweens& tweens = Tweens::Of(engine);
  std::vector<SceneObject*> markers;
  for (int i = 0; i < 1'000; ++i) {
    markers.push_back(&engine.GetWorld().CreateObject("Marker"));
    markers.back()->SetActive(true);
  }
  float x = 0.0f;
  double ns = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    x += 0.01f;
    for (SceneObject* m : markers) {
      tweens.Move(*m, {x, 0.0f, 2.0f}, 0.05f);
      tweens.LookAt(*m, {0.0f, 0.0f, 0.0f}, 0.1f);
    }
    engine.Step(kFrame);
    ns += Ns(t0, Clock::now());
  }
  state.counters["ns_per_marker_frame"] = ns / (static_cast<double>(state.iterations()) * 1'000);
}
BENCHMARK(BM_TweenRestartEveryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
