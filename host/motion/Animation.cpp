/*
 * Decodes lists of named transform clips from scene data and plays them on the component's object.
 * The codec at the top turns JSON into AnimationClip values and back; the component keeps a State
 * per clip, at the same index in m_states as in clips. Play marks a clip as playing and clears the
 * others of its layer, and OnFrame then advances and samples the marked clips layer by layer. Play
 * is what first sizes m_states, so lookups by index check its size.
 */
#include "host/motion/Animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/core/Excerpt.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"

namespace eva {

// --- scene data
// -----------------------------------------------------------------------------------

namespace {

template <class M>
std::optional<std::string> DecodeAs(const Json& j, M& out, RefResolver& r) {
  return FieldTypeOf(FieldTag<M>{}).Decode(j, &out, r);
}

Json ClipSchema() {
  return {{"type", "object"},
          {"required", {"name"}},
          {"additionalProperties", false},
          {"properties",
           {{"name", {{"type", "string"}, {"minLength", 1}}},
            {"wrapMode", FieldTypeOf(FieldTag<WrapMode>{}).Schema()},
            {"layer", {{"type", "integer"}}},
            {"keys", FieldTypeOf(FieldTag<std::vector<TransformKey>>{}).Schema()}}}};
}

// Fills a local clip and moves it to out at the end, so a failed decode leaves out as it was.
// Errors from a member's value come back prefixed with the member's name, and ClipListCodec adds
// the clip's index.
std::optional<std::string> DecodeClip(const Json& j, AnimationClip& out, RefResolver& r) {
  if (!j.is_object())
    return fmt::format(
        "expected a clip {{\"name\": ..., \"wrapMode\": ..., \"layer\": ..., \"keys\": [...]}}, "
        "got {}",
        JsonTypeName(j));
  AnimationClip clip;
  for (const auto& [name, value] : j.items()) {
    std::optional<std::string> e;
    if (name == "name") {
      e = DecodeAs(value, clip.name, r);
      if (!e && clip.name.empty()) e = "a clip's name must not be empty";
    } else if (name == "wrapMode") {
      e = DecodeAs(value, clip.wrapMode, r);
    } else if (name == "layer") {
      e = DecodeAs(value, clip.layer, r);
    } else if (name == "keys") {
      e = DecodeAs(value, clip.keys, r);
    } else {
      return fmt::format("unknown member \"{}\" (a clip has name, wrapMode, layer and keys)",
                         Excerpt(name));
    }
    if (e) return fmt::format("{}: {}", name, *e);
  }
  if (clip.name.empty()) return "a clip needs a \"name\"";
  out = std::move(clip);
  return std::nullopt;
}

Json EncodeClip(const AnimationClip& clip) {
  return {{"name", clip.name},
          {"wrapMode", EncodeValue(clip.wrapMode)},
          {"layer", clip.layer},
          {"keys", EncodeValue(clip.keys)}};
}

struct ClipListCodec {
  static std::string TypeName() { return "list<animationClip>"; }
  static Json Schema() { return {{"type", "array"}, {"items", ClipSchema()}}; }
  static std::optional<std::string> Decode(const Json& j, std::vector<AnimationClip>& out,
                                           RefResolver& r) {
    if (!j.is_array()) return fmt::format("expected a list of clips, got {}", JsonTypeName(j));
    std::vector<AnimationClip> clips(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (auto e = DecodeClip(j[i], clips[i], r)) return fmt::format("clip {}: {}", i, *e);
      // Names must be unique because Find returns the first match, which would leave a later clip
      // of the same name out of reach.
      for (std::size_t k = 0; k < i; ++k)
        if (clips[k].name == clips[i].name)
          return fmt::format("clip {}: the name \"{}\" is taken by clip {}", i,
                             Excerpt(clips[i].name), k);
    }
    out = std::move(clips);
    return std::nullopt;
  }
  static Json Encode(const std::vector<AnimationClip>& clips) {
    Json a = Json::array();
    for (const AnimationClip& c : clips) a.push_back(EncodeClip(c));
    return a;
  }
};

}  // namespace

const FieldType& FieldTypeOf(FieldTag<std::vector<AnimationClip>>) {
  static const CodecFieldType<std::vector<AnimationClip>, ClipListCodec> type;
  return type;
}

// --- the component
// --------------------------------------------------------------------------------

void Animation::Register(Registry& registry) {
  registry.Add<Animation>("Animation", "Plays named transform clips of its object")
      .Field("clips", &Animation::clips)
      .Field("clip", &Animation::clip)
      .Field("playAutomatically", &Animation::playAutomatically)
      .Operation("Stop", &Animation::Stop)
      // The clips playing, with their times.
      .Snapshot([](const Animation& a, OrderedJson& entry) {
        OrderedJson playing = OrderedJson::object();
        for (std::size_t i = 0; i < a.m_states.size() && i < a.clips.size(); ++i)
          if (a.m_states[i].playing) playing[a.clips[i].name] = a.m_states[i].time;
        entry["state"] = {{"playing", std::move(playing)}};
      });
}

int Animation::Find(std::string_view name) const {
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].name == name) return static_cast<int>(i);
  return -1;
}

// Starts a clip without resetting its time, so calling this again while it plays does not restart
// it. Clips on other layers play on; an unknown name changes no state and returns false.
bool Animation::Play(std::string_view name) {
  const int index = Find(name);
  if (index < 0) {
    // insert reports whether the name is new, so repeated requests for the same missing clip log
    // one warning.
    if (m_warned.insert(std::string(name)).second) {
      std::string names;
      for (const AnimationClip& c : clips) names += (names.empty() ? "" : ", ") + c.name;
      Log().Warning("Animation on \"{}\": no clip \"{}\" (clips: {}); nothing plays",
                    GetObject().Path(), name, names.empty() ? "none" : names);
    }
    return false;
  }
  m_states.resize(clips.size());
  const int layer = clips[static_cast<std::size_t>(index)].layer;
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (static_cast<int>(i) != index && clips[i].layer == layer) m_states[i] = State{};
  m_states[static_cast<std::size_t>(index)].playing = true;
  return true;
}

void Animation::Stop() {
  for (State& s : m_states) s = State{};
}

bool Animation::IsPlaying(std::string_view name) const {
  const int i = Find(name);
  return i >= 0 && static_cast<std::size_t>(i) < m_states.size() &&
         m_states[static_cast<std::size_t>(i)].playing;
}

bool Animation::IsPlaying() const {
  return std::any_of(m_states.begin(), m_states.end(), [](const State& s) { return s.playing; });
}

// Returns -1 for an unknown clip, and 0 for a known one that has no state yet.
double Animation::ClipTime(std::string_view name) const {
  const int i = Find(name);
  if (i < 0) return -1.0;
  return static_cast<std::size_t>(i) < m_states.size() ? m_states[static_cast<std::size_t>(i)].time
                                                       : 0.0;
}

void Animation::OnStart() {
  if (playAutomatically && !clip.empty()) Play(clip);
}

void Animation::OnFrame() {
  const float dt = GetTime().FrameTime();
  if (dt == 0.0f || m_states.empty()) return;
  m_states.resize(clips.size());
  // Layers in increasing order; clips of a layer in listed order.
  int layer = std::numeric_limits<int>::min();
  // Each pass finds the lowest layer, at or above layer, that has a playing clip, then samples
  // that layer. With playing clips on layers 5, 0 and 2 the passes handle 0, 2 and 5, so higher
  // layers are sampled last.
  for (;;) {
    int next = std::numeric_limits<int>::max();
    bool any = false;
    for (std::size_t i = 0; i < clips.size(); ++i)
      if (m_states[i].playing && clips[i].layer >= layer) {
        next = std::min(next, clips[i].layer);
        any = true;
      }
    if (!any) break;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      State& s = m_states[i];
      const AnimationClip& c = clips[i];
      if (!s.playing || c.layer != next) continue;
      const double d = c.Duration();
      s.time += dt;
      double t = s.time;
      switch (c.wrapMode) {
        case WrapMode::Once:
          if (t >= d) {
            // Samples the exact end first, since a frame seldom lands on it, so the clip finishes
            // on its final pose. The continue then skips the sampling below, which would use a
            // time past the end.
            SampleTransformKeys(c.keys, d, GetObject());
            s = State{};
            continue;
          }
          break;
        case WrapMode::Loop:
          // fmod by zero gives NaN, hence the test on d. With a duration of 2, a time of 4.5
          // becomes 0.5.
          if (d > 0.0) s.time = t = std::fmod(t, d);
          break;
        case WrapMode::PingPong:
          if (d > 0.0) {
            // The stored time runs over a there-and-back cycle of 2 * d, and t folds it: with d =
            // 2, a time of 3 gives 2 - |3 - 2| = 1, on the way back.
            s.time = std::fmod(t, 2.0 * d);
            t = d - std::fabs(s.time - d);
          }
          break;
        case WrapMode::ClampForever:
          t = std::min(t, d);
          // The clip holds its end and still counts as playing until Stop, or Play of another clip
          // on its layer, clears it.
          s.time = t;
          break;
      }
      SampleTransformKeys(c.keys, t, GetObject());
    }
    // next + 1 would overflow on the largest int, and no layer can lie above it.
    if (next == std::numeric_limits<int>::max()) break;
    layer = next + 1;
  }
}

}  // namespace eva
