#pragma once
// FootStep: footstep sounds while the character capsule on its object walks on the ground.
//
// Each frame in which the capsule is grounded and moves faster than 0.5 units per second, a ray
// goes 10 units straight down from the object; on a hit, once the game clock has passed
// NextPlay, a step sounds: NextPlay moves on by the pause drawn at the previous step, a new pause
// of 0.25 to 0.5 s is drawn for the next one, and a random clip of the set for the ground's tag
// ("metal", "madera", "concreto", anything else) is set on the object's AudioSource and played
// from its start. delayTime starts at 0, so the first two steps sound in consecutive frames.
// Random numbers come from the engine's seeded generator: a run with the same seed repeats.
//
// Failures: no capsule on the object: one warning at start-up, no step ever sounds. An empty set:
// that step is silent (its interval still advances). No AudioSource: each step that would sound
// ends the frame hook with an error line.

#include <string_view>
#include <vector>

#include "host/assets/Asset.h"
#include "host/audio/SoundClip.h"
#include "host/core/Component.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class CharacterController;

class FootStep : public Component {
 public:
  static constexpr std::string_view kTypeName = "FootStep";
  static constexpr float kMinSpeed = 0.5f;    // units per second; at or below it, silent
  static constexpr float kRayLength = 10.0f;  // how far below the object the ground may be
  static constexpr float kMinPause = 0.25f;   // seconds between steps, both ends included
  static constexpr float kMaxPause = 0.5f;

  std::vector<AssetRef<SoundClip>> SonidoMetal;
  std::vector<AssetRef<SoundClip>> SonidoMadera;
  std::vector<AssetRef<SoundClip>> SonidoConcreto;
  std::vector<AssetRef<SoundClip>> SonidoTerreno;
  Ref<CharacterController> controller;  // hidden: the capsule on the own object
  float delayTime = 0.0f;               // hidden: the pause the next step will add
  float NextPlay = 0.0f;                // hidden: game-clock time after which a step may sound

  void OnStart() override;
  void OnFrame() override;
  void PlayFootStepSound();

  static void Register(Registry& r);

 private:
  const std::vector<AssetRef<SoundClip>>& SetFor(std::string_view groundTag) const;
};

}  // namespace eva
