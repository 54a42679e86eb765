#include "host/audio/AudioSource.h"

#include "host/assets/AssetField.h"
#include "host/audio/AudioService.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace eva {

void AudioSource::Play() {
  GetEngine().RequireService<AudioService>().Play(*this);
}

void AudioSource::PlayOneShot(const AssetRef<SoundClip>& oneShot, float volumeScale) {
  GetEngine().RequireService<AudioService>().PlayOneShot(*this, oneShot.Shared(), volumeScale);
}

void AudioSource::Stop() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->Stop(*this, "stopped");
}

bool AudioSource::IsPlaying() const {
  const auto* audio = GetEngine().FindService<AudioService>();
  return audio != nullptr && audio->IsPlaying(*this);
}

// Play on awake without an audio service (a tool that only checks or steps scenes) is quiet.
void AudioSource::OnEnable() {
  if (!playOnAwake || !clip) return;
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->Play(*this);
}

void AudioSource::OnDisable() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->Stop(*this, "source inactive");
}

void AudioSource::Register(Registry& r) {
  r.Add<AudioSource>("AudioSource", "Plays sound clips at its object's place")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("pitch", &AudioSource::pitch)
      .Field("loop", &AudioSource::loop)
      .Field("spatialBlend", &AudioSource::spatialBlend)
      .Field("minDistance", &AudioSource::minDistance)
      .Field("maxDistance", &AudioSource::maxDistance)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Field("mute", &AudioSource::mute)
      .Field("ignorePause", &AudioSource::ignorePause)
      .Operation("Play", &AudioSource::Play)
      .Operation("Stop", &AudioSource::Stop);
}

void AudioListener::OnEnable() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->AddListener(*this);
}

void AudioListener::OnDisable() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->RemoveListener(*this);
}

void AudioListener::Register(Registry& r) {
  r.Add<AudioListener>("AudioListener", "The ears: put one on the camera or head object");
}

void RegisterAudioKinds(Registry& registry) {
  AudioSource::Register(registry);
  AudioListener::Register(registry);
}

}  // namespace eva
