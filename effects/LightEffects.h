#pragma once
// Light effects: LightFlicker makes the light on its object flicker on smooth noise; Lighting is
// a small scripted light show (a fade or a pulse, with a blackout at the start, a reversal, a
// hold and the end of pulsing at set times). docs/effects.md has the rules.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Ref.h"
#include "host/render/Camera.h"

namespace eva {

class Registry;

// Intensity = minIntensity + (maxIntensity - minIntensity) * PerlinNoise(random, game clock),
// the noise clamped to 0..1; `random` (0 to 65535, drawn at start-up from the engine's seeded
// generator) keeps lights apart, so each flickers on its own. One noise unit per second.
class LightFlicker : public Component {
 public:
  static constexpr std::string_view kTypeName = "LightFlicker";
  static constexpr float kMaxOffset = 65535.0f;

  float minIntensity = 0.25f;
  float maxIntensity = 0.5f;
  float random = 0.0f;  // hidden: this light's offset into the noise

  void OnStart() override;
  void OnFrame() override;
  // The intensity at game clock `clock`.
  float IntensityAt(double clock) const;

  static void Register(Registry& r);

 private:
  Ref<Light> m_light;
};

class Lighting : public Component {
 public:
  static constexpr std::string_view kTypeName = "Lighting";

  float lighting = 1.0f;  // rate of change per second; its sign sets the direction
  Ref<Light> lightPower;  // the light driven; unset: the light on the own object
  bool flashFlg = false;
  float flashTimer = 0.3f;
  bool lightKeepFlg = false;  // hidden: the fade is held
  float revOnTime = 0.0f;
  float keepOnTime = 0.0f;
  float keepTime = 0.0f;
  bool flashingFlg = false;
  float minLight = 0.0f;
  float maxLight = 1.0f;
  bool lightOffFlg = false;  // hidden: pulsing downwards
  float flashingOff = 0.0f;
  float flashingOffPower = 0.0f;
  float flashingOffIntensity = 1.0f;

  void OnStart() override;
  void OnFrame() override;
  void OnDisable() override;

  // True while the start-up blackout has the light switched off.
  bool InBlackout() const { return m_blackout; }

  static void Register(Registry& r);

 private:
  Routine flash();
  Routine setRev();
  Routine keepOn();
  Routine setFlashingOff();
  bool m_blackout = false;
};

}  // namespace eva
