#pragma once
// TreeScript: the two animations of an animated tree, on the Animation component of its own
// object. It plays "HoldWalk" from start-up; the first collider to enter its trigger volume, of
// any tag, stops every clip and plays "HoldIdle", and each later entry restarts "HoldIdle" from
// its beginning. Nothing returns it to "HoldWalk". It does not move the object itself.
//
// Failures: no Animation on the object: the hook ends with the engine's error line and nothing
// plays. A missing clip: the Animation's own warning (once per name) and nothing plays.

#include <string_view>

#include "host/core/Component.h"

namespace eva {

class Registry;

class TreeScript final : public Component {
 public:
  static constexpr std::string_view kTypeName = "TreeScript";
  static void Register(Registry& registry);

  void OnStart() override;
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace eva
