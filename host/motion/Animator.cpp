/*
 * Turns key lists in scene data into TransformKey vectors and back, and plays them on a scene
 * object. Loading goes through the list codec, which decodes key by key and stops at the first
 * error, passing its text up with the key's index in front. At run time OnFrame advances the play
 * time and hands it to the sampler, which works out each channel separately from the same list.
 * The sampler does not sort or check the keys, so it depends on the time order that decoding
 * enforces.
 */
#include "host/motion/Animator.h"

#include <cmath>

#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/core/Time.h"

namespace eva {

// --- scene data
// -----------------------------------------------------------------------------------

namespace {

// Writes `out` only once all three numbers have decoded and are finite, so a channel that holds a
// value is always complete.
std::optional<std::string> DecodeChannel(const Json& j, std::string_view name,
                                         std::optional<Vec3>& out) {
  Vec3 v{0.0f};
  if (auto e = DecodeFloats(j, &v.x, 3, 3, "[x, y, z]")) return fmt::format("{}: {}", name, *e);
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    return fmt::format("{}: a transform value must be a finite number", name);
  out = v;
  return std::nullopt;
}

struct KeyCodec {
  static Json Schema();
  static std::optional<std::string> Decode(const Json& j, TransformKey& out);
  static Json Encode(const TransformKey& key);
};

// The list is one codec so that it can check the time order.
struct KeyListCodec {
  static std::string TypeName() { return "list<transformKey>"; }
  static Json Schema() { return {{"type", "array"}, {"items", KeyCodec::Schema()}}; }
  static std::optional<std::string> Decode(const Json& j, std::vector<TransformKey>& out,
                                           RefResolver& r);
  static Json Encode(const std::vector<TransformKey>& keys);
};

Json KeyCodec::Schema() {
  // The schema cannot express that a key needs at least one channel, or that times must not
  // decrease; the Decode functions enforce both.
  const Json finite3 = {
      {"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3}};
  return {{"type", "object"},
          {"required", {"time"}},
          {"additionalProperties", false},
          {"properties",
           {{"time", {{"type", "number"}, {"minimum", 0}}},
            {"position", finite3},
            {"rotation", finite3},
            {"scale", finite3}}}};
}

std::optional<std::string> KeyCodec::Decode(const Json& j, TransformKey& out) {
  if (!j.is_object())
    return fmt::format(
        "expected a key {{\"time\": ..., \"position\"/\"rotation\"/\"scale\": "
        "[x, y, z]}}, got {}",
        JsonTypeName(j));
  TransformKey key;
  bool hasTime = false;
  for (const auto& [name, value] : j.items()) {
    if (name == "time") {
      if (auto e = DecodeFloat(value, key.time)) return fmt::format("time: {}", *e);
      // NaN needs the isfinite test, since it would pass the `< 0` comparison.
      if (!std::isfinite(key.time) || key.time < 0.0f)
        return fmt::format("time: expected a finite number of seconds, 0 or more, got {}",
                           value.dump());
      hasTime = true;
    } else if (name == "position") {
      if (auto e = DecodeChannel(value, name, key.position)) return e;
    } else if (name == "rotation") {
      if (auto e = DecodeChannel(value, name, key.rotation)) return e;
    } else if (name == "scale") {
      if (auto e = DecodeChannel(value, name, key.scale)) return e;
    } else {
      return fmt::format("unknown member \"{}\" (a key has time, position, rotation and scale)",
                         name);
    }
  }
  if (!hasTime) return "a key needs a \"time\"";
  if (!key.position && !key.rotation && !key.scale)
    return "a key needs at least one of \"position\", \"rotation\" and \"scale\"";
  out = key;
  return std::nullopt;
}

// Unset channels are left out rather than written as zeros, because a written value would decode
// as a key for that channel and start animating it.
Json KeyCodec::Encode(const TransformKey& key) {
  Json j = {{"time", EncodeFloat(key.time)}};
  if (key.position) j["position"] = EncodeValue(*key.position);
  if (key.rotation) j["rotation"] = EncodeValue(*key.rotation);
  if (key.scale) j["scale"] = EncodeValue(*key.scale);
  return j;
}

std::optional<std::string> KeyListCodec::Decode(const Json& j, std::vector<TransformKey>& out,
                                                RefResolver&) {
  if (!j.is_array()) return fmt::format("expected a list of keys, got {}", JsonTypeName(j));
  std::vector<TransformKey> keys(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (auto e = KeyCodec::Decode(j[i], keys[i])) return fmt::format("key {}: {}", i, *e);
    // Equal times pass: 0, 1, 1, 2 is accepted, while 0, 1, 0.5 fails at key 2.
    if (i > 0 && keys[i].time < keys[i - 1].time)
      return fmt::format(
          "key {}: time {} comes before the time {} of key {} (keys go in time "
          "order)",
          i, keys[i].time, keys[i - 1].time, i - 1);
  }
  // Replaced only after every key has passed, so a failed decode leaves the caller's list as it
  // was.
  out = std::move(keys);
  return std::nullopt;
}

Json KeyListCodec::Encode(const std::vector<TransformKey>& keys) {
  Json a = Json::array();
  for (const TransformKey& k : keys) a.push_back(KeyCodec::Encode(k));
  return a;
}

}  // namespace

const FieldType& FieldTypeOf(FieldTag<std::vector<TransformKey>>) {
  static const CodecFieldType<std::vector<TransformKey>, KeyListCodec> type;
  return type;
}

// --- the component
// --------------------------------------------------------------------------------

void Animator::Register(Registry& registry) {
  registry.Add<Animator>("Animator", "Plays its keyed transform animation while enabled")
      .Field("keys", &Animator::keys)
      .Field("loop", &Animator::loop)
      .Field("time", &Animator::m_time, FieldAccess::Internal)
      .Field("ended", &Animator::m_ended, FieldAccess::Internal);
}

namespace {

// The value of one channel at time t, from the keys that set it.
std::optional<Vec3> SampleChannel(const std::vector<TransformKey>& keys, double t,
                                  std::optional<Vec3> TransformKey::*channel) {
  // These end up as the nearest keys on either side of t that set this channel. With positions at
  // 0 and 2 and only a rotation at 1, the position at t = 0.5 blends the keys at 0 and 2 with u =
  // 0.25.
  const TransformKey* before = nullptr;
  const TransformKey* after = nullptr;
  for (const TransformKey& k : keys) {
    if (!(k.*channel)) continue;
    // With `<=`, the last of several keys at time t wins, and `after` is strictly later than
    // `before`, so the division below never has a zero divisor.
    if (k.time <= t) {
      before = &k;
    } else {
      after = &k;
      // Stopping at the first later key is right only because the list is in time order.
      break;
    }
  }
  if (before == nullptr && after == nullptr) return std::nullopt;
  if (after == nullptr) return *(before->*channel);
  if (before == nullptr) return *(after->*channel);
  const auto u = static_cast<float>((t - before->time) / (after->time - before->time));
  return glm::mix(*(before->*channel), *(after->*channel), u);
}

}  // namespace

void SampleTransformKeys(const std::vector<TransformKey>& keys, double t, SceneObject& o) {
  if (auto p = SampleChannel(keys, t, &TransformKey::position)) o.SetLocalPosition(*p);
  if (auto r = SampleChannel(keys, t, &TransformKey::rotation)) o.SetLocalEulerAngles(*r);
  if (auto s = SampleChannel(keys, t, &TransformKey::scale)) o.SetLocalScale(*s);
}

void Animator::Sample(double t) {
  SampleTransformKeys(keys, t, GetObject());
}

void Animator::OnFrame() {
  const float dt = GetTime().FrameTime();
  // Returning at a zero frame time also skips the write, so a pose set by other code during a
  // pause stays.
  if (keys.empty() || m_ended || dt == 0.0f) return;
  const double duration = Duration();
  m_time += dt;
  if (m_time >= duration) {
    // The duration test keeps fmod from dividing by zero, which would give NaN; a looping list
    // whose keys are all at time 0 writes its pose once and ends.
    if (loop && duration > 0.0) {
      // The overshoot carries into the next round: with a duration of 2, a time of 2.15 becomes
      // 0.15. A frame longer than several rounds wraps correctly too.
      m_time = std::fmod(m_time, duration);
    } else {
      // Clamping makes the Sample below write the exact last pose in this frame, before m_ended
      // makes later frames return early.
      m_time = duration;
      m_ended = true;
    }
  }
  Sample(m_time);
}

}  // namespace eva
