#pragma once
// Hit reactions: when something enters a trigger volume of their object, switch off components
// of that same object, one step after the other. A step names the kind of the component it
// disables (the first component of that kind on the object, looked up at each event); the kind's
// tag filter guards the first `Guarded` steps, the rest run whatever entered. Reactions keep no
// state: disabling a disabled component changes nothing, so repeated events are harmless, and
// nothing in the game enables the components again.
//
// Failures: an object without a component that a step names fails the event there (one engine
// error line); what earlier steps switched off stays off.

#include <string>
#include <string_view>

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/KindTraits.h"
#include "host/core/Registry.h"
#include "host/physics/Collider.h"

namespace eva {

template <FixedText Name, TagFilter Tag, int Guarded, FixedText... Steps>
struct ReactionKind {
  static constexpr FixedText kName = Name;
  static constexpr TagFilter kTag = Tag;
  static constexpr int kGuarded = Guarded;
  static constexpr FixedText kSteps[] = {Steps...};
  static constexpr int kStepCount = sizeof...(Steps);
};

// Disables the first component of kind `kind` on `object`; throws EngineError when it has none.
void DisableFirstOfKind(const SceneObject& object, std::string_view kind);

// The kind's doc line: "When a collider enters: disables Enemy (if it has tag "bullet"), then
// NavMeshAgent".
std::string DescribeReaction(std::string_view tag, int guarded, const FixedText* steps, int count);

template <class K>
class HitReaction : public Component {
 public:
  void OnTriggerEnter(Collider& other) override {
    const bool tagMatches = K::kTag.Matches(other.GetObject());
    for (int i = 0; i < K::kStepCount; ++i) {
      if (i < K::kGuarded && !tagMatches) continue;
      DisableFirstOfKind(GetObject(), K::kSteps[i].View());
    }
  }
};

template <class K>
void AddHitReaction(Registry& registry) {
  registry.Add<HitReaction<K>>(
      K::kName.View(), DescribeReaction(K::kTag.tag.View(), K::kGuarded, K::kSteps, K::kStepCount));
}

}  // namespace eva
