#pragma once
// SpikeTrap: switches the object of `spike` on and off for ever, by delayed calls of its two
// halves. Start-up runs SetActive (or SetInactive without `startActive`); SetActive activates
// the spike and asks for SetInactive after `activeDuration` seconds of scaled time, SetInactive
// deactivates it and asks for SetActive after `inactiveDuration`. With `randomize` each period
// is drawn anew, uniformly from 0.25 to 1.25 times its duration (both ends included), from the
// engine's seeded generator.
//
// Delayed calls go on while the trap's object is inactive or the component disabled (the
// engine's rule), so a trap whose spike is its own object keeps cycling; they end when the
// trap's object is destroyed. A pause (time scale 0) freezes the cycle.
//
// Failures: `spike` missing (never set, or destroyed since): the half that needs it ends with
// the engine's error line before it asks for the next one, so the cycle stops there.

#include <string>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;

class SpikeTrap final : public Component {
 public:
  static constexpr std::string_view kTypeName = "SpikeTrap";
  static void Register(Registry& registry);

  TransformRef spike;
  std::string playerTag = "Player";  // scene data may set it; the trap does not read it
  float activeDuration = 2.0f;
  float inactiveDuration = 2.0f;
  bool startActive = true;
  bool randomize = false;
  bool isActive = false;  // hidden: true while the spike is out

  bool GetStatus() const { return isActive; }
  void SetActive();
  void SetInactive();

  void OnStart() override;

 private:
  double Period(float duration);
};

}  // namespace eva
