#pragma once
// Component switches: like the activation switches (ActivationSwitch.h), but they set the enabled
// flag of a component on their own object instead of an object's active flag. The switched
// component is the first one of its class on the object, looked up at each event; an object
// without one fails the reaction (one engine error line) and nothing changes.

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/KindTraits.h"
#include "host/core/Registry.h"
#include "host/physics/Collider.h"
#include "world_triggers/ActivationSwitch.h"

namespace eva {

template <FixedText Name, TagFilter Tag, class Target, SwitchAction Enter, SwitchAction Stay,
          SwitchAction Exit>
struct ComponentSwitchKind {
  using Switched = Target;
  static constexpr FixedText kName = Name;
  static constexpr TagFilter kTag = Tag;
  static constexpr SwitchAction kEnter = Enter, kStay = Stay, kExit = Exit;
};

template <class K>
class ComponentSwitch : public Component {
 public:
  void OnTriggerEnter(Collider& other) override { React<K::kEnter>(other); }
  void OnTriggerStay(Collider& other) override { React<K::kStay>(other); }
  void OnTriggerExit(Collider& other) override { React<K::kExit>(other); }

 private:
  template <SwitchAction A>
  void React(Collider& other) {
    if constexpr (A != SwitchAction::None) {
      if (K::kTag.Matches(other.GetObject()))
        RequireComponent<typename K::Switched>().SetEnabled(A == SwitchAction::On);
    }
  }
};

template <class K>
void AddComponentSwitch(Registry& registry) {
  auto kind = registry.Add<ComponentSwitch<K>>(
      K::kName.View(),
      fmt::format("Enables or disables the {} on its own object when a collider with {} enters "
                  "({}), stays ({}) or leaves ({})",
                  ComponentTypeName<typename K::Switched>(), K::kTag.Describe(),
                  SwitchActionName(K::kEnter), SwitchActionName(K::kStay),
                  SwitchActionName(K::kExit)));
  DropHooks(kind.Info(), UnusedTriggerHooks(K::kEnter, K::kStay, K::kExit));
}

}  // namespace eva
