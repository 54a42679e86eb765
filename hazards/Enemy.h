#pragma once
// Chasing enemies: `Enemy` goes after the object tagged "Player", `EnemyTree` after the one
// tagged "seguir". Both are one template over the kind's name and tag.
//
// At start-up the enemy looks its tag up once (World::FindWithTag: the first object active in
// the scene with that tag, in scene order) and takes the NavMeshAgent on its own object. In
// every frame hook it sends the agent to the target's current world position; the agent, not the
// enemy, decides how: a target that moved a little moves the end of the agent's path instead of
// planning anew (docs/navigation.md). Once the target is destroyed (or when none was found) the
// enemy sends nothing more, and the agent walks on to the last destination it had. A target that
// is only deactivated is still chased. The tag is never looked up again, not even when the
// object is re-activated.
//
// Failures: no object with the tag at start-up: the enemy never moves, silently. No agent on
// the object: each frame hook ends with the engine's error line (folded by the log) and nothing
// moves. No navigation mesh, or an agent off the mesh: the agent's own single warning; the enemy
// goes on asking, which costs nothing.

#include <string_view>

#include <fmt/core.h>

#include "host/core/Component.h"
#include "host/core/KindTraits.h"
#include "host/core/Ref.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/navigation/NavMeshAgent.h"

namespace eva {

template <FixedText Name, FixedText Tag>
struct ChaseKind {
  static constexpr FixedText kName = Name;
  static constexpr FixedText kTag = Tag;
};

template <class K>
class ChasingEnemy final : public Component {
 public:
  static constexpr std::string_view kTypeName = K::kName.View();

  // Scene data may set these three; the chase does not read them.
  float deathDistance = 0.5f;
  float distanceAway = 0.0f;
  TransformRef thisObject;
  // Overwritten at start-up by the look-up of the kind's tag.
  TransformRef target;
  Ref<NavMeshAgent> navComponent;  // hidden: the agent on the own object

  void OnStart() override {
    target = GetWorld().FindWithTag(K::kTag.View());
    navComponent = FindComponent<NavMeshAgent>();
  }
  void OnFrame() override {
    if (SceneObject* t = target.TryGet()) navComponent->SetDestination(t->Position());
  }
};

template <class K>
void AddChasingEnemy(Registry& registry) {
  using C = ChasingEnemy<K>;
  registry
      .Add<C>(K::kName.View(),
              fmt::format("Sends its NavMeshAgent after the object tagged \"{}\" in every frame",
                          K::kTag.View()))
      .Field("deathDistance", &C::deathDistance)
      .Field("distanceAway", &C::distanceAway)
      .Field("thisObject", &C::thisObject)
      .Field("target", &C::target)
      .Field("navComponent", &C::navComponent, FieldAccess::Hidden);
}

using Enemy = ChasingEnemy<ChaseKind<"Enemy", "Player">>;
using EnemyTree = ChasingEnemy<ChaseKind<"EnemyTree", "seguir">>;

}  // namespace eva
