#pragma once
// What the audio service needs of a mixer: voices that play clips, a listener, and a point in
// the frame where the frame's changes are handed over. The service decides everything else
// (which voice plays what, when a clip has ended, pauses, the one-shot cap), so every backend
// behaves the same and tests that run on `none` see what a player would hear on `openal`.
//
// Backends, chosen by name (see MakeAudioBackend):
//   openal      the sound device, through OpenAL-soft
//   wave:PATH   OpenAL-soft's mixer on a loopback device, rendered frame by frame into a WAV
//   none        plays nothing; voices are still tracked by the service
//
// Coordinates are the engine's (left-handed, +z forward); a backend converts to its own.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/Math.h"
#include "host/core/Time.h"

namespace eva {

class SoundClip;

struct VoiceParams {
  float gain = 1.0f;  // linear, after volume, mute and spatial attenuation
  float pitch = 1.0f;
  bool loop = false;
  // Full 3-D: `position` is in world space and the backend attenuates by distance between
  // minDistance and maxDistance. Otherwise `position` is in listener space and nothing is
  // attenuated (the service has folded its share of the distance into `gain`).
  bool spatial = false;
  Vec3 position{0.0f};
  float minDistance = 1.0f;
  float maxDistance = 500.0f;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::string_view Name() const = 0;

  // A free voice, or -1 when the mixer has no more. Voices are reused; acquiring one after
  // warm-up allocates nothing.
  virtual int AcquireVoice() = 0;
  // Stops the voice and gives it back.
  virtual void ReleaseVoice(int voice) = 0;
  // Plays `clip` from its beginning (the service keeps the clip alive while the voice plays).
  virtual void Start(int voice, const std::shared_ptr<const SoundClip>& clip,
                     const VoiceParams& params) = 0;
  virtual void SetPaused(int voice, bool paused) = 0;
  virtual void SetParams(int voice, const VoiceParams& params) = 0;
  // The hot path of moving 3-D voices: the frame's moves in one call.
  virtual void SetPositions(const int* voices, const Vec3* positions, std::size_t count) = 0;
  virtual void SetListener(const Vec3& position, const Quat& rotation) = 0;

  // The frame lasted `ticks` of unscaled time (Time.h; a file writer renders that much of the mix).
  virtual void Advance(Ticks /*ticks*/) {}
  // Every voice is stopped: clips no longer held anywhere may be unloaded from the mixer.
  virtual void Trim() {}
};

// The backend an `--audio` value names: "openal", "wave:PATH" or "none". On failure returns
// nullptr with `error` set (the caller falls back to none).
std::unique_ptr<AudioBackend> MakeAudioBackend(std::string_view spec, std::string& error);
std::unique_ptr<AudioBackend> MakeNullAudioBackend();

}  // namespace eva
