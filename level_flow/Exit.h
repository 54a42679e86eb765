#pragma once
// `exit`: ends the application from the first frame in which its object is active. The quit
// takes effect after that frame (a scene switch asked for in it still happens first).

#include "host/core/Component.h"
#include "host/core/Engine.h"

namespace eva {

class Registry;

class Exit final : public Component {
 public:
  static void Register(Registry& registry);
  void OnFrame() override { GetEngine().Quit(); }
};

}  // namespace eva
