/*
 * Tracks each playing clip as a voice and keeps the mixer in step with it. Play and PlayOneShot
 * only fill a slot and reserve a mixer voice; OnRender starts it, sends what changed on its
 * source, advances its place in the clip and ends it when the clip has run out. m_active lists the
 * slots in use and m_freeSlots those to reuse. One-shots also stand in a ring in start order,
 * where the serial tells live entries from stale ones. A source's m_voice is the slot of its own
 * clip plus one, so that 0 can mean none.
 */
#include "host/audio/AudioService.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <fmt/core.h>

#include "host/core/Log.h"
#include "host/core/World.h"

namespace eva {

namespace {

float Clamp01(float v) {
  // std::clamp returns NaN unchanged, because its comparisons are all false, so NaN is caught
  // first and becomes 0.
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// Pitch 0 or below would stop the mixer's resampler; far above, it only aliases.
float ClampPitch(float v) {
  return std::isnan(v) ? 1.0f : std::clamp(v, 1.0f / 64.0f, 16.0f);
}

}  // namespace

AudioService::AudioService(Engine& engine, std::unique_ptr<AudioBackend> backend,
                           AudioOptions options)
    : m_engine(engine), m_backend(std::move(backend)), m_options(options) {
  // The ring's size is a divisor in the index arithmetic, so it must not be 0.
  if (m_options.maxOneShots < 1) m_options.maxOneShots = 1;
  const auto cap = static_cast<std::size_t>(m_options.maxOneShots);
  // Twice the cap makes compaction rare: with a cap of 64 the ring has 128 places, and when it
  // fills up at most 63 older one-shots are live, which frees at least 65.
  m_ring.resize(2 * cap);
  m_scratch.reserve(2 * cap);
}

AudioService::~AudioService() {
  while (!m_active.empty()) EndVoice(m_active.back(), "engine stopped");
}

// --- plays and stops -----------------------------------------------------------------------------

std::uint32_t AudioService::NewVoice(AudioSource& source, std::shared_ptr<const SoundClip> clip,
                                     bool oneShot, float volumeScale, int mixerVoice) {
  std::uint32_t slot = 0;
  if (!m_freeSlots.empty()) {
    slot = m_freeSlots.back();
    m_freeSlots.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(m_slots.size());
    // May move all voices in memory, so a Voice reference taken before a call to NewVoice must not
    // be used after it.
    m_slots.emplace_back();
  }
  // Field by field: a voice is reused many times a frame, and zeroing all of it costs more than
  // the play.
  Voice& v = m_slots[slot];
  v.elapsed = 0;
  v.paused = false;
  v.started = false;
  v.owner = Ref<AudioSource>(source);
  v.source = &source;
  v.clip = std::move(clip);
  // Live serials start at 1; EndVoice writes 0, which therefore matches no ring entry.
  v.serial = ++m_serial;
  v.oneShot = oneShot;
  v.volumeScale = volumeScale;
  v.loop = !oneShot && source.loop;
  v.length = v.clip->LengthTicks();
  v.handedOver = mixerVoice >= 0;
  v.activeIndex = static_cast<std::uint32_t>(m_active.size());
  m_active.push_back(slot);
  if (oneShot) {
    ++m_oneShots;
    PushOneShot(slot, v.serial);
  }
  // Without a mixer voice the play is still tracked, so it ends when its clip would have.
  v.backendVoice = mixerVoice >= 0 ? mixerVoice : m_backend->AcquireVoice();
  if (v.backendVoice < 0) {
    const double now = m_engine.GetTime().UnscaledClock();
    if (now - m_lastMixerWarning >= 1.0) {
      m_lastMixerWarning = now;
      const EngineLog::WriterScope writer(m_engine.Log(), &source);
      m_engine.Log().Warning(
          "the {} mixer has no voice left: \"{}\" on \"{}\" is not heard (stop some sources)",
          m_backend->Name(), v.clip->Name(), source.GetObject().Path());
    }
  }
  LogVoice("start", v, {});
  return slot;  // the mixer starts it at the hand-over (OnRender)
}

void AudioService::PushOneShot(std::uint32_t slot, std::uint64_t serial) {
  if (m_ringSize == m_ring.size()) {
    // Full of entries of one-shots that have ended meanwhile: keep the live ones, in order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_ringSize; ++i) {
      const auto e = m_ring[(m_ringHead + i) % m_ring.size()];
      if (m_slots[e.first].serial == e.second) m_scratch.push_back(e);
    }
    // Copied by way of m_scratch because the entries may wrap around the end of the ring:
    // compacting in place could overwrite some not yet read.
    for (const auto& e : m_scratch) m_ring[kept++] = e;
    m_scratch.clear();
    m_ringHead = 0;
    m_ringSize = kept;
  }
  m_ring[(m_ringHead + m_ringSize) % m_ring.size()] = {slot, serial};
  ++m_ringSize;
}

AudioService::SourceSettings AudioService::SettingsOf(const AudioSource& s) {
  // The values are matched by position, so this order must follow the fields of SourceSettings;
  // two swapped floats would still compile.
  return {s.volume, s.pitch, s.spatialBlend, s.minDistance, s.maxDistance, s.mute, s.loop};
}

// Records the settings and pose the mixer starts with, so that Follow can send only later
// differences. A reused slot holds the previous voice's values until this has run.
void AudioService::StartVoice(Voice& v, const AudioSource& source) {
  v.started = true;
  v.settings = SettingsOf(source);
  v.sent = ParamsFor(v, source);
  v.poseStamp = source.GetObject().PoseStamp();
  if (v.backendVoice >= 0) m_backend->Start(v.backendVoice, v.clip, v.sent);
}

// Returns the mixer voice when it is kept, else -1. The log line comes first because it needs the
// clip and the owner, which are let go further down.
int AudioService::EndVoice(std::uint32_t slot, std::string_view reason, bool keepMixerVoice) {
  Voice& v = m_slots[slot];
  LogVoice("stop", v, reason);
  int kept = -1;
  if (v.backendVoice >= 0) {
    if (keepMixerVoice)
      kept = v.backendVoice;  // it may still sound: whoever takes it restarts it
    else
      m_backend->ReleaseVoice(v.backendVoice);
  }
  v.serial = 0;  // its one-shot ring entry, if any, is stale from now on
  // A source's m_voice is cleared only if it still names this slot; ending a one-shot leaves it
  // alone.
  if (v.oneShot) {
    --m_oneShots;
  } else if (AudioSource* s = v.owner.TryGet(); s != nullptr && s->m_voice == slot + 1) {
    s->m_voice = 0;
  }
  // Swap-remove from the active list.
  const std::uint32_t last = m_active.back();
  // The last entry fills the gap: with active slots 4, 7, 2, ending 7 moves 2 to index 1 and sets
  // its activeIndex to 1. When the voice is itself the last one, this changes nothing.
  m_active[v.activeIndex] = last;
  m_slots[last].activeIndex = v.activeIndex;
  m_active.pop_back();
  v.clip.reset();
  v.owner.Reset();
  m_freeSlots.push_back(slot);
  return kept;
}

bool AudioService::RefuseInactive(const AudioSource& source, const SoundClip& clip) {
  if (source.IsLive()) return false;
  const EngineLog::WriterScope writer(m_engine.Log(), &source);
  m_engine.Log().Warning(
      "AudioSource on \"{}\" is not active (its object is inactive or it is disabled): \"{}\" is "
      "not played",
      source.GetObject().Path(), clip.Name());
  return true;
}

void AudioService::Play(AudioSource& source) {
  if (!source.clip)
    ThrowEngineError(fmt::format("AudioSource on \"{}\" has no clip to play (set its clip)",
                                 source.GetObject().Path()));
  if (RefuseInactive(source, *source.clip)) return;
  int mixerVoice = -1;
  // The old voice ends before the new one is made, and its mixer voice is passed on, so a restart
  // takes no second one from the pool.
  if (source.m_voice != 0) mixerVoice = EndVoice(source.m_voice - 1, "restarted", true);
  source.m_voice = NewVoice(source, source.clip.Shared(), false, 1.0f, mixerVoice) + 1;
}

void AudioService::PlayOneShot(AudioSource& source, const std::shared_ptr<const SoundClip>& clip,
                               float volumeScale) {
  if (!clip) ThrowEngineError("play once: no sound clip given (the clip field is not set)");
  if (RefuseInactive(source, *clip)) return;
  // Cutting comes before adding, so the count goes from the cap to one below and back, never above
  // it.
  const int mixerVoice = m_oneShots >= m_options.maxOneShots ? CutOldestOneShot() : -1;
  NewVoice(source, clip, true, volumeScale, mixerVoice);
}

int AudioService::CutOldestOneShot() {
  // The ring holds one-shots in start order; entries of those that ended are skipped.
  std::uint32_t oldest = 0;
  bool found = false;
  // Stale entries are dropped on the way: if the head (slot 3, serial 10) has ended and the next
  // (slot 5, serial 11) is live, both leave the ring and slot 5 is cut.
  while (m_ringSize > 0 && !found) {
    const auto e = m_ring[m_ringHead];
    m_ringHead = (m_ringHead + 1) % m_ring.size();
    --m_ringSize;
    found = m_slots[e.first].serial == e.second;
    oldest = e.first;
  }
  if (!found) return -1;  // cannot happen while one-shots are counted: nothing to cut
  const int mixerVoice = EndVoice(oldest, "cut: one-shot limit reached", true);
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
  return mixerVoice;
}

void AudioService::Stop(AudioSource& source, std::string_view reason) {
  const Ref<AudioSource> ref(source);
  // Ends the source's own clip and its one-shots. Going backwards skips none, because the entry
  // EndVoice moves into place i comes from the end, which has already been looked at.
  for (std::size_t i = m_active.size(); i-- > 0;) {
    if (i >= m_active.size()) continue;
    const std::uint32_t slot = m_active[i];
    if (m_slots[slot].owner == ref) EndVoice(slot, reason);
  }
  source.m_voice = 0;
}

bool AudioService::IsPlaying(const AudioSource& source) const {
  // Tells of the source's own clip only, not its one-shots. It is true from Play on, even before
  // the hand-over and while paused.
  return source.m_voice != 0;
}

double AudioService::PlaybackTime(const AudioSource& source) const {
  if (source.m_voice == 0) return -1.0;
  // Can lie a little past the clip's length: a clip that runs out in one frame is ended or wrapped
  // in the next.
  return ToSeconds(m_slots[source.m_voice - 1].elapsed);
}

AudioService::SourceState AudioService::StateOf(const AudioSource& source) const {
  SourceState state;
  if (source.m_voice != 0) {
    const Voice& own = m_slots[source.m_voice - 1];
    state.clip = own.clip.get();
    state.time = ToSeconds(own.elapsed);
    state.paused = own.paused;
  }
  for (std::uint32_t slot : m_active) {
    const Voice& v = m_slots[slot];
    if (v.oneShot && v.source == &source) ++state.oneShots;
  }
  return state;
}

void AudioService::OnSceneUnloading() {
  while (!m_active.empty()) EndVoice(m_active.back(), "scene unloaded");
  m_listeners.clear();
  m_heard.Reset();
  m_listenerDirty = true;
  // Comes after the loop because Trim expects that every voice is stopped.
  m_backend->Trim();
}

// --- listener ---------------------------------------------------------------------------------

void AudioService::AddListener(AudioListener& listener) {
  m_listeners.emplace_back(listener);
  // The choice is left to the next UpdateListener, so several changes in one frame cost one
  // search.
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
    // The lowest scene order wins, whatever order the listeners were added in.
    for (const auto& l : m_listeners)
      if (first == nullptr || l->GetObject().Order() < first->GetObject().Order()) first = &*l;
    const Ref<AudioListener> heard(first);
    const EngineLog::WriterScope writer(m_engine.Log(), first);
    // Warns only when the heard listener changes, so adding one that is not chosen does not repeat
    // the message.
    if (m_listeners.size() > 1 && !(heard == m_heard))
      m_engine.Log().Warning("{} AudioListeners are active; only the one on \"{}\" is heard",
                             m_listeners.size(), first->GetObject().Path());
    // Otherwise a new listener whose stamp equals the previous one's would be taken as not having
    // moved, and its pose would not be sent.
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
  // Volume is cut at 1 but the scale has no upper limit: volume 0.5 with scale 3 gives 1.5. With
  // 0.0f as the first argument, std::max also turns a NaN scale into 0.
  const float base = s.mute ? 0.0f : Clamp01(s.volume) * std::max(0.0f, v.volumeScale);
  p.pitch = ClampPitch(s.pitch);
  p.loop = v.loop;
  // At least 1e-3, as it ends up in a divisor below; the maximum is never less than the minimum,
  // which std::clamp requires.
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
  // With blend 0.5, minimum distance 1 and a source 4 away, the gain is base * (0.5 + 0.5 * 0.25),
  // or 0.625 of base.
  p.gain = base * (1.0f - blend + blend * (p.minDistance / clamped));
  const Vec3 toward = distance > 1e-6f ? local / distance : kForward;
  const Vec3 dir = kForward * (1.0f - blend) + toward * blend;
  // The two directions can cancel out: a source straight behind at blend 0.5 gives a zero vector,
  // which cannot be normalized, so straight ahead is used.
  p.position = glm::length(dir) > 1e-6f ? glm::normalize(dir) : kForward;
  return p;
}

// Sends what changed since the last frame: the settings when a field of the source changed, the
// place when its object (or, for a partly 3-D voice, the listener) moved.
void AudioService::Follow(Voice& v, const AudioSource& s) {
  const SourceSettings now = SettingsOf(s);
  const SceneObject& o = s.GetObject();
  if (!(now == v.settings)) {
    // These parameters include the position, so the pose stamp is updated too and the move is not
    // sent a second time.
    const VoiceParams p = ParamsFor(v, s);
    m_backend->SetParams(v.backendVoice, p);
    v.sent = p;
    v.settings = now;
    v.poseStamp = o.PoseStamp();
    return;
  }
  if (!(now.blend > 0.0f)) return;  // flat: nowhere to follow
  const std::uint64_t stamp = o.PoseStamp();
  if (now.blend >= 1.0f) {  // full 3-D: the world position, batched
    if (stamp == v.poseStamp) return;
    v.poseStamp = stamp;
    m_moveVoices.push_back(v.backendVoice);
    m_movePositions.push_back(o.Position());
    return;
  }
  // Gain and direction depend on both ends, so a move of the source or of the listener means
  // computing them again.
  if (stamp == v.poseStamp && !m_listenerMoved) return;
  v.poseStamp = stamp;
  const VoiceParams p = ParamsFor(v, s);
  m_backend->SetParams(v.backendVoice, p);
  v.sent = p;
}

void AudioService::OnRender() {
  // The frame's length from the unscaled clock, in ticks: exact, so long runs do not drift.
  const Ticks clock = m_engine.GetTime().UnscaledClockTicks();
  // Never negative, even if the clock has gone back since the last mix.
  const Ticks dt = std::max<Ticks>(0, clock - m_mixClock);
  m_mixClock = clock;
  // Must run before the voices, which use this frame's listener pose and m_listenerMoved.
  UpdateListener();
  const bool frozen = m_engine.GetTime().TimeScale() == 0.0f;
  // The index advances only where a voice stays. After EndVoice another voice stands at i and is
  // handled next.
  for (std::size_t i = 0; i < m_active.size();) {
    const std::uint32_t slot = m_active[i];
    Voice& v = m_slots[slot];
    AudioSource* s = v.source;
    assert(v.owner.TryGet() == s);
    const bool pause = frozen && !s->ignorePause;
    if (!v.started) {
      v.paused = pause;
      if (pause) {
        // Releasing stops the old sound at once, while the new play waits on a fresh voice.
        // Clearing handedOver below keeps this from happening again on each paused frame.
        if (v.handedOver && v.backendVoice >= 0) {  // it still sounds what it played before
          m_backend->ReleaseVoice(v.backendVoice);
          v.backendVoice = m_backend->AcquireVoice();
        }
        v.handedOver = false;
        ++i;
        continue;
      }
      StartVoice(v, *s);
    } else if (pause != v.paused) {
      v.paused = pause;
      if (v.backendVoice >= 0) m_backend->SetPaused(v.backendVoice, pause);
    }
    if (v.paused) {
      ++i;
      continue;
    }
    // Must precede both the end check and Follow: switching loop off lets the clip run out, and
    // ParamsFor sends v.loop to the mixer.
    if (!v.oneShot) v.loop = s->loop;
    if (v.elapsed >= v.length) {  // sums of ticks are exact: no allowance for round-off
      if (!v.loop) {
        EndVoice(slot, "ended");
        continue;
      }
      // Keeps the overshoot so that loops stay in time: at length 100, elapsed 120 goes on from
      // 20. A clip of length 0 would otherwise divide by zero.
      v.elapsed = v.length > 0 ? v.elapsed % v.length : 0;
    }
    if (v.backendVoice >= 0) Follow(v, *s);
    // At pitch 1 the frame's ticks exactly; other pitches to the nearest tick.
    const float pitch = ClampPitch(v.settings.pitch);
    // A voice started in this frame counts the full dt as well, since Advance is given the same dt
    // after the start.
    v.elapsed += pitch == 1.0f ? dt : std::llround(static_cast<double>(dt) * pitch);
    ++i;
  }
  // Sent before Advance, so that the sound rendered for this frame has the new positions. Clearing
  // keeps the vectors' capacity for the next frame.
  if (!m_moveVoices.empty()) {
    m_backend->SetPositions(m_moveVoices.data(), m_movePositions.data(), m_moveVoices.size());
    m_moveVoices.clear();
    m_movePositions.clear();
  }
  m_backend->Advance(dt);
}

void AudioService::LogVoice(std::string_view what, const Voice& v, std::string_view reason) const {
  // Tested first, so that no path string is built when logging is off.
  if (!m_options.logPlays) return;
  const AudioSource* s = v.owner.TryGet();
  const std::string where = s != nullptr ? s->GetObject().Path() : std::string("(gone)");
  const std::string_view kind = v.oneShot ? "one-shot" : v.loop ? "own clip, loop" : "own clip";
  const EngineLog::WriterScope writer(m_engine.Log(), s);
  if (reason.empty())
    m_engine.Log().Info("sound {} \"{}\" on \"{}\" ({})", what, v.clip->Name(), where, kind);
  else
    m_engine.Log().Info("sound {} \"{}\" on \"{}\" ({}): {}", what, v.clip->Name(), where, kind,
                        reason);
}

}  // namespace eva
