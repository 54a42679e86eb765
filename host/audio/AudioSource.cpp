/*
 * Connects scene components to the engine's AudioService, which does the actual playing. A source
 * passes itself to the service with each request and asks it for play state, so the code here
 * keeps no playback state beyond a cached service pointer. Enabling and disabling drive the
 * automatic start and stop, and the register functions expose fields, operations and a state
 * snapshot to the registry.
 */
#include "host/audio/AudioSource.h"

#include "host/assets/AssetField.h"
#include "host/audio/AudioService.h"
#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"

namespace eva {

// Only a successful lookup is remembered: a null result leaves m_serviceLooked false, so the next
// call searches again and finds a service added later. The cache is mutable because const callers
// such as IsPlaying and the snapshot use it too.
AudioService* AudioSource::Service() const {
  if (!m_serviceLooked) {
    m_service = GetEngine().FindService<AudioService>();
    m_serviceLooked = m_service != nullptr;
  }
  return m_service;
}

void AudioSource::Play() {
  if (AudioService* audio = Service()) return audio->Play(*this);
  GetEngine().RequireService<AudioService>();  // throws: no audio service
}

// Like Play, an explicit request without a service ends in RequireService, whereas Stop, IsPlaying
// and the enable hooks just do nothing.
void AudioSource::PlayOneShot(const AssetRef<SoundClip>& oneShot, float volumeScale) {
  if (AudioService* audio = Service())
    return audio->PlayOneShot(*this, oneShot.Shared(), volumeScale);
  GetEngine().RequireService<AudioService>();
}

void AudioSource::Stop() {
  if (AudioService* audio = Service()) audio->Stop(*this, "stopped");
}

bool AudioSource::IsPlaying() const {
  const AudioService* audio = Service();
  return audio != nullptr && audio->IsPlaying(*this);
}

// Play on awake without an audio service (a tool that only checks or steps scenes) is quiet.
void AudioSource::OnEnable() {
  // Play without a clip throws, so an unset clip is filtered out here and the source can still be
  // enabled.
  if (!playOnAwake || !clip) return;
  if (AudioService* audio = Service()) audio->Play(*this);
}

void AudioSource::OnDisable() {
  // A scene switch has ended every voice before its teardown; a teardown that finds one playing
  // is the engine's end.
  if (AudioService* audio = Service())
    audio->Stop(*this, GetWorld().TearingDown() ? "engine stopped" : "source inactive");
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
      .Operation("Stop", &AudioSource::Stop)
      .Snapshot([](const AudioSource& source, OrderedJson& entry) {
        const AudioService* audio = source.Service();
        const AudioService::SourceState s =
            audio != nullptr ? audio->StateOf(source) : AudioService::SourceState{};
        // A null s.clip gives isPlaying false and null for both clip and time, which keeps
        // "nothing playing" distinct from a clip at time 0. oneShots is written regardless, so it
        // can be above zero while isPlaying is false.
        entry["state"] = {
            {"isPlaying", s.clip != nullptr},
            {"clip", s.clip != nullptr ? OrderedJson(s.clip->Name()) : OrderedJson(nullptr)},
            {"time", s.clip != nullptr ? OrderedJson(s.time) : OrderedJson(nullptr)},
            {"paused", s.paused},
            {"oneShots", s.oneShots}};
      });
}

void AudioListener::OnEnable() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->AddListener(*this);
}

void AudioListener::OnDisable() {
  if (auto* audio = GetEngine().FindService<AudioService>()) audio->RemoveListener(*this);
}

void AudioListener::Register(Registry& r) {
  r.Add<AudioListener>("AudioListener", "The ears: put one on the camera or head object")
      // Whether it is the listener heard (the first live one in scene order).
      .Snapshot([](const AudioListener& l, OrderedJson& entry) {
        const AudioService* audio = l.GetEngine().FindService<AudioService>();
        // Compares addresses, so of two enabled listeners at most one reports heard as true.
        entry["state"] = {{"heard", audio != nullptr && audio->HeardListener() == &l}};
      });
}

void RegisterAudioKinds(Registry& registry) {
  AudioSource::Register(registry);
  AudioListener::Register(registry);
}

}  // namespace eva
