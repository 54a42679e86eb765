#pragma once
// `Setentaydos`: on the Oculus Go, raises the display to 72 Hz and fixed foveated rendering to
// its highest level when its object starts; on any other headset it changes nothing.

#include "host/core/Component.h"

namespace eva {

class Registry;

class Setentaydos final : public Component {
 public:
  static void Register(Registry& registry);
  void OnStart() override;
};

}  // namespace eva
