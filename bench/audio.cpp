// Audio: what the engine adds over bare OpenAL-soft calls, measured in the same run on the same
// OpenAL-soft context (the wave backend's loopback device: no sound card needed, and the mix is
// not rendered while timing, since the timed frames do not advance the clock).
//
// BM_OneShots: 1,000 one-shot plays in one frame through AudioSource::PlayOneShot (past the
// one-shot cap, so most of them cut the oldest), then the frame's hand-over to the mixer, next to
// 1,000 alSourcePlay calls on a prepared pool of sources with the clip attached. Reported:
// `engine_vs_bare` (target: at most 1.5) and `allocations_per_play` after warm-up (target: 0).
//
// BM_MovingSources: 256 full 3-D sources playing looped clips on objects that all move every
// frame; the audio service's frame (listener, 256 poses to the mixer) next to 256 bare
// alSource3f position updates. Reported: `engine_vs_bare` (target: at most 1.3).

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "app/Game.h"
#include "host/audio/AudioService.h"
#include "host/audio/SoundClip.h"
#include "host/core/Engine.h"
#include "host/core/World.h"

namespace {

std::atomic<std::int64_t> g_allocations{0};

}  // namespace

// Every allocation of the program is counted. (GCC pairs the replaced operators with the
// library's when it inlines them and warns of a mismatch that is not there.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

std::shared_ptr<SoundClip> Tone(double seconds) {
  const int rate = 22050;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(8000.0 * std::sin(static_cast<double>(i) * 0.125));
  return SoundClip::FromSamples("tone", 1, rate, std::move(pcm));
}

struct Game {
  std::unique_ptr<Engine> engine;
  AudioService* audio = nullptr;
  explicit Game() {
    engine = std::make_unique<Engine>(GameRegistry());
    GameOptions options;
    options.audio =
        "wave:" + (std::filesystem::temp_directory_path() / "eva-bench-audio.wav").string();
    InstallServices(*engine, options);
    audio = engine->FindService<AudioService>();
  }
  ~Game() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / "eva-bench-audio.wav", ec);
  }
};

double Ns(Clock::duration d) {
  return std::chrono::duration<double, std::nano>(d).count();
}

void BM_OneShots(benchmark::State& state) {
  constexpr int kPlays = 1000;
  Game game;
  if (game.audio->BackendName() != "wave") {
    state.SkipWithError("the OpenAL loopback device did not open");
    return;
  }
  World& world = game.engine->GetWorld();
  SceneObject& o = world.CreateObject("Speaker");
  auto& source = world.AddComponent<AudioSource>(o);
  const AssetRef<SoundClip> clip(Tone(2.0));
  // The baseline's pool: as many sources as the engine keeps one-shots, the clip attached.
  const int pool = kDefaultMaxOneShots;
  std::vector<ALuint> bare(static_cast<std::size_t>(pool));
  alGenSources(pool, bare.data());
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, clip->Samples().data(),
               static_cast<ALsizei>(clip->Samples().size() * 2), clip->SampleRate());
  for (ALuint s : bare) alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
  // Warm-up: the pools have grown and the clip is in the mixer.
  for (int i = 0; i < kPlays; ++i) source.PlayOneShot(clip);
  game.audio->OnRender();

  double engineNs = 0, bareNs = 0;
  std::int64_t allocations = 0, plays = 0;
  for (auto _ : state) {
    const std::int64_t before = g_allocations.load();
    const auto t0 = Clock::now();
    for (int i = 0; i < kPlays; ++i) source.PlayOneShot(clip);
    game.audio->OnRender();
    const auto t1 = Clock::now();
    allocations += g_allocations.load() - before;
    for (int i = 0; i < kPlays; ++i) alSourcePlay(bare[static_cast<std::size_t>(i % pool)]);
    const auto t2 = Clock::now();
    engineNs += Ns(t1 - t0);
    bareNs += Ns(t2 - t1);
    plays += kPlays;
  }
  for (ALuint s : bare) alSourceStop(s);
  alDeleteSources(pool, bare.data());
  alDeleteBuffers(1, &buffer);
  state.counters["engine_ns_per_play"] = engineNs / static_cast<double>(plays);
  state.counters["bare_ns_per_play"] = bareNs / static_cast<double>(plays);
  state.counters["engine_vs_bare"] = engineNs / bareNs;
  state.counters["allocations_per_play"] =
      static_cast<double>(allocations) / static_cast<double>(plays);
}
BENCHMARK(BM_OneShots)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_MovingSources(benchmark::State& state) {
  constexpr int kSources = 256;
  Game game;
  if (game.audio->BackendName() != "wave") {
    state.SkipWithError("the OpenAL loopback device did not open");
    return;
  }
  World& world = game.engine->GetWorld();
  SceneObject& ears = world.CreateObject("Ears");
  world.AddComponent<AudioListener>(ears);
  const AssetRef<SoundClip> clip(Tone(1.0));
  std::vector<SceneObject*> objects;
  for (int i = 0; i < kSources; ++i) {
    SceneObject& o = world.CreateObject("Speaker");
    auto& s = world.AddComponent<AudioSource>(o);
    s.clip = clip;
    s.loop = true;
    s.spatialBlend = 1.0f;
    s.Play();
    objects.push_back(&o);
  }
  // The baseline's sources play the same looped clip, so that a position update costs them what
  // it costs a playing voice (OpenAL-soft hands the change to its mixer).
  std::vector<ALuint> bare(kSources);
  alGenSources(kSources, bare.data());
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, clip->Samples().data(),
               static_cast<ALsizei>(clip->Samples().size() * 2), clip->SampleRate());
  for (ALuint b : bare) {
    alSourcei(b, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(b, AL_LOOPING, AL_TRUE);
    alSourcePlay(b);
  }
  std::vector<Vec3> positions(kSources);
  game.audio->OnRender();

  double engineNs = 0, bareNs = 0;
  std::int64_t frames = 0;
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    for (int i = 0; i < kSources; ++i) {
      positions[static_cast<std::size_t>(i)] =
          Vec3(std::cos(t + static_cast<float>(i)) * 10.0f, 1.0f,
               std::sin(t + static_cast<float>(i)) * 10.0f);
      objects[static_cast<std::size_t>(i)]->SetPosition(positions[static_cast<std::size_t>(i)]);
    }
    const auto t0 = Clock::now();
    game.audio->OnRender();
    const auto t1 = Clock::now();
    for (int i = 0; i < kSources; ++i) {
      const Vec3& p = positions[static_cast<std::size_t>(i)];
      alSource3f(bare[static_cast<std::size_t>(i)], AL_POSITION, p.x, p.y, -p.z);
    }
    const auto t2 = Clock::now();
    engineNs += Ns(t1 - t0);
    bareNs += Ns(t2 - t1);
    ++frames;
  }
  for (ALuint b : bare) alSourceStop(b);
  alDeleteSources(kSources, bare.data());
  alDeleteBuffers(1, &buffer);
  state.counters["engine_us_per_frame"] = engineNs / static_cast<double>(frames) / 1000.0;
  state.counters["bare_us_per_frame"] = bareNs / static_cast<double>(frames) / 1000.0;
  state.counters["engine_vs_bare"] = engineNs / bareNs;
}
BENCHMARK(BM_MovingSources)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
