#pragma once
// Sound triggers: on trigger-enter of a collider whose object carries the kind's tag (or any
// collider), play a sound on the audio source of the volume's own object — `Sound` once, mixed
// over what the source plays, or the source's own clip looping from its start. Every entry acts
// on its own: two entries in one step play twice, overlapping; a second entry restarts the loop.
// The loop is never stopped here: it runs until its object goes inactive or the scene is left.
// `Destroy` (the companion) destroys an entering object tagged "ruido" at the end of the frame,
// never its own object.
//
// Failures (with the tag matching): no AudioSource on the volume's object, `Sound` not set, or
// for the loop no clip on the source: the event ends with one error line and nothing changes.

#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "host/assets/AssetField.h"
#include "host/audio/AudioSource.h"
#include "host/core/Component.h"
#include "host/core/Errors.h"
#include "host/core/KindTraits.h"
#include "host/core/Registry.h"
#include "host/physics/Collider.h"

namespace eva {

enum class SoundAction : std::uint8_t { PlayOnce, LoopOwnClip };

template <FixedText Name, TagFilter Tag, SoundAction Action>
struct SoundKind {
  static constexpr FixedText kName = Name;
  static constexpr TagFilter kTag = Tag;
  static constexpr SoundAction kAction = Action;
};

template <class K>
class SoundTrigger : public Component {
 public:
  AssetRef<SoundClip> Sound;  // played once per entry; the loop kind plays the source's own clip

  void OnTriggerEnter(Collider& other) override {
    if (!K::kTag.Matches(other.GetObject())) return;
    AudioSource& source = RequireComponent<AudioSource>();
    if constexpr (K::kAction == SoundAction::PlayOnce) {
      if (!Sound) ThrowEngineError("Sound is not set: there is no clip to play");
      source.PlayOneShot(Sound);
    } else {
      if (!source.clip) ThrowEngineError("its AudioSource has no clip to loop");
      source.SetLoop(true);
      source.Play();
    }
  }
};

template <class K>
void AddSoundTrigger(Registry& registry) {
  using C = SoundTrigger<K>;
  const std::string_view what = K::kAction == SoundAction::PlayOnce
                                    ? "plays Sound once on its AudioSource"
                                    : "loops its AudioSource's own clip from the start";
  registry
      .Add<C>(K::kName.View(),
              fmt::format("When a collider with {} enters, {}", K::kTag.Describe(), what))
      .Field("Sound", &C::Sound);
}

class Destroy : public Component {
 public:
  static constexpr std::string_view kTypeName = "Destroy";
  static constexpr std::string_view kTag = "ruido";
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace eva
