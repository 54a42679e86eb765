/*
 * Provides two components for rendering tests: one draws a quad in immediate mode after rendering,
 * the other records GUI events and exercises a label and a button. RegisterRenderTestKinds has to
 * run on a registry before its scenes can use them, and it exposes their settings as fields.
 */
#include "support/RenderTestKinds.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/input/Timeline.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"

namespace eva::test {

void OverlayQuad::OnWake() {
  m_material = GetEngine().RequireService<RenderService>().CreateMaterial(shader);
}

void OverlayQuad::OnPostRender() {
  ImmediateMode& gl = GetEngine().RequireService<RenderService>().Immediate();
  // Copied on every draw, so a colour changed after waking still takes effect.
  m_material->color = color;
  gl.SetPass(*m_material);
  gl.PushMatrix();
  gl.LoadOrtho();
  gl.Color(m_material->color);
  gl.Begin();
  gl.Vertex(0, 0, -12);
  gl.Vertex(0, 1, -12);
  gl.Vertex(1, 1, -12);
  gl.Vertex(1, 0, -12);
  gl.End();
  gl.PopMatrix();
}

void GuiProbe::OnGui() {
  GuiLayer& gui = GetEngine().RequireService<GuiLayer>();
  const GuiEvent& e = gui.Current();
  events.push_back(std::string(GuiEventTypeName(e.type)) +
                   (e.IsKey() ? ":" + std::string(KeyName(e.key)) : ""));
  // The label is drawn on Repaint alone, but the button is called for every event, as its click
  // arrives with a different one.
  if (!text.empty() && e.type == GuiEventType::Repaint) gui.Label({x, y, width, height}, text);
  if (!button.empty() && gui.Button({x, y + 30, width, 30}, button)) ++clicks;
}

void RegisterRenderTestKinds(Registry& r) {
  r.Add<OverlayQuad>("OverlayQuad", "test-only: a full-screen immediate-mode quad")
      .Field("shader", &OverlayQuad::shader)
      .Field("color", &OverlayQuad::color);
  r.Add<GuiProbe>("GuiProbe", "test-only: notes GUI events, draws a label and a button")
      .Field("text", &GuiProbe::text)
      .Field("button", &GuiProbe::button)
      .Field("x", &GuiProbe::x)
      .Field("y", &GuiProbe::y)
      .Field("width", &GuiProbe::width)
      .Field("height", &GuiProbe::height);
}

}  // namespace eva::test
