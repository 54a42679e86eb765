#pragma once
// Test-only kinds for the render and GUI tests.
//   OverlayQuad  in its post-render hook draws one quad over the whole screen through immediate
//                mode, the way a screen fade does: its material made from `shader` at wake, the
//                current colour `color`, depth -12.
//   GuiProbe     in every GUI event notes the event ("Layout", "KeyDown:W", "Repaint"); draws the
//                label `text` at (x, y, width, height) in Repaint events; with `button` set, draws
//                that button in every event and counts how often it reported a click.

#include <memory>
#include <string>
#include <vector>

#include "host/core/Component.h"
#include "host/render/Material.h"

namespace eva {
class Registry;
}

namespace eva::test {

void RegisterRenderTestKinds(Registry& registry);

class OverlayQuad final : public Component {
 public:
  std::string shader = "Unlit/TransparentColor";
  Color color{1.0f, 1.0f, 1.0f, 0.5f};
  void OnWake() override;
  void OnPostRender() override;

 private:
  std::shared_ptr<Material> m_material;
};

class GuiProbe final : public Component {
 public:
  std::string text;
  std::string button;
  float x = 10, y = 10, width = 200, height = 20;
  int clicks = 0;
  std::vector<std::string> events;
  void OnGui() override;
};

}  // namespace eva::test
