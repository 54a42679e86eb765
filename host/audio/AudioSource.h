#pragma once
// AudioSource: plays sound clips at its object's place. AudioListener: the ears, on the camera or
// the head object.
//
// A source has one clip of its own (`clip`, started by Play, restarted by every Play, repeating
// while `loop` is set) and any number of one-shots (PlayOneShot: a clip mixed over whatever the
// source plays, at the source's volume; its own clip and play state are untouched). Everything a
// source plays follows its object's world pose and its volume, pitch and mute, frame by frame.
//
//   spatialBlend   0: flat, 2-D (no panning, no distance); 1: full 3-D; between, both mixed
//   min/maxDistance  full volume up to minDistance, then volume = minDistance / distance,
//                  no quieter beyond maxDistance (inverse-distance rolloff)
//   playOnAwake    the own clip starts each time the source becomes live
//   ignorePause    keeps playing while the time scale is 0 (menus); others pause with the game
//
// A source stops everything it plays when it stops being live: its object deactivated or
// destroyed, the component disabled, the scene left; a play on a source that is not live is a
// warning and plays nothing. A failed play (no clip) throws EngineError, so the hook that asked
// ends with one error line and nothing changes.

#include <cstdint>
#include <string_view>

#include "host/assets/Asset.h"
#include "host/audio/SoundClip.h"
#include "host/core/Component.h"

namespace eva {

class Registry;
class AudioService;

class AudioSource final : public Component {
 public:
  static constexpr std::string_view kTypeName = "AudioSource";

  AssetRef<SoundClip> clip;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool loop = false;
  float spatialBlend = 0.0f;
  float minDistance = 1.0f;
  float maxDistance = 500.0f;
  bool playOnAwake = true;
  bool mute = false;
  bool ignorePause = false;

  // Starts the own clip from its beginning, restarting it if it is playing.
  void Play();
  // Mixes `oneShot` over what the source plays, at volume × volumeScale.
  void PlayOneShot(const AssetRef<SoundClip>& oneShot, float volumeScale = 1.0f);
  // Stops the own clip and the source's one-shots.
  void Stop();
  // Whether the own clip is playing (also while the game is paused).
  bool IsPlaying() const;
  void SetClip(AssetRef<SoundClip> c) { clip = std::move(c); }
  void SetLoop(bool value) { loop = value; }

  void OnEnable() override;
  void OnDisable() override;

  static void Register(Registry& r);

 private:
  friend class AudioService;
  // The engine's audio service, looked up once (it outlives every component); nullptr: none.
  AudioService* Service() const;
  std::uint32_t m_voice = 0;  // the own clip's voice slot + 1, 0: none
  mutable AudioService* m_service = nullptr;
  mutable bool m_serviceLooked = false;
};

class AudioListener final : public Component {
 public:
  static constexpr std::string_view kTypeName = "AudioListener";
  void OnEnable() override;
  void OnDisable() override;
  static void Register(Registry& r);
};

}  // namespace eva
