#pragma once
// Activation switches: on a trigger event whose other collider's object carries the kind's tag,
// set the active flag of `objectToActivate` as the kind says for that event (on, off, or no
// reaction). Switches keep no state: every event is handled on its own, so an enter/exit kind
// mirrors the last overlap that began or ended, and a stay kind re-asserts its state in every
// physics step of an overlap.
//
// Failures: with the tag matching, a missing target (never set, destroyed) throws; the event
// dispatcher writes the error line and nothing changes.

#include <cstdint>
#include <string_view>

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/KindTraits.h"
#include "host/core/Ref.h"
#include "host/core/Registry.h"
#include "host/physics/Collider.h"

namespace eva {

enum class SwitchAction : std::uint8_t { None, On, Off };

constexpr std::string_view SwitchActionName(SwitchAction a) {
  return a == SwitchAction::On ? "on" : a == SwitchAction::Off ? "off" : "-";
}

// The hooks a switch kind with these reactions has no use for.
constexpr HookMask UnusedTriggerHooks(SwitchAction enter, SwitchAction stay, SwitchAction exit) {
  HookMask m = 0;
  if (enter == SwitchAction::None) m |= HookBit(Hook::TriggerEnter);
  if (stay == SwitchAction::None) m |= HookBit(Hook::TriggerStay);
  if (exit == SwitchAction::None) m |= HookBit(Hook::TriggerExit);
  return m;
}

template <FixedText Name, TagFilter Tag, SwitchAction Enter, SwitchAction Stay, SwitchAction Exit>
struct SwitchKind {
  static constexpr FixedText kName = Name;
  static constexpr TagFilter kTag = Tag;
  static constexpr SwitchAction kEnter = Enter, kStay = Stay, kExit = Exit;
};

template <class K>
class ActivationSwitch : public Component {
 public:
  ObjectRef objectToActivate;

  void OnTriggerEnter(Collider& other) override { React<K::kEnter>(other); }
  void OnTriggerStay(Collider& other) override { React<K::kStay>(other); }
  void OnTriggerExit(Collider& other) override { React<K::kExit>(other); }

 private:
  template <SwitchAction A>
  void React(Collider& other) {
    if constexpr (A != SwitchAction::None) {
      if (K::kTag.Matches(other.GetObject())) objectToActivate->SetActive(A == SwitchAction::On);
    }
  }
};

template <class K>
void AddActivationSwitch(Registry& registry) {
  using C = ActivationSwitch<K>;
  auto kind = registry.Add<C>(
      K::kName.View(),
      fmt::format("Sets objectToActivate on or off when a collider with {} enters ({}), stays "
                  "({}) or leaves ({})",
                  K::kTag.Describe(), SwitchActionName(K::kEnter), SwitchActionName(K::kStay),
                  SwitchActionName(K::kExit)));
  kind.Field("objectToActivate", &C::objectToActivate);
  DropHooks(kind.Info(), UnusedTriggerHooks(K::kEnter, K::kStay, K::kExit));
}

}  // namespace eva
