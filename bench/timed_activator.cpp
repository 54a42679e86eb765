// A per-frame timed activator (ActivatorObject7sec) on 1,000 objects at 72 frames per second:
// each starts a 7-second countdown in every frame, so about 504,000 countdowns are pending in
// steady running. Measures the engine's frame (frame hooks starting routines, the scheduler
// resuming the due ones) and the scheduler's memory, against a baseline of the same count of
// bare coroutines in a plain vector used as a queue, with the same frame pool and no engine.
//
// Counters: ns_per_frame and baseline_ns_per_frame (same run), ratio = engine / baseline;
// pending_routines, scheduler_bytes, bytes_per_routine, baseline_bytes_per_routine and
// memory_ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Routine.h"
#include "host/scene_io/SceneFile.h"

namespace {

using namespace eva;

constexpr int kObjects = 1000;
constexpr double kFps = 72.0;
constexpr double kDelay = 7.0;
// Comes to 7 * 72 + 8 = 512 frames. The first countdowns come due in frame 505, so from then on
// each frame starts 1,000 and finishes 1,000, and the pending count holds at 504,000.
constexpr int kWarmUpFrames = static_cast<int>(kDelay * kFps) + 8;
constexpr int kBaselineFrames = 500;
constexpr int kBaselineRounds = 5;

// --- the baseline: bare coroutines
// ----------------------------------------------------------------

struct BareQueue {
  std::vector<std::pair<double, std::coroutine_handle<>>> items;  // in due order (one delay)
  // Entries before this index have been resumed to their end and their frames are freed, so those
  // handles must not be used again.
  std::size_t head = 0;
  double now = 0.0;
};

// The returned object is empty: while a countdown waits, its handle in the queue is the one way to
// reach its frame. Whoever drops a queue must destroy the handles from head onwards, or those
// frames leak.
struct BareRoutine {
  struct promise_type {
    BareRoutine get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }  // the frame frees itself
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
    static void* operator new(std::size_t n) { return FramePool::Allocate(n); }
    static void operator delete(void* p, std::size_t n) { FramePool::Release(p, n); }
  };
};

struct BareWait {
  BareQueue& queue;
  double seconds;
  bool await_ready() const noexcept { return false; }
  // Appending keeps the items sorted by due time just because the clock never goes back and every
  // wait uses the same delay. Mixed delays would need a real priority queue.
  void await_suspend(std::coroutine_handle<> h) const {
    queue.items.emplace_back(queue.now + seconds, h);
  }
  void await_resume() const noexcept {}
};

// Runs at once up to the co_await, since the initial suspend does not stop it. The frame keeps
// both references, so the queue and the flag must outlive the wait.
BareRoutine Countdown(BareQueue& queue, bool& target) {
  co_await BareWait{queue, kDelay};
  target = true;
}

void BareFrame(BareQueue& q, std::unique_ptr<bool[]>& targets) {
  q.now += 1.0 / kFps;
  for (int i = 0; i < kObjects; ++i) Countdown(q, targets[static_cast<std::size_t>(i)]);
  // The clock is a sum of 1/72 steps, so it carries rounding error. The 1e-9 slack keeps a
  // countdown from slipping to the next frame when the sum lands just short of its due time.
  while (q.head < q.items.size() && q.items[q.head].first <= q.now + 1e-9)
    q.items[q.head++].second.resume();
  // Erasing waits until finished entries outnumber the live ones, so each erase moves fewer
  // entries than it drops. With 504,000 pending, that happens at head 505,000 of 1,009,000 items.
  if (q.head > q.items.size() / 2) {
    q.items.erase(q.items.begin(), q.items.begin() + static_cast<std::ptrdiff_t>(q.head));
    q.head = 0;
  }
}

struct BaselineResult {
  double nsPerFrame = 0.0;
  double bytesPerRoutine = 0.0;
};

BaselineResult MeasureBaseline() {
  BareQueue q;
  auto targets = std::make_unique<bool[]>(kObjects);
  // The pool's count also covers frames held elsewhere, so the difference from this starting value
  // is what gets charged to the baseline.
  const std::size_t poolBefore = FramePool::BytesInUse();
  for (int i = 0; i < kWarmUpFrames; ++i) BareFrame(q, targets);
  // The best of a few rounds: the machine is noisy, and a slow round says nothing about the code.
  BaselineResult r;
  r.nsPerFrame = 1e300;
  for (int round = 0; round < kBaselineRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBaselineFrames; ++i) BareFrame(q, targets);
    const auto end = std::chrono::steady_clock::now();
    r.nsPerFrame =
        std::min(r.nsPerFrame,
                 std::chrono::duration<double, std::nano>(end - start).count() / kBaselineFrames);
  }
  benchmark::DoNotOptimize(targets[0]);
  const std::size_t pending = q.items.size() - q.head;
  // Capacity rather than size: the vector's spare room and its finished, not yet erased entries
  // are memory held too.
  const std::size_t bytes =
      q.items.capacity() * sizeof(q.items[0]) + (FramePool::BytesInUse() - poolBefore);
  r.bytesPerRoutine = static_cast<double>(bytes) / static_cast<double>(pending);
  // Starts at head because the earlier coroutines freed their own frames when they finished;
  // destroying them again would be a double free.
  for (std::size_t i = q.head; i < q.items.size(); ++i) q.items[i].second.destroy();
  return r;
}

// The library may call a benchmark function several times while it settles the iteration count;
// the static makes the baseline run once and gives each call the same figures.
const BaselineResult& Baseline() {
  static const BaselineResult result = MeasureBaseline();
  return result;
}

// --- the engine
// -----------------------------------------------------------------------------------

std::string SceneText() {
  std::string objects;
  for (int i = 0; i < kObjects; ++i) {
    // Doubled braces are fmt's escape for a literal brace. For i = 0 this gives the inactive
    // Target0 with id t0 and a Holder0 whose component refers to t0; later pairs begin with a
    // comma.
    objects += fmt::format(
        R"({}{{"name": "Target{}", "id": "t{}", "active": false}},
           {{"name": "Holder{}", "components": [
             {{"kind": "ActivatorObject7sec", "fields": {{"objectToActivate": "t{}"}}}}]}})",
        i == 0 ? "" : ",", i, i, i, i);
  }
  return R"({"objects": [)" + objects + "]}";
}

void BM_ActivatorObject7secFrame(benchmark::State& state) {
  // Taken before the engine is built, so the baseline's frames are already back in the pool when
  // the engine starts its own routines.
  const BaselineResult& baseline = Baseline();
  Engine engine(GameRegistry());
  std::vector<SceneError> errors;
  auto scene = ParseSceneText(GameRegistry(), SceneText(), "bench.json", ".", errors);
  if (!scene) {
    state.SkipWithError(errors.empty() ? "scene failed" : errors.front().Text().c_str());
    return;
  }
  BuildScene(*scene, engine);
  for (int i = 0; i < kWarmUpFrames; ++i) engine.Step(1.0 / kFps);

  double ns = 0.0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    engine.Step(1.0 / kFps);
    ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  const Scheduler& s = engine.GetWorld().GetScheduler();
  const double pending = static_cast<double>(s.PendingRoutines());
  const double bytesPerRoutine = static_cast<double>(s.MemoryBytes()) / pending;
  state.counters["ns_per_frame"] = ns / static_cast<double>(frames);
  state.counters["baseline_ns_per_frame"] = baseline.nsPerFrame;
  state.counters["ratio"] = ns / static_cast<double>(frames) / baseline.nsPerFrame;
  state.counters["pending_routines"] = pending;
  state.counters["scheduler_bytes"] = static_cast<double>(s.MemoryBytes());
  state.counters["bytes_per_routine"] = bytesPerRoutine;
  state.counters["baseline_bytes_per_routine"] = baseline.bytesPerRoutine;
  state.counters["memory_ratio"] = bytesPerRoutine / baseline.bytesPerRoutine;
  // A logged error means the scene did not run as intended, so the run is reported as failed
  // instead of showing its figures.
  if (engine.Log().ErrorCount() != 0) state.SkipWithError("the engine logged errors");
}
BENCHMARK(BM_ActivatorObject7secFrame)->Unit(benchmark::kMicrosecond);

// The same baseline frame timed by the library's own loop, on a fresh queue warmed up first, so
// that it appears as a separate row beside the engine's.
void BM_BareCoroutineFrame(benchmark::State& state) {
  BareQueue q;
  auto targets = std::make_unique<bool[]>(kObjects);
  for (int i = 0; i < kWarmUpFrames; ++i) BareFrame(q, targets);
  for (auto _ : state) BareFrame(q, targets);
  state.counters["pending_routines"] = static_cast<double>(q.items.size() - q.head);
  for (std::size_t i = q.head; i < q.items.size(); ++i) q.items[i].second.destroy();
}
BENCHMARK(BM_BareCoroutineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
