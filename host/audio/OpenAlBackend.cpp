// OpenAL-soft backend: the sound device ("openal") or OpenAL-soft's own mixer on a loopback
// device rendered into a WAV file ("wave:PATH").
//
// Needs: OpenAL-soft 1.19+ (ALC_SOFT_loopback for wave:), libsndfile to write the WAV. Changes
// go to OpenAL as they are made (its deferred updates cost more than they saved here: see
// bench/audio.cpp); a source whose settings did not change gets no call.
//   [x] mono and stereo 16-bit clips at any rate (OpenAL-soft resamples); stereo clips play flat
//   [x] inverse-distance rolloff clamped to [minDistance, maxDistance] for full 3-D voices
//   [x] pause and resume, pitch, loop, listener pose
//   [x] wave: rendered frame by frame, in step with the game's frames, faster than real time
//   [ ] streaming of long clips (each clip is one buffer), effects (reverb, filters), HRTF
//
// Why the loopback for wave: OpenAL-soft's own wave driver mixes on a thread in real time, so a
// file rendered while a headless run steps frames faster than real time would not line up with
// the frames, and a test would wait as long as the sound lasts. The loopback device is the same
// mixer, called by us: each frame renders exactly that frame's length of sound, so sample n of
// the file is the mix at n / 48000 seconds of the run's unscaled time, on any machine.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include <fmt/core.h>

#include "host/audio/AudioBackend.h"
#include "host/audio/SoundClip.h"

namespace eva {

namespace {

constexpr int kWaveRate = 48000;
static_assert(kTicksPerSecond % kWaveRate == 0);
constexpr Ticks kTicksPerSample = kTicksPerSecond / kWaveRate;
// The context's source limit: every voice the service may ask for (one-shots and sources' own
// clips together).
constexpr int kMaxSources = 1024;

class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (m_saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      dup2(m_saved, STDERR_FILENO);
      close(m_saved);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int m_saved = -1;
};

ALfloat ToAl(float z) {
  return -z;  // the engine is left-handed (+z forward), OpenAL right-handed (-z forward)
}

class OpenAlBackend final : public AudioBackend {
 public:
  ~OpenAlBackend() override {
    if (m_context != nullptr) {
      alcMakeContextCurrent(m_context);
      for (ALuint s : m_sources) {
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
      }
      if (!m_sources.empty())
        alDeleteSources(static_cast<ALsizei>(m_sources.size()), m_sources.data());
      for (auto& [clip, entry] : m_buffers) alDeleteBuffers(1, &entry.buffer);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(m_context);
    }
    if (m_device != nullptr) alcCloseDevice(m_device);
    if (m_file != nullptr) sf_close(m_file);
  }

  bool OpenDevice(std::string& error) {
    {
      // Probing the system's sound drivers prints their own complaints to stderr, where the
      // engine log goes (and where --log-format jsonl promises one JSON object per line): keep
      // them out, and say in one line of our own what went wrong.
      QuietStderr quiet;
      m_device = alcOpenDevice(nullptr);
    }
    if (m_device == nullptr) {
      error = "no sound device could be opened";
      return false;
    }
    return CreateContext(nullptr, error);
  }

  bool OpenWave(const std::filesystem::path& path, std::string& error) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      error = "this OpenAL has no loopback device (ALC_SOFT_loopback)";
      return false;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    m_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    m_device = open != nullptr ? open(nullptr) : nullptr;
    if (m_device == nullptr || m_render == nullptr) {
      error = "the OpenAL loopback device did not open";
      return false;
    }
    const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                             ALC_FLOAT_SOFT,           ALC_FREQUENCY,   kWaveRate};
    if (!CreateContext(format, error)) return false;
    SF_INFO info{};
    info.samplerate = kWaveRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    m_file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (m_file == nullptr) {
      error = fmt::format("cannot write \"{}\" ({})", path.string(), sf_strerror(nullptr));
      return false;
    }
    // The header is rewritten after every write, so the file is a whole WAV at any moment (a
    // test reads it while the run goes on; a run that is killed leaves what it played).
    sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    m_name = "wave";
    return true;
  }

  std::string_view Name() const override { return m_name; }

  int AcquireVoice() override {
    if (!m_free.empty()) {
      const int v = m_free.back();
      m_free.pop_back();
      return v;
    }
    ALuint s = 0;
    alGetError();
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) return -1;
    m_sources.push_back(s);
    m_state.emplace_back();
    m_positionMoved.push_back(0);
    Apply(s, m_state.back().applied, true);
    return static_cast<int>(m_sources.size()) - 1;
  }

  // The buffer stays attached (Trim detaches it when its clip is gone), so a voice that plays the
  // same clip again costs one call.
  void ReleaseVoice(int voice) override {
    const auto i = static_cast<std::size_t>(voice);
    if (m_state[i].mayPlay) alSourceStop(m_sources[i]);
    m_state[i].mayPlay = false;
    m_free.push_back(voice);
  }

  // A voice handed over while it plays restarts in place: alSourcePlay on a playing source starts
  // it again from the beginning, so a cut one-shot or a restarted clip of the same sound is one
  // call.
  void Start(int voice, const std::shared_ptr<const SoundClip>& clip,
             const VoiceParams& p) override {
    const auto i = static_cast<std::size_t>(voice);
    VoiceState& st = m_state[i];
    const ALuint s = m_sources[i];
    const ALuint buffer = BufferOf(st, clip);
    if (st.buffer != buffer) {
      if (st.mayPlay) alSourceStop(s);
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
      st.buffer = buffer;
      st.clip = clip->Id();
    }
    Apply(s, st.applied, false, &p, Moved(i));
    alSourcePlay(s);
    st.mayPlay = true;
  }

  void SetPaused(int voice, bool paused) override {
    const ALuint s = m_sources[static_cast<std::size_t>(voice)];
    if (paused)
      alSourcePause(s);
    else
      alSourcePlay(s);
  }

  void SetParams(int voice, const VoiceParams& p) override {
    const auto i = static_cast<std::size_t>(voice);
    Apply(m_sources[i], m_state[i].applied, false, &p, Moved(i));
  }

  // Marks the positions unknown in a compact array rather than writing them into the voices'
  // state: a moving voice's frame touches nothing else of ours.
  void SetPositions(const int* voices, const Vec3* positions, std::size_t count) override {
    for (std::size_t k = 0; k < count; ++k) {
      const auto i = static_cast<std::size_t>(voices[k]);
      const Vec3& p = positions[k];
      alSource3f(m_sources[i], AL_POSITION, p.x, p.y, ToAl(p.z));
      m_positionMoved[i] = 1;
    }
  }

  void SetListener(const Vec3& position, const Quat& rotation) override {
    const Vec3 f = rotation * kForward, u = rotation * kUp;
    const ALfloat orientation[] = {f.x, f.y, ToAl(f.z), u.x, u.y, ToAl(u.z)};
    alListener3f(AL_POSITION, position.x, position.y, ToAl(position.z));
    alListenerfv(AL_ORIENTATION, orientation);
  }

  void Advance(Ticks ticks) override {
    if (m_file == nullptr || ticks <= 0) return;
    // Whole samples up to the run's time so far (a sample is a whole number of ticks); the
    // fraction carries to the next frame.
    m_time += ticks;
    const std::int64_t target = m_time / kTicksPerSample;
    const auto frames = static_cast<ALCsizei>(target - m_written);
    if (frames <= 0) return;
    m_scratch.resize(static_cast<std::size_t>(frames) * 2);
    m_render(m_device, m_scratch.data(), frames);
    sf_writef_float(m_file, m_scratch.data(), frames);
    m_written = target;
  }

  void Trim() override {
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
      if (m_state[i].mayPlay || m_state[i].buffer == 0) continue;
      alSourcei(m_sources[i], AL_BUFFER, 0);
      m_state[i].buffer = 0;
      m_state[i].clip = 0;
    }
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
      if (it->second.clip.expired()) {
        alDeleteBuffers(1, &it->second.buffer);
        it = m_buffers.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  struct VoiceState {
    ALuint buffer = 0;       // attached
    std::uint64_t clip = 0;  // id of the clip whose buffer is attached
    bool mayPlay = false;    // started since it was last stopped
    VoiceParams applied;     // what the source was last set to
  };
  struct BufferEntry {
    std::weak_ptr<const SoundClip> clip;  // Trim deletes the buffers of clips that are gone
    ALuint buffer = 0;
  };

  bool CreateContext(const ALCint* format, std::string& error) {
    std::vector<ALCint> attrs;
    if (format != nullptr) attrs.assign(format, format + 6);
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, kMaxSources, ALC_STEREO_SOURCES, 0});
#ifdef ALC_HRTF_SOFT
    attrs.insert(attrs.end(), {ALC_HRTF_SOFT, ALC_FALSE});
#endif
    attrs.push_back(0);
    m_context = alcCreateContext(m_device, attrs.data());
    if (m_context == nullptr || alcMakeContextCurrent(m_context) != ALC_TRUE) {
      error = "OpenAL could not create a context on the device";
      return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    m_name = "openal";
    return true;
  }

  ALuint BufferOf(VoiceState& st, const std::shared_ptr<const SoundClip>& clip) {
    if (st.clip == clip->Id()) return st.buffer;
    auto [it, inserted] = m_buffers.try_emplace(clip->Id());
    BufferEntry& e = it->second;
    if (inserted) {
      e.clip = clip;
      alGenBuffers(1, &e.buffer);
      const auto& pcm = clip->Samples();
      alBufferData(e.buffer, clip->Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                   pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(pcm[0])),
                   clip->SampleRate());
    }
    return e.buffer;
  }

  // Whether SetPositions moved the source since Apply last recorded its position (then Apply sends
  // the position whatever it recorded).
  bool Moved(std::size_t i) {
    const bool moved = m_positionMoved[i] != 0;
    m_positionMoved[i] = 0;
    return moved;
  }

  // Sets what differs from `applied` (everything with `all`; the position too with `moved`), and
  // records it.
  static void Apply(ALuint s, VoiceParams& applied, bool all, const VoiceParams* to = nullptr,
                    bool moved = false) {
    const VoiceParams& p = to != nullptr ? *to : applied;
    if (all || p.gain != applied.gain) alSourcef(s, AL_GAIN, p.gain);
    if (all || p.pitch != applied.pitch) alSourcef(s, AL_PITCH, p.pitch);
    if (all || p.loop != applied.loop) alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    if (all || p.spatial != applied.spatial) {
      alSourcei(s, AL_SOURCE_RELATIVE, p.spatial ? AL_FALSE : AL_TRUE);
      alSourcef(s, AL_ROLLOFF_FACTOR, p.spatial ? 1.0f : 0.0f);
    }
    if (all || p.minDistance != applied.minDistance)
      alSourcef(s, AL_REFERENCE_DISTANCE, p.minDistance);
    if (all || p.maxDistance != applied.maxDistance) alSourcef(s, AL_MAX_DISTANCE, p.maxDistance);
    if (all || moved || p.position != applied.position)
      alSource3f(s, AL_POSITION, p.position.x, p.position.y, ToAl(p.position.z));
    applied = p;
  }

  std::string m_name = "openal";
  ALCdevice* m_device = nullptr;
  ALCcontext* m_context = nullptr;
  std::vector<ALuint> m_sources;
  std::vector<VoiceState> m_state;            // per source
  std::vector<std::uint8_t> m_positionMoved;  // per source: see SetPositions
  std::vector<int> m_free;
  std::unordered_map<std::uint64_t, BufferEntry> m_buffers;  // by clip id
  // wave:
  LPALCRENDERSAMPLESSOFT m_render = nullptr;
  SNDFILE* m_file = nullptr;
  Ticks m_time = 0;  // unscaled time rendered to, in ticks
  std::int64_t m_written = 0;
  std::vector<float> m_scratch;
};

class NullAudioBackend final : public AudioBackend {
 public:
  std::string_view Name() const override { return "none"; }
  int AcquireVoice() override {
    if (!m_free.empty()) {
      const int v = m_free.back();
      m_free.pop_back();
      return v;
    }
    return m_count++;
  }
  void ReleaseVoice(int voice) override { m_free.push_back(voice); }
  void Start(int, const std::shared_ptr<const SoundClip>&, const VoiceParams&) override {}
  void SetPaused(int, bool) override {}
  void SetParams(int, const VoiceParams&) override {}
  void SetPositions(const int*, const Vec3*, std::size_t) override {}
  void SetListener(const Vec3&, const Quat&) override {}

 private:
  std::vector<int> m_free;
  int m_count = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> MakeNullAudioBackend() {
  return std::make_unique<NullAudioBackend>();
}

std::unique_ptr<AudioBackend> MakeAudioBackend(std::string_view spec, std::string& error) {
  if (spec == "none") return MakeNullAudioBackend();
  if (spec == "openal") {
    auto b = std::make_unique<OpenAlBackend>();
    if (!b->OpenDevice(error)) return nullptr;
    return b;
  }
  if (spec.starts_with("wave:") && spec.size() > 5) {
    auto b = std::make_unique<OpenAlBackend>();
    if (!b->OpenWave(std::filesystem::path(std::string(spec.substr(5))), error)) return nullptr;
    return b;
  }
  error = fmt::format("unknown audio backend \"{}\" (expected openal, wave:PATH or none)", spec);
  return nullptr;
}

}  // namespace eva
