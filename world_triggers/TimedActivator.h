#pragma once
// Timed activators and deactivators: a fixed number of seconds of scaled time after a countdown
// starts, set the active flag of `objectToActivate`. Single-shot kinds start one countdown in
// their start-up hook; per-frame kinds start a new one in every frame hook, so after the first
// delay one finishes in about every frame and the target is held in its state.
//
// A countdown is a timed routine owned by the component's object: deactivating or destroying the
// object ends every pending countdown for good; disabling only the component stops new ones, and
// those already waiting still finish. The routine reads `objectToActivate` when it acts, so
// changing the field during a countdown redirects it. A missing target fails that routine only,
// with the engine's error line.

#include <cstdint>

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/KindTraits.h"
#include "host/core/Ref.h"
#include "host/core/Registry.h"
#include "host/core/Routine.h"

namespace eva {

enum class Countdown : std::uint8_t { Once, EveryFrame };

// Whole seconds: every kind's delay is one, and floating-point template arguments are not yet
// portable (clang 14 refuses them).
template <FixedText Name, Countdown Start, int DelaySeconds, bool Activate>
struct TimedKind {
  static constexpr FixedText kName = Name;
  static constexpr Countdown kStart = Start;
  static constexpr double kDelay = DelaySeconds;
  static constexpr bool kActivate = Activate;
};

template <class K>
class TimedActivator : public Component {
 public:
  ObjectRef objectToActivate;

  // A new countdown bound to this component, not yet started.
  Routine ActivationRoutine() {
    co_await WaitSeconds{K::kDelay};
    objectToActivate->SetActive(K::kActivate);
  }

  void OnStart() override {
    if constexpr (K::kStart == Countdown::Once) StartRoutine(ActivationRoutine());
  }
  void OnFrame() override {
    if constexpr (K::kStart == Countdown::EveryFrame) StartRoutine(ActivationRoutine());
  }
};

template <class K>
void AddTimedActivator(Registry& registry) {
  using C = TimedActivator<K>;
  const bool everyFrame = K::kStart == Countdown::EveryFrame;
  auto kind = registry.Add<C>(
      K::kName.View(),
      everyFrame
          ? fmt::format("Starts a {} s countdown in every frame; each one {} objectToActivate",
                        K::kDelay, K::kActivate ? "activates" : "deactivates")
          : fmt::format("{} objectToActivate {} s after it starts",
                        K::kActivate ? "Activates" : "Deactivates", K::kDelay));
  kind.Field("objectToActivate", &C::objectToActivate);
  DropHooks(kind.Info(), HookBit(everyFrame ? Hook::Start : Hook::Frame));
}

}  // namespace eva
