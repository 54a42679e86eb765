#pragma once
// The on-screen GUI layer: labels, buttons and vertical sliders in pixel rectangles from the
// top-left corner of the screen, drawn over the 3-D view (Dear ImGui in a window or offscreen;
// recorded only, headless). Components draw from their GUI hook (Component::OnGui) through
// GetEngine().FindService<GuiLayer>().
//
// GUI events. Each frame, after the post-render hooks, the layer runs the GUI hooks once per GUI
// event, in this order: one Layout event; one key event per key that went down (KeyDown) or up
// (KeyUp) this frame, in key-code order; one Repaint event. Current() tells the hook which event
// it is in.
//   - Labels drawn during any event of a frame show in that frame's picture (a label drawn only
//     in key events shows in the frames that have a key event).
//   - Buttons and sliders exist in the Repaint event only: drawn then, and Button() returns true
//     there, once per click, so a click is never counted twice. Elsewhere they draw nothing and
//     Button() returns false.
//   - A click on a button in a window reaches the game in the next frame, as the on-screen click
//     of the input (Input::ClickGui): Button() returns true in that frame's Repaint event, and
//     bindings to the label ("gui" controls) fire at its start. The input timeline's "gui" event
//     clicks the same way, so a recorded session replays headless.
// Bindings' on-screen buttons are drawn by the layer itself, stacked at the top-right. So is the
// desktop's help: F1 shows (and hides again) how keys, mouse and gamepad stand in for the
// headset's controllers (the headset runtime's DesktopHelp), while a camera rig is live. F3 shows
// (and hides again) the frame statistics (host/render/StatsOverlay.h), over everything else.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"

union SDL_Event;

namespace eva {

class GlBackend;

struct GuiRect {
  float x = 0, y = 0, width = 0, height = 0;
};

enum class GuiEventType { Layout, KeyDown, KeyUp, Repaint };
std::string_view GuiEventTypeName(GuiEventType t);

struct GuiEvent {
  GuiEventType type = GuiEventType::Repaint;
  Key key = Key::None;
  bool IsKey() const { return type == GuiEventType::KeyDown || type == GuiEventType::KeyUp; }
};

// What was drawn in a frame (the recording tests read).
struct GuiElement {
  enum class Kind { Label, Button, Slider, Rect, Bars };
  Kind kind = Kind::Label;
  GuiRect rect;
  std::string text;  // label text or button label
  float value = 0;   // slider; bars: how many bars
  GuiEventType during = GuiEventType::Repaint;
  Color color{};  // rect
};

class StatsOverlay;

class GuiLayer final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "GUI layer";

  explicit GuiLayer(Engine& engine);
  ~GuiLayer() override;
  GuiLayer(const GuiLayer&) = delete;
  GuiLayer& operator=(const GuiLayer&) = delete;

  // Draws through Dear ImGui in the backend's window from now on.
  void AttachWindow(GlBackend& backend);

  // --- for GUI hooks ----------------------------------------------------------------------------
  const GuiEvent& Current() const { return m_current; }
  void Label(const GuiRect& r, std::string_view text);
  bool Button(const GuiRect& r, std::string_view label);
  // A vertical slider from `top` (at the top) to `bottom`; returns the value after this frame's
  // dragging (headless: `value` clamped).
  float VerticalSlider(const GuiRect& r, float value, float top, float bottom);
  // A filled rectangle.
  void FillRect(const GuiRect& r, const Color& color);
  // Bars side by side across `r`, one per `stack` values of `heights`, each bar its values
  // stacked from the bottom (fractions of r.height, coloured by `colors[i % stack]`); what
  // reaches above the top is clipped. Recorded as one element.
  void Bars(const GuiRect& r, std::span<const float> heights, std::size_t stack,
            std::span<const Color> colors);

  // --- for tests and tools ----------------------------------------------------------------------
  const std::vector<GuiElement>& DrawnLastFrame() const { return m_last; }
  bool HasLabel(std::string_view text) const;
  const StatsOverlay& Stats() const { return *m_stats; }
  // Window input for ImGui; true when the GUI wants the event (a click on one of its widgets).
  bool HandleEvent(const SDL_Event* e);

  // --- EngineService --------------------------------------------------------------------------
  std::vector<PhaseSlot> Phases() const override { return {{Phase::Gui, 900}}; }
  bool RunGui(World& world) override;
  void OnSceneUnloading() override;

  struct Imgui;

 private:
  void Record(GuiElement e);
  bool Live() const;  // drawing through ImGui (attached, and its backend still there)
  Engine& m_engine;
  void DesktopHelp(const GuiEvent& e);

  GuiEvent m_current;
  bool m_showDesktopHelp = false;
  std::unique_ptr<StatsOverlay> m_stats;
  std::vector<GuiElement> m_drawing, m_last;
  std::unique_ptr<Imgui> m_imgui;
};

}  // namespace eva
