// The cost of the frame timings (host/core/FrameTimings.h): frames of an engine with 100 frame
// hooks and no services, the cheapest frame there is (where the marks weigh most), with the
// timings off (no one asked: one untaken branch per phase) and on (a steady-clock read per phase),
// interleaved in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

class Ticker : public Component {
 public:
  void OnFrame() override { ++ticks; }
  std::uint64_t ticks = 0;
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Ticker>("Ticker");
    return reg;
  }();
  return r;
}

void Populate(Engine& engine) {
  for (int i = 0; i < 100; ++i)
    engine.GetWorld().AddComponent<Ticker>(engine.GetWorld().CreateObject("T" + std::to_string(i)));
  engine.Step(1.0 / 90.0);
}

void BM_FrameTimings(benchmark::State& state) {
  Engine off(BenchRegistry()), on(BenchRegistry());
  Populate(off);
  Populate(on);
  on.EnableFrameTimings();
  double offNs = 0, onNs = 0;
  constexpr int kFrames = 100;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) off.Step(1.0 / 90.0);
    const auto t1 = Clock::now();
    for (int i = 0; i < kFrames; ++i) on.Step(1.0 / 90.0);
    const auto t2 = Clock::now();
    offNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    onNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations()) * kFrames;
  state.counters["off_ns_per_frame"] = offNs / n;
  state.counters["on_ns_per_frame"] = onNs / n;
  state.counters["on_over_off"] = onNs / offNs;
  benchmark::DoNotOptimize(on.Timings()->Last().totalNs);
}
BENCHMARK(BM_FrameTimings)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
