// Frame-hook dispatch over 10,000 components, against a bare loop of virtual calls over the same
// components measured in the same run. Components without a frame hook cost nothing per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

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

class Idle : public Component {
 public:
  int value = 0;
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Ticker>("Ticker");
    reg.Add<Idle>("Idle").Field("value", &Idle::value);
    return reg;
  }();
  return r;
}

constexpr int kComponents = 10'000;

void BM_FrameHookDispatch(benchmark::State& state) {
  Engine engine(BenchRegistry());
  World& world = engine.GetWorld();
  std::vector<Component*> bare;
  for (int i = 0; i < kComponents; ++i) {
    SceneObject& o = world.CreateObject("T" + std::to_string(i));
    bare.push_back(&world.AddComponent<Ticker>(o));
  }
  engine.Step(1.0 / 72.0);  // start-ups: every component joins the frame list
  double dispatchNs = 0, bareNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    world.Dispatch(Hook::Frame);
    const auto t1 = Clock::now();
    for (Component* c : bare) c->OnFrame();
    const auto t2 = Clock::now();
    benchmark::ClobberMemory();
    dispatchNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations()) * kComponents;
  state.counters["dispatch_ns_per_call"] = dispatchNs / n;
  state.counters["bare_ns_per_call"] = bareNs / n;
  state.counters["ratio_vs_bare"] = dispatchNs / bareNs;  // target: at most 1.5
}
BENCHMARK(BM_FrameHookDispatch)->Unit(benchmark::kMicrosecond);

// 10,000 components without any frame-type hook next to 10 that have one: a frame's dispatch
// costs what the 10 cost.
void BM_ComponentsWithoutHooksCostNothing(benchmark::State& state) {
  Engine engine(BenchRegistry());
  World& world = engine.GetWorld();
  for (int i = 0; i < kComponents; ++i)
    world.AddComponent<Idle>(world.CreateObject("I" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) world.AddComponent<Ticker>(world.CreateObject("T"));
  engine.Step(1.0 / 72.0);
  for (auto _ : state) {
    world.Dispatch(Hook::Frame);
    world.Dispatch(Hook::LateFrame);
    world.Dispatch(Hook::PhysicsStep);
    world.Dispatch(Hook::PostRender);
    world.Dispatch(Hook::Gui);
  }
  state.counters["frame_list_size"] = static_cast<double>(world.ListSize(Hook::Frame));
}
BENCHMARK(BM_ComponentsWithoutHooksCostNothing)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
