#pragma once
// The audio service: what every AudioSource plays, on a backend chosen at start-up
// (host/audio/AudioBackend.h). Runs in the render phase of the frame (OnRender), the hand-over:
// the frame's new voices start there together, with the poses and settings of everything
// playing; clips that have ended are let go; the wave writer renders the frame's length of sound.
// Stops reach the mixer at once. A voice started and cut in the same frame never reaches the
// mixer (it would have sounded for no sample). Plays asked for after the hand-over (post-render
// hooks, end-of-frame routines) start at the next frame's.
//
// Voices. Each clip playing is a voice: a source's own clip, or a one-shot. The service tracks
// each voice's place in its clip from the frames' unscaled time and the pitch, so it knows when a
// clip ends on every backend, `none` included. One-shots are capped at maxOneShots alive at once;
// one more cuts the oldest one-shot (with a warning at most once per second of the run). Voices
// come from the backend's pool, which grows as needed and is reused, so a play after warm-up
// allocates nothing.
//
// Pause: while the time scale is 0 every voice of a source without ignorePause is paused, and
// resumes where it was when the scale rises. A play asked for while paused starts on resume.
//
// Listener: the first live AudioListener in scene order is heard; a warning names it when
// several are live at once. With none live the mix is heard from where the last one was (the
// world origin at first).
//
// Log: with logPlays, every start and stop of a voice is an info line:
//   sound start "sounds/door.wav" on "/Room/Door" (one-shot)
//   sound stop "sounds/hum.ogg" on "/Room/Hum" (own clip): ended

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/audio/AudioBackend.h"
#include "host/audio/AudioSource.h"
#include "host/core/Engine.h"
#include "host/core/Ref.h"

namespace eva {

// One-shots alive at once; one more cuts the oldest.
inline constexpr int kDefaultMaxOneShots = 64;

struct AudioOptions {
  bool logPlays = false;
  int maxOneShots = kDefaultMaxOneShots;
};

class AudioService final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "audio service";

  AudioService(Engine& engine, std::unique_ptr<AudioBackend> backend, AudioOptions options = {});
  ~AudioService() override;
  AudioService(const AudioService&) = delete;
  AudioService& operator=(const AudioService&) = delete;

  std::string_view BackendName() const { return m_backend->Name(); }
  const AudioOptions& Options() const { return m_options; }

  // --- what sources and listeners call ---------------------------------------------------------
  void Play(AudioSource& source);
  void PlayOneShot(AudioSource& source, const std::shared_ptr<const SoundClip>& clip,
                   float volumeScale);
  void Stop(AudioSource& source, std::string_view reason);
  bool IsPlaying(const AudioSource& source) const;
  void AddListener(AudioListener& listener);
  void RemoveListener(AudioListener& listener);

  // --- observation ------------------------------------------------------------------------------
  std::size_t VoiceCount() const { return m_active.size(); }
  std::size_t OneShotCount() const { return static_cast<std::size_t>(m_oneShots); }
  // Seconds into its clip of the source's own voice (-1 when it plays nothing).
  double PlaybackTime(const AudioSource& source) const;
  // What a source plays now, for snapshots: its own clip's voice (the clip it was started with,
  // which a later change of `clip` does not replace) and its one-shots still sounding.
  struct SourceState {
    const SoundClip* clip = nullptr;  // nullptr: the own clip is not playing
    double time = 0.0;                // seconds into it
    bool paused = false;              // held by the game's pause
    int oneShots = 0;
  };
  SourceState StateOf(const AudioSource& source) const;
  // The listener heard now, or nullptr.
  const AudioListener* HeardListener() const { return m_heard.TryGet(); }

  void OnSceneUnloading() override;
  std::vector<PhaseSlot> Phases() const override { return {{Phase::Render, 500}}; }
  void OnRender() override;

 private:
  // The fields of a source that its voices' mixer settings are made from.
  struct SourceSettings {
    float volume, pitch, blend, minDistance, maxDistance;
    bool mute, loop;
    bool operator==(const SourceSettings&) const = default;
  };
  // What the frame's pass reads first, then what only plays and stops touch.
  // A voice exists only while its source is live: plays on a source that is not are refused, and
  // a source that stops being live ends its voices in its disable hook, before it can be
  // destroyed. So `source` is valid for as long as the voice is (debug builds check it against
  // `owner`), and the frame's pass reads it without a handle lookup. The pass reads only the
  // first cache line of a voice; the rest is for plays, stops and changed settings.
  struct alignas(64) Voice {
    AudioSource* source = nullptr;
    Ticks elapsed = 0;  // into the clip, in ticks of the game clock (host/core/Time.h)
    Ticks length = 0;   // of the clip (SoundClip::LengthTicks)
    std::uint64_t poseStamp = 0;
    SourceSettings settings{};  // the source's fields the mixer settings were made from
    int backendVoice = -1;      // -1: tracked but not heard (the mixer ran out of voices)
    bool oneShot = false;
    bool paused = false;
    bool started = false;  // handed to the mixer (at the hand-over; a play while paused waits)
    bool loop = false;
    // --- second line
    Ref<AudioSource> owner;
    bool handedOver = false;  // its mixer voice came from a voice that may still sound
    VoiceParams sent;         // the settings the backend was last given
    std::shared_ptr<const SoundClip> clip;
    std::uint64_t serial = 0;
    float volumeScale = 1.0f;
    std::uint32_t activeIndex = 0;
  };

  // `mixerVoice`: a backend voice handed over from a voice that was just ended (a restart, a cut
  // one-shot), so that the mixer restarts it in place; -1 acquires one.
  std::uint32_t NewVoice(AudioSource& source, std::shared_ptr<const SoundClip> clip, bool oneShot,
                         float volumeScale, int mixerVoice = -1);
  // Ends a voice; with keepMixerVoice its backend voice is returned instead of released.
  int EndVoice(std::uint32_t slot, std::string_view reason, bool keepMixerVoice = false);
  void StartVoice(Voice& v, const AudioSource& source);
  static SourceSettings SettingsOf(const AudioSource& source);
  VoiceParams ParamsFor(const Voice& v, const AudioSource& source) const;
  int CutOldestOneShot();  // returns the cut voice's backend voice
  void PushOneShot(std::uint32_t slot, std::uint64_t serial);
  // A play on a source that is not live: one warning, and true.
  bool RefuseInactive(const AudioSource& source, const SoundClip& clip);
  void Follow(Voice& v, const AudioSource& source);
  void UpdateListener();
  void LogVoice(std::string_view what, const Voice& v, std::string_view reason) const;

  Engine& m_engine;
  std::unique_ptr<AudioBackend> m_backend;
  AudioOptions m_options;
  std::vector<Voice> m_slots;
  std::vector<std::uint32_t> m_freeSlots;
  std::vector<std::uint32_t> m_active;  // slots of live voices, in no particular order
  std::vector<int> m_moveVoices;        // the frame's moved 3-D voices, handed over together
  std::vector<Vec3> m_movePositions;
  int m_oneShots = 0;
  // One-shots in start order (slot, serial), a ring of twice the cap; ended ones are stale.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> m_ring, m_scratch;
  std::size_t m_ringHead = 0, m_ringSize = 0;
  std::uint64_t m_serial = 0;
  Ticks m_mixClock = 0;  // unscaled clock of the last mix
  double m_lastCutWarning = -1e9;
  std::size_t m_cutsSinceWarning = 0;
  double m_lastMixerWarning = -1e9;
  // Listener.
  std::vector<Ref<AudioListener>> m_listeners;
  Ref<AudioListener> m_heard;
  bool m_listenerDirty = true;
  Vec3 m_listenerPosition{0.0f};
  Quat m_listenerRotation{1.0f, 0.0f, 0.0f, 0.0f};
  std::uint64_t m_listenerStamp = 0;
  bool m_listenerMoved = true;
};

}  // namespace eva
