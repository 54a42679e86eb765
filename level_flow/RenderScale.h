#pragma once
// `RenderScale`: sets the headset renderer's eye-texture resolution scale to `m_RenderScale` when
// its object starts (1 is the runtime's recommended size per eye). The setting outlives the scene.

#include "host/core/Component.h"

namespace eva {

class Registry;

class RenderScale final : public Component {
 public:
  static void Register(Registry& registry);
  void OnStart() override;

  float m_RenderScale = 1.0f;
};

}  // namespace eva
