#pragma once
// Spawners: copy the template `Enemy` at their own world position and rotation once per period
// of game-clock time. The first copy comes in the first frame more than one period after the
// spawner woke, each further one in the first frame more than one period after the previous
// spawn; at most one copy per frame. While the object is inactive nothing is spawned, but the
// clock runs on, so a spawner reactivated after more than a period spawns in its first active
// frame. Copies are not tracked: the spawner never counts, limits or removes them.
//
// Failures: without a template (never set, destroyed) the copy fails the frame hook with one
// engine error line; the deadline is not moved, so the spawner tries again in the next frame
// (the log folds the repeats).

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/GameClock.h"
#include "host/core/KindTraits.h"
#include "host/core/Ref.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

template <FixedText Name, int PeriodSeconds>
struct SpawnerKind {
  static constexpr FixedText kName = Name;
  static constexpr double kPeriod = PeriodSeconds;
};

template <class K>
class PeriodicSpawner : public Component {
 public:
  TransformRef Enemy;  // the template
  double Timer = 0.0;  // game-clock time after which the next copy is made

  void OnWake() override { Timer = GetTime().Clock() + K::kPeriod; }

  void OnFrame() override {
    const double clock = GetTime().Clock();
    if (!ClockPassed(clock, Timer)) return;
    const SceneObject& self = GetObject();
    GetWorld().Instantiate(*Enemy, self.Position(), self.Rotation());
    Timer = clock + K::kPeriod;
  }
};

template <class K>
void AddSpawner(Registry& registry) {
  using C = PeriodicSpawner<K>;
  registry
      .Add<C>(K::kName.View(),
              fmt::format("Copies the template Enemy at its own pose every {} s of game clock",
                          K::kPeriod))
      .Field("Enemy", &C::Enemy)
      .Field("Timer", &C::Timer, FieldAccess::Hidden);
}

}  // namespace eva
