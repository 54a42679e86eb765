/*
 * Runs the on-screen GUI for a frame and records what it drew, so the same hooks work with or
 * without a window. RunGui opens an ImGui frame when a window is attached, dispatches the GUI
 * hooks once per event, then adds the bindings' buttons and the statistics. The drawing methods
 * append to m_drawing first or last, and touch ImGui only while frameOpen is set. The finished
 * ImGui frame is rendered later by the drawer that AttachWindow gave the backend, and m_last keeps
 * the finished recording for queries.
 */
#include "host/render/Gui.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>

#include "host/assets/Asset.h"
#include "host/core/World.h"
#include "host/render/DriverAllocations.h"
#include "host/render/GlBackend.h"
#include "host/render/RenderAssetFiles.h"
#include "host/render/StatsOverlay.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

std::string_view GuiEventTypeName(GuiEventType t) {
  switch (t) {
    case GuiEventType::Layout:
      return "Layout";
    case GuiEventType::KeyDown:
      return "KeyDown";
    case GuiEventType::KeyUp:
      return "KeyUp";
    case GuiEventType::Repaint:
      return "Repaint";
  }
  return "?";
}

// State shared by the layer and the two callbacks held by the backend. It lives on the heap, so
// the callbacks can keep a plain pointer to it.
struct GuiLayer::Imgui {
  GlBackend* backend = nullptr;
  ImGuiContext* context = nullptr;
  // True from NewFrame until the frame is rendered or ended; widgets and draw lists may be used
  // only in between.
  bool frameOpen = false;
  // Number of the next button or slider in this frame, used as its ImGui ID.
  int widgetId = 0;
  std::shared_ptr<const FontFile> font;  // the atlas reads its bytes while the layer lives
};

namespace {

// ImGui's GL objects go while the GL context exists: whichever of the layer and the backend goes
// first shuts it down.
void Shutdown(GuiLayer::Imgui& im) {
  // A null context marks ImGui as already shut down, which makes a second call harmless.
  if (im.context == nullptr) return;
  ImGui::SetCurrentContext(im.context);
  if (im.frameOpen) ImGui::EndFrame();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(im.context);
  im.context = nullptr;
}

}  // namespace

GuiLayer::GuiLayer(Engine& engine)
    : m_engine(engine), m_stats(std::make_unique<StatsOverlay>(engine)) {}

GuiLayer::~GuiLayer() {
  // Clearing the drawer first matters: its callbacks point into m_imgui, which is freed right
  // after this destructor's body.
  if (m_imgui && m_imgui->context != nullptr) {
    // The backend outlives the layer: stop drawing through it and shut ImGui down now.
    m_imgui->backend->SetOverlayDrawer({});
    Shutdown(*m_imgui);
  }
}

void GuiLayer::AttachWindow(GlBackend& backend) {
  m_imgui = std::make_unique<Imgui>();
  m_imgui->backend = &backend;
  m_imgui->context = ImGui::CreateContext();
  ImGui::SetCurrentContext(m_imgui->context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini next to the game
  ImGui::StyleColorsDark();
  // The engine's font, with the arrows labels use ("\u2190" to "\u2193"), which ImGui's own
  // font lacks; ImGui's own when it cannot be read.
  {
    const std::filesystem::path file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    std::string error;
    m_imgui->font = AssetCache::Shared().Load<FontFile>(
        file.parent_path(), file.filename().string(), FontFile::kAssetTypeName, error);
    if (m_imgui->font != nullptr && !m_imgui->font->bytes.empty()) {
      // Inclusive first/last pairs ended by a zero. Static because ImGui keeps the pointer and
      // reads it when the atlas is built, after this block has ended.
      static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2190, 0x2193, 0};
      ImFontConfig config;
      // The bytes belong to the FontFile, so the atlas must not free them.
      config.FontDataOwnedByAtlas = false;
      io.Fonts->AddFontFromMemoryTTF(const_cast<char*>(m_imgui->font->bytes.data()),
                                     static_cast<int>(m_imgui->font->bytes.size()), 15.0f, &config,
                                     kRanges);
    }
  }
  {
    const DriverAllocations driver;  // ImGui's GL loader opens libGL
    ImGui_ImplSDL2_InitForOpenGL(backend.Window(), backend.Context());
    ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  Imgui* im = m_imgui.get();
  backend.SetOverlayDrawer(
      [im] {
        // A frame is rendered once: if the backend draws again before the next RunGui, frameOpen
        // is already false and nothing is added.
        if (im->context == nullptr || !im->frameOpen) return;
        ImGui::SetCurrentContext(im->context);
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        im->frameOpen = false;
      },
      [im] { Shutdown(*im); });
}

// ImGui sees every event, but only mouse button events are ever claimed; keys, motion and the
// wheel still go on to the game. In relative mouse mode the cursor is captured, so clicks are not
// claimed either.
bool GuiLayer::HandleEvent(const SDL_Event* e) {
  if (!Live()) return false;
  ImGui::SetCurrentContext(m_imgui->context);
  ImGui_ImplSDL2_ProcessEvent(e);
  const ImGuiIO& io = ImGui::GetIO();
  const bool mouse = e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP;
  return mouse && io.WantCaptureMouse && !SDL_GetRelativeMouseMode();
}

bool GuiLayer::Live() const {
  return m_imgui && m_imgui->context != nullptr;
}

// Stamps the element with the current event, overwriting whatever the caller put in `during`.
void GuiLayer::Record(GuiElement e) {
  e.during = m_current.type;
  m_drawing.push_back(std::move(e));
}

// Searches the last completed frame: a label drawn in the running one is found only after RunGui
// ends.
bool GuiLayer::HasLabel(std::string_view text) const {
  return std::any_of(m_last.begin(), m_last.end(), [&](const GuiElement& e) {
    return e.kind == GuiElement::Kind::Label && e.text == text;
  });
}

namespace {

// A borderless, transparent window over the whole screen that widgets are placed in.
void BeginCanvas() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The NoInputs term is multiplied by zero and adds no flag, so the window takes the mouse input
  // its buttons and sliders need.
  ImGui::Begin("##eva-gui", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoInputs * 0);
}

void EndCanvas() {
  ImGui::End();
  ImGui::PopStyleVar();
}

}  // namespace

void GuiLayer::Label(const GuiRect& r, std::string_view text) {
  // Recorded before the window check, so headless runs see the label too.
  Record({GuiElement::Kind::Label, r, std::string(text), 0.0f, {}});
  if (!Live() || !m_imgui->frameOpen) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // ImGui wants a terminated string, which a string_view does not promise.
  const std::string s(text);
  dl->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), true);
  dl->AddText(ImVec2(r.x, r.y), IM_COL32(255, 255, 255, 255), s.c_str());
  dl->PopClipRect();
}

bool GuiLayer::Button(const GuiRect& r, std::string_view label) {
  if (m_current.type != GuiEventType::Repaint) return false;
  Record({GuiElement::Kind::Button, r, std::string(label), 0.0f, {}});
  if (Live() && m_imgui->frameOpen) {
    ImGui::SetCursorPos(ImVec2(r.x, r.y));
    // The counter keeps widgets with equal labels apart. It restarts each frame, so a widget keeps
    // its ID, and a drag in progress, only while the widgets before it stay the same in number.
    ImGui::PushID(m_imgui->widgetId++);
    const std::string s(label);
    if (ImGui::Button(s.c_str(), ImVec2(r.width, r.height))) m_engine.GetInput().ClickGui(label);
    ImGui::PopID();
  }
  // The answer comes from the input, not from ImGui's return value, so clicks from a window and
  // from other sources take one path.
  return m_engine.GetInput().GuiClicked(label);
}

float GuiLayer::VerticalSlider(const GuiRect& r, float value, float top, float bottom) {
  const float lo = std::min(top, bottom), hi = std::max(top, bottom);
  value = std::clamp(value, lo, hi);
  if (m_current.type != GuiEventType::Repaint) return value;
  if (Live() && m_imgui->frameOpen) {
    ImGui::SetCursorPos(ImVec2(r.x, r.y));
    ImGui::PushID(m_imgui->widgetId++);
    // ImGui's vertical slider has its minimum at the bottom: flip when `top` is the smaller end.
    float shown = top < bottom ? top + bottom - value : value;
    ImGui::VSliderFloat("##v", ImVec2(r.width, r.height), &shown, lo, hi, "");
    value = top < bottom ? top + bottom - shown : shown;
    ImGui::PopID();
  }
  // Recorded after the drag, so the element holds the value that is returned.
  Record({GuiElement::Kind::Slider, r, {}, value, {}});
  return value;
}

namespace {

// Clamps each channel to 0..1 and rounds to the nearest byte: 0.5 becomes 128.
ImU32 ToImColor(const Color& c) {
  const auto byte = [](float v) {
    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return IM_COL32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

}  // namespace

// There is no event check here: a hook that calls this in both Layout and Repaint records and
// paints the rectangle twice.
void GuiLayer::FillRect(const GuiRect& r, const Color& color) {
  GuiElement e{GuiElement::Kind::Rect, r, {}, 0.0f, {}};
  e.color = color;
  Record(std::move(e));
  if (!Live() || !m_imgui->frameOpen) return;
  ImGui::GetForegroundDrawList()->AddRectFilled(
      ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), ToImColor(color));
}

void GuiLayer::Bars(const GuiRect& r, std::span<const float> heights, std::size_t stack,
                    std::span<const Color> colors) {
  if (stack == 0 || colors.empty()) return;
  // Whole bars only: 7 heights with a stack of 3 give 2 bars, and the seventh value is ignored.
  const std::size_t bars = heights.size() / stack;
  Record({GuiElement::Kind::Bars, r, {}, static_cast<float>(bars), {}});
  if (!Live() || !m_imgui->frameOpen || bars == 0) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), true);
  const float w = r.width / static_cast<float>(bars);
  const float bottom = r.y + r.height;
  for (std::size_t b = 0; b < bars; ++b) {
    const float x = r.x + w * static_cast<float>(b);
    float y = bottom;
    for (std::size_t i = 0; i < stack; ++i) {
      // In a rectangle 100 high, values 0.2 and 0.3 fill the bottom 20 pixels and then the 30
      // above them. Negative values count as zero.
      const float h = std::max(0.0f, heights[b * stack + i]) * r.height;
      if (h <= 0.0f) continue;
      // At least one pixel wide, so bars stay visible when there are more of them than pixels.
      dl->AddRectFilled(ImVec2(x, y - h), ImVec2(x + std::max(w, 1.0f), y),
                        ToImColor(colors[i % colors.size()]));
      y -= h;
      if (y < r.y) break;
    }
  }
  dl->PopClipRect();
}

bool GuiLayer::RunGui(World& world) {
  m_drawing.clear();
  if (Live()) {
    ImGui::SetCurrentContext(m_imgui->context);
    // Still open when the backend has not drawn since the last RunGui; it has to end before a new
    // one begins.
    if (m_imgui->frameOpen) ImGui::EndFrame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    m_imgui->frameOpen = true;
    m_imgui->widgetId = 0;
    BeginCanvas();
  }
  const Input& input = m_engine.GetInput();
  std::vector<GuiEvent> events{{GuiEventType::Layout, Key::None}};
  for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
    const Key key = static_cast<Key>(k);
    if (input.GetKeyDown(key)) events.push_back({GuiEventType::KeyDown, key});
    if (input.GetKeyUp(key)) events.push_back({GuiEventType::KeyUp, key});
  }
  events.push_back({GuiEventType::Repaint, Key::None});
  for (const GuiEvent& e : events) {
    m_current = e;
    world.Dispatch(Hook::Gui);
    // Leaves only the event loop: the code below still runs, so the canvas is closed and the
    // recording stored.
    if (world.TearingDown()) break;
    DesktopHelp(e);
  }
  // Bindings' on-screen buttons, stacked at the top-right.
  m_current = {GuiEventType::Repaint, Key::None};
  float y = 10.0f;
  int width = 0, height = 0;
  if (Live()) SDL_GetWindowSize(m_imgui->backend->Window(), &width, &height);
  // Without a window, or with one of no size, the layout falls back to 640 by 480.
  if (width == 0 || height == 0) {
    width = 640;
    height = 480;
  }
  // One button per label, where it first appears: the bindings that share a label (a pause's
  // "deactivate the menu" and "activate the resume") are one button whose click fires them all.
  std::vector<std::string_view> drawn;
  for (const Binding& b : m_engine.Bindings()) {
    if (b.control != Binding::ControlType::Gui) continue;
    if (std::find(drawn.begin(), drawn.end(), b.controlName) != drawn.end()) continue;
    drawn.push_back(b.controlName);
    // At width 640 the button spans 430 to 630, leaving a 10 pixel margin. The result is ignored,
    // since bindings fire from the input.
    Button({static_cast<float>(width) - 210.0f, y, 200.0f, 30.0f}, b.controlName);
    y += 40.0f;
  }
  // The frame statistics (F3), over everything else.
  const GuiRect screen{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  // A second pass over the same events, after the hooks and buttons, puts the statistics on top.
  // Current() stays at Repaint here; the event is passed as an argument.
  for (const GuiEvent& e : events) m_stats->OnGuiEvent(*this, e, screen);
  if (Live()) EndCanvas();
  m_last = m_drawing;
  return true;
}

// F1 shows (and hides again) how the desktop stands in for the controllers, while a camera rig
// is live and the headset runtime is the desktop's stand-in (a real headset has no such help).
void GuiLayer::DesktopHelp(const GuiEvent& e) {
  const HeadsetRuntime* runtime = m_engine.FindService<HeadsetRuntime>();
  if (runtime == nullptr || runtime->DesktopHelp().empty() || !runtime->HasRigs()) return;
  // Key events come before Repaint, so the help appears or disappears in the very frame F1 goes
  // down.
  if (e.type == GuiEventType::KeyDown && e.key == Key::F1) m_showDesktopHelp = !m_showDesktopHelp;
  if (!m_showDesktopHelp || e.type != GuiEventType::Repaint) return;
  float y = 10.0f;
  for (std::string_view line : runtime->DesktopHelp()) {
    Label({10.0f, y, 620.0f, 20.0f}, line);
    y += 20.0f;
  }
}

// Until the next RunGui, HasLabel finds nothing from the scene that is going away.
void GuiLayer::OnSceneUnloading() {
  m_last.clear();
  m_showDesktopHelp = false;
}

}  // namespace eva
