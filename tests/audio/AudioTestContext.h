#pragma once
// A host test context for audio: the game's kinds, the real physics service and the audio
// service on the backend a test asks for (none, or OpenAL-soft's mixer rendered into a WAV that
// the test reads back), scenes written into a fresh scene folder next to the sound files they
// name, and the engine log with every start and stop of a sound.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Game.h"
#include "host/audio/AudioService.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/PhysicsService.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {

namespace fs = std::filesystem;

struct Tone {
  double seconds = 0.25;
  double frequency = 440.0;
  double amplitude = 0.25;
  int rate = 22050;
  int channels = 1;
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Seconds at the start that are silent (lets a test hear where a clip begins).
  double silentHead = 0.0;
  // Seconds at the start that are loud; the rest at a tenth of the amplitude (0: all loud).
  double loudHead = 0.0;
};

// Writes a sine tone with libsndfile.
inline void WriteTone(const fs::path& file, const Tone& t) {
  fs::create_directories(file.parent_path());
  SF_INFO info{};
  info.samplerate = t.rate;
  info.channels = t.channels;
  info.format = t.format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<std::size_t>(t.seconds * t.rate);
  std::vector<float> pcm(frames * static_cast<std::size_t>(t.channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double time = static_cast<double>(i) / t.rate;
    double a = t.amplitude;
    if (time < t.silentHead) a = 0.0;
    if (t.loudHead > 0.0 && time >= t.loudHead) a *= 0.1;
    const auto v = static_cast<float>(a * std::sin(2.0 * M_PI * t.frequency * time));
    for (int c = 0; c < t.channels; ++c)
      pcm[i * static_cast<std::size_t>(t.channels) + static_cast<std::size_t>(c)] = v;
  }
  sf_writef_float(f, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
}

// A rendered mix: 48 kHz stereo float.
struct Mix {
  static constexpr int kRate = 48000;
  std::vector<float> samples;  // interleaved left, right
  std::size_t Frames() const { return samples.size() / 2; }
  // Peak of |left| and |right| over [from, to) seconds.
  float Peak(double from, double to, int channel = -1) const {
    float peak = 0.0f;
    const auto a = static_cast<std::size_t>(std::max(0.0, from) * kRate);
    const auto b = std::min(Frames(), static_cast<std::size_t>(to * kRate));
    for (std::size_t i = a; i < b; ++i)
      for (int c = 0; c < 2; ++c)
        if (channel < 0 || channel == c)
          peak = std::max(peak, std::fabs(samples[2 * i + static_cast<std::size_t>(c)]));
    return peak;
  }
  // The first time (seconds) at which |sample| exceeds `level`, or -1.
  double FirstAbove(float level, double from = 0.0) const {
    for (std::size_t i = static_cast<std::size_t>(from * kRate); i < Frames(); ++i)
      if (std::fabs(samples[2 * i]) > level || std::fabs(samples[2 * i + 1]) > level)
        return static_cast<double>(i) / kRate;
    return -1.0;
  }
};

inline Mix ReadMix(const fs::path& file) {
  Mix mix;
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    ADD_FAILURE() << "cannot read " << file << ": " << sf_strerror(nullptr);
    return mix;
  }
  EXPECT_EQ(info.samplerate, Mix::kRate);
  EXPECT_EQ(info.channels, 2);
  mix.samples.resize(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(f, mix.samples.data(), info.frames);
  sf_close(f);
  return mix;
}

// The host test context with sound: the game's services through UseServices, the audio service
// on `none` or, with "wave", OpenAL-soft's mixer rendered into Dir()/mix.wav, and every start
// and stop of a sound in the log. Sound files go in Dir(), where the scenes find them.
class AudioContext : public HostContext {
 public:
  explicit AudioContext(std::string_view backend = "none") {
    GameOptions game;
    game.audio = backend == "wave" ? "wave:" + (Dir() / "mix.wav").string() : std::string(backend);
    game.logAudio = true;
    UseServices(game);
  }
  // Physics and an audio service with `options` (the one-shot cap), installed by hand.
  explicit AudioContext(AudioOptions options) {
    engine.AddService(std::make_unique<PhysicsService>(engine));
    options.logPlays = true;
    audio =
        &engine.AddService(std::make_unique<AudioService>(engine, MakeNullAudioBackend(), options));
  }

  void WriteSound(std::string_view name, const Tone& tone = {}) { WriteTone(Dir() / name, tone); }
  // What the wave backend has rendered so far (the file's header is kept up to date).
  Mix RenderedMix() { return ReadMix(Dir() / "mix.wav"); }

  AudioSource& Source(std::string_view id) { return Obj(id).Require<AudioSource>(); }
  void RunFor(double seconds) { StepFrames(static_cast<int>(std::lround(seconds * kFps))); }

  // Sound start and stop lines of the log that contain `part`.
  std::vector<LogLine> SoundLines(std::string_view prefix, std::string_view part = "") {
    std::vector<LogLine> out;
    for (const LogLine& l : engine.Log().Lines())
      if (l.text.rfind(prefix, 0) == 0 && l.text.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  std::size_t Starts(std::string_view part = "") { return SoundLines("sound start ", part).size(); }
  std::size_t Stops(std::string_view part = "") { return SoundLines("sound stop ", part).size(); }
  std::size_t Warnings(std::string_view part = "") {
    return engine.Log().CountContaining(LogLevel::Warning, part);
  }
  std::size_t Errors(std::string_view part = "") {
    return engine.Log().CountContaining(LogLevel::Error, part);
  }
  // The errors a scene file in Dir() gives (none: empty).
  std::vector<SceneError> ErrorsOf(std::string_view json, const std::string& name = "bad.json") {
    std::ofstream(Dir() / name) << json;
    std::vector<SceneError> errors;
    auto scene = ParseSceneFile(TestRegistry(), Dir() / name, Dir(), errors);
    if (scene) {
      EXPECT_TRUE(errors.empty());
    }
    return errors;
  }
};

class AudioTest : public ::testing::Test, public AudioContext {};

}  // namespace eva::test
