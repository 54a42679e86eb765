// Routine churn: 1,000 components each start a 1-second routine every frame at 72 frames per
// second, so about 72,000 routines are pending in steady state. Reports the frame cost, the cost
// per routine started and finished, and the bytes held per pending routine; the baseline is the
// same number of bare coroutines created, resumed and destroyed from a plain vector in the same
// run. A second case counts what the 72,000 pending routines cost the whole process: the heap
// in use (every allocation, the scheduler's and the frame pool's among them) in the steady state
// less what it was before the first routine started, per pending routine. Target: at most 100
// bytes on both counts.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <coroutine>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

class Spawner : public Component {
 public:
  std::uint64_t done = 0;
  void OnFrame() override { StartRoutine(Wait()); }
  Routine Wait() {
    co_await WaitSeconds{1.0};
    ++done;
  }
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Spawner>("Spawner");
    return reg;
  }();
  return r;
}

// The baseline: a minimal coroutine type with a pooled frame, suspended once and resumed later.
struct Bare {
  struct promise_type {
    Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
    static void* operator new(std::size_t n) { return FramePool::Allocate(n); }
    static void operator delete(void* p, std::size_t n) { FramePool::Release(p, n); }
  };
  std::coroutine_handle<promise_type> h;
};
Bare BareTask(std::uint64_t& done) {
  co_await std::suspend_always{};
  ++done;
}

constexpr int kComponents = 1000;

void BM_RoutineChurn(benchmark::State& state) {
  Engine engine(BenchRegistry());
  World& world = engine.GetWorld();
  for (int i = 0; i < kComponents; ++i)
    world.AddComponent<Spawner>(world.CreateObject("S" + std::to_string(i)));
  for (int i = 0; i < 80; ++i) engine.Step(1.0 / 72.0);  // reach the steady state

  std::vector<Bare> pending;
  pending.reserve(72 * kComponents);
  std::uint64_t bareDone = 0;
  double engineNs = 0, bareNs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    engine.Step(1.0 / 72.0);
    const auto t1 = Clock::now();
    // The same work by hand: start 1,000, finish the 1,000 oldest.
    for (int i = 0; i < kComponents; ++i) {
      Bare b = BareTask(bareDone);
      b.h.resume();
      pending.push_back(b);
    }
    if (pending.size() > 72u * kComponents) {
      for (int i = 0; i < kComponents; ++i) {
        pending[static_cast<std::size_t>(i)].h.resume();
        pending[static_cast<std::size_t>(i)].h.destroy();
      }
      pending.erase(pending.begin(), pending.begin() + kComponents);
    }
    const auto t2 = Clock::now();
    engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  for (Bare& b : pending) b.h.destroy();
  const auto& scheduler = world.GetScheduler();
  const double frames = static_cast<double>(state.iterations());
  state.counters["pending_routines"] = static_cast<double>(scheduler.PendingRoutines());
  state.counters["bytes_per_pending"] = static_cast<double>(scheduler.MemoryBytes()) /
                                        static_cast<double>(scheduler.PendingRoutines());
  state.counters["frame_bytes_per_pending"] = static_cast<double>(FramePool::BytesInUse()) /
                                              static_cast<double>(scheduler.PendingRoutines());
  state.counters["frame_us"] = engineNs / frames / 1000.0;
  state.counters["ns_per_routine"] = engineNs / frames / kComponents;  // target: under 100
  state.counters["bare_ns_per_routine"] = bareNs / frames / kComponents;
  state.counters["ratio_vs_bare"] = engineNs / bareNs;
}
BENCHMARK(BM_RoutineChurn)->Unit(benchmark::kMicrosecond);

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_PendingRoutinesProcessMemory(benchmark::State& state) {
  double bytesPerPending = 0.0, pending = 0.0;
  for (auto _ : state) {
    Engine engine(BenchRegistry());
    World& world = engine.GetWorld();
    for (int i = 0; i < kComponents; ++i)
      world.AddComponent<Spawner>(world.CreateObject("S" + std::to_string(i)));
    world.RunStartups();  // every component in its frame list, no routine yet
    // The frame pool outlives engines (it may hold chunks from an earlier run): its part is
    // counted as the frames in use, the rest of the heap as allocated.
    const double before = static_cast<double>(HeapInUse()) -
                          static_cast<double>(FramePool::BytesReserved()) +
                          static_cast<double>(FramePool::BytesInUse());
    for (int i = 0; i < 80; ++i) engine.Step(1.0 / 72.0);
    const double after = static_cast<double>(HeapInUse()) -
                         static_cast<double>(FramePool::BytesReserved()) +
                         static_cast<double>(FramePool::BytesInUse());
    pending = static_cast<double>(world.GetScheduler().PendingRoutines());
    bytesPerPending = (after - before) / pending;
  }
  state.counters["pending_routines"] = pending;
  state.counters["process_bytes_per_pending"] = bytesPerPending;
}
BENCHMARK(BM_PendingRoutinesProcessMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
