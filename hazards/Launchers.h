#pragma once
// Launchers: copy the projectile template `bullet` at their own world position and rotation when
// the primary index trigger of the headset's active controller goes down, at most once per
// `fireRate` seconds of game clock. A pull that comes before the clock is past `nextFire` is
// lost, not queued; with `fireRate` 0 every pull fires. `nextFire` survives deactivation. The
// copy's own components (such as Bullet) drive it.
//
// Failures: without a headset runtime, or with no active controller, a launcher never fires.
// Without its template (never set, destroyed) the copy fails the frame hook with one engine error
// line, after `nextFire` has moved on: the pull is spent.

#include "host/core/Component.h"
#include "host/core/GameClock.h"
#include "host/core/KindTraits.h"
#include "host/core/Ref.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

// Whether the headset runtime reports, this frame, that the primary index trigger of the active
// controller went down; false without a runtime or an active controller.
bool PrimaryTriggerWentDown(const Component& launcher);

template <FixedText Name>
struct LauncherKind {
  static constexpr FixedText kName = Name;
};

template <class K>
class Launcher : public Component {
 public:
  ObjectRef bullet;       // the projectile template
  float fireRate = 0.0f;  // least time in seconds between two shots
  double nextFire = 0.0;  // game-clock time after which the next shot is allowed

  void OnFrame() override {
    if (!PrimaryTriggerWentDown(*this)) return;
    const double clock = GetTime().Clock();
    if (!ClockPassed(clock, nextFire)) return;
    nextFire = clock + fireRate;
    const SceneObject& self = GetObject();
    GetWorld().Instantiate(*bullet, self.Position(), self.Rotation());
  }
};

template <class K>
void AddLauncher(Registry& registry) {
  using C = Launcher<K>;
  registry
      .Add<C>(K::kName.View(),
              "Copies bullet at its own pose when the active controller's primary index trigger "
              "goes down, at most once per fireRate seconds")
      .Field("bullet", &C::bullet)
      .Field("fireRate", &C::fireRate)
      .Field("nextFire", &C::nextFire, FieldAccess::Hidden);
}

}  // namespace eva
