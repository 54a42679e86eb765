#include "host/audio/AudioService.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "host/core/Log.h"
#include "host/core/World.h"

namespace eva {

namespace {

float Clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Pitch 0 or below would stop the mixer's resampler; far above, it only aliases.
float ClampPitch(float v) {
  return std::isnan(v) ? 1.0f : std::clamp(v, 1.0f / 64.0f, 16.0f);
}

bool SameSettings(const VoiceParams& a, const VoiceParams& b) {
  return a.gain == b.gain && a.pitch == b.pitch && a.loop == b.loop && a.spatial == b.spatial &&
         a.minDistance == b.minDistance && a.maxDistance == b.maxDistance;
}

}  // namespace

AudioService::AudioService(Engine& engine, std::unique_ptr<AudioBackend> backend,
                           AudioOptions options)
    : m_engine(engine), m_backend(std::move(backend)), m_options(options) {
  if (m_options.maxOneShots < 1) m_options.maxOneShots = 1;
}

AudioService::~AudioService() {
  while (!m_active.empty()) EndVoice(m_active.back(), "engine stopped");
}

// --- plays and stops -----------------------------------------------------------------------------

bool AudioService::ShouldPause(const AudioSource& source) const {
  return m_engine.GetTime().TimeScale() == 0.0f && !source.ignorePause;
}

std::uint32_t AudioService::NewVoice(AudioSource& source, std::shared_ptr<const SoundClip> clip,
                                     bool oneShot, float volumeScale) {
  std::uint32_t slot = 0;
  if (!m_freeSlots.empty()) {
    slot = m_freeSlots.back();
    m_freeSlots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(m_slots.size());
    m_slots.emplace_back();
  }
  Voice& v = m_slots[slot];
  v = Voice{};
  v.owner = Ref<AudioSource>(source);
  v.clip = std::move(clip);
  v.serial = ++m_serial;
  v.oneShot = oneShot;
  v.volumeScale = volumeScale;
  v.loop = !oneShot && source.loop;
  v.activeIndex = static_cast<std::uint32_t>(m_active.size());
  m_active.push_back(slot);
  if (oneShot) ++m_oneShots;
  v.backendVoice = m_backend->AcquireVoice();
  if (v.backendVoice < 0) {
    const double now = m_engine.GetTime().UnscaledClock();
    if (now - m_lastMixerWarning >= 1.0) {
      m_lastMixerWarning = now;
      m_engine.Log().Warning(
          "the {} mixer has no voice left: \"{}\" on \"{}\" is not heard (stop some sources)",
          m_backend->Name(), v.clip->Name(), source.GetObject().Path());
    }
  }
  LogVoice("start", v, {});
  v.paused = ShouldPause(source);
  if (!v.paused) StartVoice(v, source);
  return slot;
}

AudioService::SourceSettings AudioService::SettingsOf(const AudioSource& s) {
  return {s.volume, s.pitch, s.spatialBlend, s.minDistance, s.maxDistance, s.mute, s.loop};
}

void AudioService::StartVoice(Voice& v, const AudioSource& source) {
  v.started = true;
  v.settings = SettingsOf(source);
  v.sent = ParamsFor(v, source);
  v.poseStamp = source.GetObject().PoseStamp();
  if (v.backendVoice >= 0) m_backend->Start(v.backendVoice, v.clip, v.sent);
}

void AudioService::EndVoice(std::uint32_t slot, std::string_view reason) {
  Voice& v = m_slots[slot];
  LogVoice("stop", v, reason);
  if (v.backendVoice >= 0) m_backend->ReleaseVoice(v.backendVoice);
  if (v.oneShot) --m_oneShots;
  if (AudioSource* s = v.owner.TryGet(); s != nullptr && s->m_voice == slot + 1) s->m_voice = 0;
  // Swap-remove from the active list.
  const std::uint32_t last = m_active.back();
  m_active[v.activeIndex] = last;
  m_slots[last].activeIndex = v.activeIndex;
  m_active.pop_back();
  v.clip.reset();
  v.owner.Reset();
  m_freeSlots.push_back(slot);
}

void AudioService::Play(AudioSource& source) {
  if (!source.clip)
    ThrowEngineError(fmt::format("AudioSource on \"{}\" has no clip to play (set its clip)",
                                 source.GetObject().Path()));
  if (source.m_voice != 0) EndVoice(source.m_voice - 1, "restarted");
  source.m_voice = NewVoice(source, source.clip.Shared(), false, 1.0f) + 1;
}

void AudioService::PlayOneShot(AudioSource& source, const std::shared_ptr<const SoundClip>& clip,
                               float volumeScale) {
  if (!clip) ThrowEngineError("play once: no sound clip given (the clip field is not set)");
  if (m_oneShots >= m_options.maxOneShots) CutOldestOneShot();
  NewVoice(source, clip, true, volumeScale);
}

void AudioService::CutOldestOneShot() {
  std::uint32_t oldest = 0;
  std::uint64_t serial = ~std::uint64_t{0};
  for (std::uint32_t slot : m_active) {
    const Voice& v = m_slots[slot];
    if (v.oneShot && v.serial < serial) {
      serial = v.serial;
      oldest = slot;
    }
  }
  EndVoice(oldest, "cut: one-shot limit reached");
  ++m_cutsSinceWarning;
  const double now = m_engine.GetTime().UnscaledClock();
  if (now - m_lastCutWarning >= 1.0) {
    m_engine.Log().Warning(
        "{} one-shots are playing, the most there may be: the oldest was cut ({} cut since the "
        "last warning)",
        m_options.maxOneShots, m_cutsSinceWarning);
    m_lastCutWarning = now;
    m_cutsSinceWarning = 0;
  }
}

void AudioService::Stop(AudioSource& source, std::string_view reason) {
  const Ref<AudioSource> ref(source);
  for (std::size_t i = m_active.size(); i-- > 0;) {
    if (i >= m_active.size()) continue;
    const std::uint32_t slot = m_active[i];
    if (m_slots[slot].owner == ref) EndVoice(slot, reason);
  }
  source.m_voice = 0;
}

bool AudioService::IsPlaying(const AudioSource& source) const {
  return source.m_voice != 0;
}

double AudioService::PlaybackTime(const AudioSource& source) const {
  if (source.m_voice == 0) return -1.0;
  return m_slots[source.m_voice - 1].elapsed;
}

void AudioService::OnSceneUnloading() {
  while (!m_active.empty()) EndVoice(m_active.back(), "scene unloaded");
  m_listeners.clear();
  m_heard.Reset();
  m_listenerDirty = true;
  m_backend->Trim();
}

// --- listener ---------------------------------------------------------------------------------

void AudioService::AddListener(AudioListener& listener) {
  m_listeners.emplace_back(listener);
  m_listenerDirty = true;
}

void AudioService::RemoveListener(AudioListener& listener) {
  const Ref<AudioListener> ref(listener);
  std::erase(m_listeners, ref);
  m_listenerDirty = true;
}

void AudioService::UpdateListener() {
  if (m_listenerDirty) {
    m_listenerDirty = false;
    std::erase_if(m_listeners, [](const Ref<AudioListener>& l) { return !l; });
    AudioListener* first = nullptr;
    for (const auto& l : m_listeners)
      if (first == nullptr || l->GetObject().Order() < first->GetObject().Order()) first = &*l;
    const Ref<AudioListener> heard(first);
    if (m_listeners.size() > 1 && !(heard == m_heard))
      m_engine.Log().Warning("{} AudioListeners are active; only the one on \"{}\" is heard",
                             m_listeners.size(), first->GetObject().Path());
    if (!(heard == m_heard)) m_listenerStamp = 0;
    m_heard = heard;
  }
  m_listenerMoved = false;
  if (AudioListener* l = m_heard.TryGet()) {
    const SceneObject& o = l->GetObject();
    if (o.PoseStamp() != m_listenerStamp) {
      m_listenerStamp = o.PoseStamp();
      m_listenerPosition = o.Position();
      m_listenerRotation = o.Rotation();
      m_listenerMoved = true;
      m_backend->SetListener(m_listenerPosition, m_listenerRotation);
    }
  }
}

// --- the frame ----------------------------------------------------------------------------------

VoiceParams AudioService::ParamsFor(const Voice& v, const AudioSource& s) const {
  VoiceParams p;
  const float base = s.mute ? 0.0f : Clamp01(s.volume) * std::max(0.0f, v.volumeScale);
  p.pitch = ClampPitch(s.pitch);
  p.loop = v.loop;
  p.minDistance = std::isnan(s.minDistance) ? 1.0f : std::max(s.minDistance, 1e-3f);
  p.maxDistance =
      std::isnan(s.maxDistance) ? p.minDistance : std::max(s.maxDistance, p.minDistance);
  const float blend = Clamp01(s.spatialBlend);
  p.gain = base;
  if (blend <= 0.0f) return p;  // flat: at the listener, no distance
  const Vec3 world = s.GetObject().Position();
  if (blend >= 1.0f) {
    p.spatial = true;
    p.position = world;
    return p;
  }
  // Partly 3-D: the service attenuates by blend's share, and turns the direction from straight
  // ahead (flat) towards where the source is.
  const Vec3 local = glm::inverse(m_listenerRotation) * (world - m_listenerPosition);
  const float distance = glm::length(local);
  const float clamped = std::clamp(distance, p.minDistance, p.maxDistance);
  p.gain = base * (1.0f - blend + blend * (p.minDistance / clamped));
  const Vec3 toward = distance > 1e-6f ? local / distance : kForward;
  const Vec3 dir = kForward * (1.0f - blend) + toward * blend;
  p.position = glm::length(dir) > 1e-6f ? glm::normalize(dir) : kForward;
  return p;
}

void AudioService::OnRender() {
  // The frame's length from the unscaled clock (a double), so long runs do not drift.
  const double clock = m_engine.GetTime().UnscaledClock();
  const double dt = std::max(0.0, clock - m_mixClock);
  m_mixClock = clock;
  m_backend->BeginUpdate();
  UpdateListener();
  for (std::size_t i = 0; i < m_active.size();) {
    const std::uint32_t slot = m_active[i];
    Voice& v = m_slots[slot];
    AudioSource* s = v.owner.TryGet();
    if (s == nullptr) {
      EndVoice(slot, "source gone");
      continue;
    }
    const bool pause = ShouldPause(*s);
    if (pause != v.paused) {
      v.paused = pause;
      if (!v.started)
        StartVoice(v, *s);
      else if (v.backendVoice >= 0)
        m_backend->SetPaused(v.backendVoice, pause);
    }
    if (v.paused) {
      ++i;
      continue;
    }
    if (!v.oneShot) v.loop = s->loop;
    const double length = v.clip->Seconds();
    if (v.loop) {
      v.elapsed = std::fmod(v.elapsed, length);
    } else if (v.elapsed + 1e-9 >= length) {  // sums of frame lengths carry rounding
      EndVoice(slot, "ended");
      continue;
    }
    if (v.backendVoice >= 0) {
      const SceneObject& o = s->GetObject();
      const SourceSettings now = SettingsOf(*s);
      const bool moved = now.blend > 0.0f &&
                         (o.PoseStamp() != v.poseStamp || (now.blend < 1.0f && m_listenerMoved));
      if (moved || !(now == v.settings)) {
        const VoiceParams p = ParamsFor(v, *s);
        if (!SameSettings(p, v.sent))
          m_backend->SetParams(v.backendVoice, p);
        else if (p.position != v.sent.position)
          m_backend->SetPosition(v.backendVoice, p.position);
        v.sent = p;
        v.settings = now;
        v.poseStamp = o.PoseStamp();
      }
    }
    v.elapsed += dt * static_cast<double>(v.sent.pitch);
    ++i;
  }
  m_backend->EndUpdate();
  m_backend->Advance(dt);
}

void AudioService::LogVoice(std::string_view what, const Voice& v, std::string_view reason) const {
  if (!m_options.logPlays) return;
  const AudioSource* s = v.owner.TryGet();
  const std::string where = s != nullptr ? s->GetObject().Path() : std::string("(gone)");
  const std::string_view kind = v.oneShot ? "one-shot" : v.loop ? "own clip, loop" : "own clip";
  if (reason.empty())
    m_engine.Log().Info("sound {} \"{}\" on \"{}\" ({})", what, v.clip->Name(), where, kind);
  else
    m_engine.Log().Info("sound {} \"{}\" on \"{}\" ({}): {}", what, v.clip->Name(), where, kind,
                        reason);
}

}  // namespace eva
