#pragma once
// The named-clip animation component: a set of clips, each a keyed transform animation of its
// own object (the keys and their interpolation are the Animator's), played by name.
//
// Play(name) starts a clip from its beginning and stops (and rewinds) the other clips of its
// layer; a clip that is already playing goes on. Stop() stops every clip and rewinds it to its
// beginning (the object keeps the pose it has). Time advances in the frame hook by the scaled
// frame time, then the playing clips write their poses, lower layers first, so a higher layer
// wins on a channel both animate. At its end a clip does what its wrap mode says:
//   Once          writes its last pose and stops (rewound)
//   Loop          starts again from its beginning
//   PingPong      runs backwards to its beginning, then forwards again
//   ClampForever  holds its last pose and goes on playing
// An unknown clip name writes one warning line (once per name) and plays nothing. With
// `playAutomatically`, the clip named `clip` starts at start-up.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/motion/Animator.h"

namespace eva {

class Registry;

enum class WrapMode { Once, Loop, PingPong, ClampForever };

template <>
struct EnumTraits<WrapMode> {
  static constexpr std::string_view kName = "WrapMode";
  static constexpr std::array kMembers{
      std::pair{WrapMode::Once, std::string_view("Once")},
      std::pair{WrapMode::Loop, std::string_view("Loop")},
      std::pair{WrapMode::PingPong, std::string_view("PingPong")},
      std::pair{WrapMode::ClampForever, std::string_view("ClampForever")}};
};

struct AnimationClip {
  std::string name;
  WrapMode wrapMode = WrapMode::Once;
  int layer = 0;
  std::vector<TransformKey> keys;
  float Duration() const { return keys.empty() ? 0.0f : keys.back().time; }
  friend bool operator==(const AnimationClip&, const AnimationClip&) = default;
};

// A list of clips, each {"name": "Walk", "wrapMode": "Loop", "layer": 0, "keys": [...]}; clip
// names are unique within a component.
const FieldType& FieldTypeOf(FieldTag<std::vector<AnimationClip>>);

class Animation : public Component {
 public:
  static constexpr std::string_view kTypeName = "Animation";
  static void Register(Registry& registry);

  std::vector<AnimationClip> clips;
  std::string clip;  // the clip played at start-up with playAutomatically
  bool playAutomatically = true;

  // False (with a warning) when there is no clip of that name.
  bool Play(std::string_view name);
  void Stop();
  bool IsPlaying(std::string_view name) const;
  bool IsPlaying() const;
  // Seconds into a clip (0 when stopped), -1 when there is no such clip.
  double ClipTime(std::string_view name) const;

  void OnStart() override;
  void OnFrame() override;

 private:
  struct State {
    double time = 0.0;
    bool playing = false;
  };
  int Find(std::string_view name) const;
  std::vector<State> m_states;  // per clip, grown to match `clips`
  std::set<std::string, std::less<>> m_warned;
};

}  // namespace eva
