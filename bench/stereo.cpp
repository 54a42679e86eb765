// The CPU cost of a stereo frame: the demo's VR level (Eva5) played through the OpenXR test
// runtime (two eyes drawn into its swapchains, the window mirroring one), against the same level
// drawn as one view into the window, in the same process, on the same GL driver (GLX; under
// Xvfb when there is no display: the program starts its own through xvfb-run). Eyes and window
// are 64 x 64 pixels so that Mesa's software rasteriser adds little to what is measured: the
// engine's frame (game logic, culling, batching, the frame loop's OpenXR calls, the draws handed
// to GL).
//
// BM_StereoFrame: per repetition, 1000 frames of each after 60 to warm up. mono_us and stereo_us:
// the engine's CPU time per frame (the frame timings' total less the backend's draw calls, which
// on Mesa's software driver are the GPU's work done on the CPU), stereo_ratio = stereo / mono.
// Target: at most 1.3 (the second eye adds at most 30 % of the first, since the eyes share one
// culling and batching pass). render_ratio: the render phase alone (the render model's views,
// culling, batching and sorting; with the headset also acquiring, releasing and ending the frame),
// stereo / mono. mono_input_us, stereo_input_us: the input phase (with the headset: waiting for
// and beginning the frame, locating the eyes, syncing the actions). mono_frame_us, stereo_frame_us
// and frame_ratio: the whole frame with the driver's draws, for reference (software rasterising
// runs on the CPU: about 2 for two views). runtime_us: the time the frame spent inside the test
// runtime's OpenXR functions (its own clock around each of its entry points), which a real
// runtime would spend in its own code; eva_stereo_us = stereo_us - runtime_us is eva's own work
// for the stereo frame, and eva_ratio = eva_stereo_us / mono_us what the second eye and the
// frame loop's OpenXR bookkeeping add to eva's frame. Run with LP_NUM_THREADS=0 (set here) so that
// the driver's threads do not hand work back and forth. Five repetitions: the aggregates give the
// spread.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/FrameTimings.h"
#include "host/render/RenderService.h"
#include "host/scene_io/SceneFile.h"
#include "host/xr/OpenXrHeadset.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 60, kFrames = 1000, kSize = 64;

// The test runtime's clock of the time spent inside it, once the loader has loaded it (nullptr
// before, or for another runtime).
using RuntimeClock = std::uint64_t (*)();
RuntimeClock TestRuntimeClock() {
  void* lib = dlopen(EVA_XR_TEST_RUNTIME_LIB, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return nullptr;
  auto* clock = reinterpret_cast<RuntimeClock>(dlsym(lib, "evaTestRuntimeNanoseconds"));
  dlclose(lib);  // the loader holds it open
  return clock;
}

struct Level {
  explicit Level(bool stereo) : engine(GameRegistry()) {
    engine.Log().SetStream(nullptr);
    engine.Log().SetCaptureLimit(0);
    GameOptions o;
    o.render = "window";
    o.width = o.height = kSize;
    o.vsync = false;
    o.headset = stereo ? "openxr" : "none";
    InstallServices(engine, o);
    render = engine.FindService<RenderService>();
    if (stereo) {
      auto* xr = dynamic_cast<OpenXrHeadset*>(engine.FindService<HeadsetRuntime>());
      if (xr == nullptr) return;
      xr->SetEyeTextureScale(static_cast<float>(kSize) /
                             static_cast<float>(xr->DefaultEyeTextureSize().width));
    }
    std::vector<SceneError> errors;
    scenes = DirectorySceneSource::Open(GameRegistry(), EVA_SOURCE_DIR "/scenes", errors);
    if (!scenes) return;
    engine.SetSceneSource(scenes.get());
    ok = render->Backend().Name() == "gl" && engine.LoadNow(scenes->IndexOf("Eva5"));
  }
  struct Cost {
    double frameUs = 0, engineUs = 0;  // per frame: all of it, and all but the GL driver's draws
    double inputUs = 0, renderUs = 0;  // the input and render phases (draws carved out)
    double runtimeUs = 0;              // inside the OpenXR runtime's functions
  };
  Cost Play() {
    FrameTimer& timer = engine.EnableFrameTimings();
    for (int i = 0; i < kWarmUp; ++i) engine.Step(1.0 / 72.0);
    const RuntimeClock runtime = TestRuntimeClock();
    Cost c;
    for (int i = 0; i < kFrames; ++i) {
      const std::uint64_t before = runtime != nullptr ? runtime() : 0;
      engine.Step(1.0 / 72.0);
      if (runtime != nullptr)
        c.runtimeUs += static_cast<double>(runtime() - before) / 1000.0 / kFrames;
      c.frameUs += static_cast<double>(timer.Last().totalNs) / 1000.0 / kFrames;
      c.engineUs += static_cast<double>(timer.Last().EngineNs()) / 1000.0 / kFrames;
      c.inputUs += static_cast<double>(timer.Last().Of(FramePhase::Input)) / 1000.0 / kFrames;
      c.renderUs += static_cast<double>(timer.Last().Of(FramePhase::Render)) / 1000.0 / kFrames;
    }
    return c;
  }

  Engine engine;
  std::unique_ptr<DirectorySceneSource> scenes;
  RenderService* render = nullptr;
  bool ok = false;
};

void BM_StereoFrame(benchmark::State& state) {
  setenv("XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON, 0);
  setenv("LP_NUM_THREADS", "0", 0);
  for (auto _ : state) {
    Level::Cost mono, stereo;
    std::size_t views = 0;
    {
      Level level(false);
      if (!level.ok) {
        state.SkipWithError("no GL window for the level");
        return;
      }
      mono = level.Play();
    }
    {
      Level level(true);
      if (!level.ok || !dynamic_cast<OpenXrHeadset*>(level.engine.FindService<HeadsetRuntime>())) {
        state.SkipWithError("no OpenXR test runtime (XR_RUNTIME_JSON)");
        return;
      }
      stereo = level.Play();
      views = level.render->LastFrame().views.size();
    }
    state.counters["mono_us"] = mono.engineUs;
    state.counters["stereo_us"] = stereo.engineUs;
    state.counters["stereo_ratio"] = stereo.engineUs / mono.engineUs;  // target: at most 1.3
    state.counters["runtime_us"] = stereo.runtimeUs;
    state.counters["eva_stereo_us"] = stereo.engineUs - stereo.runtimeUs;
    state.counters["eva_ratio"] = (stereo.engineUs - stereo.runtimeUs) / mono.engineUs;
    state.counters["render_ratio"] = stereo.renderUs / mono.renderUs;
    state.counters["mono_render_us"] = mono.renderUs;
    state.counters["stereo_render_us"] = stereo.renderUs;
    state.counters["mono_input_us"] = mono.inputUs;
    state.counters["stereo_input_us"] = stereo.inputUs;
    state.counters["mono_frame_us"] = mono.frameUs;
    state.counters["stereo_frame_us"] = stereo.frameUs;
    state.counters["frame_ratio"] = stereo.frameUs / mono.frameUs;
    state.counters["eyes"] = static_cast<double>(views);
  }
}
BENCHMARK(BM_StereoFrame)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The OpenXR binding the validation layer and the runtime know best is GLX: without a display,
  // run again on one of Xvfb's.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("EVA_BENCH_XVFB") == nullptr) {
    setenv("EVA_BENCH_XVFB", "1", 1);
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                            const_cast<char*>("-s"), const_cast<char*>("-screen 0 640x480x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());  // returns only when there is no xvfb-run: run as is
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
