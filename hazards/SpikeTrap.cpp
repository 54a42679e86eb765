/*
 * Runs a two-state cycle without a frame hook: each half switches the spike, then schedules the
 * other half by name through Invoke. OnStart only picks which half goes first.
 */
#include "hazards/SpikeTrap.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/SceneObject.h"

namespace eva {

void SpikeTrap::Register(Registry& registry) {
  registry.Add<SpikeTrap>("SpikeTrap", "Switches its spike on and off in an endless cycle")
      .Field("spike", &SpikeTrap::spike)
      .Field("playerTag", &SpikeTrap::playerTag)
      .Field("activeDuration", &SpikeTrap::activeDuration)
      .Field("inactiveDuration", &SpikeTrap::inactiveDuration)
      .Field("startActive", &SpikeTrap::startActive)
      .Field("randomize", &SpikeTrap::randomize)
      .Field("isActive", &SpikeTrap::isActive, FieldAccess::Hidden)
      .Operation("SetActive", &SpikeTrap::SetActive)
      .Operation("SetInactive", &SpikeTrap::SetInactive);
}

void SpikeTrap::OnStart() {
  if (startActive) {
    SetActive();
  } else {
    SetInactive();
  }
}

// For a duration of 2 s the random draw lies between 0.5 s and 2.5 s.
double SpikeTrap::Period(float duration) {
  if (!randomize) return duration;
  return GetEngine().GetRandom().Range(0.25f * duration, 1.25f * duration);
}

void SpikeTrap::SetActive() {
  // Set before the spike is dereferenced, so isActive already reads true if a missing spike ends
  // the call here.
  isActive = true;
  spike->SetActive(true);
  Invoke("SetInactive", Period(activeDuration));
}

void SpikeTrap::SetInactive() {
  isActive = false;
  spike->SetActive(false);
  Invoke("SetActive", Period(inactiveDuration));
}

}  // namespace eva
