/*
 * Gathers per-frame statistics and presents them in two forms: a line of JSON text, and a panel
 * drawn through the GUI layer. Both take their object, body, draw call and voice counts from
 * CountFrame. The overlay keeps a short history of frame timings; each Repaint while it is shown
 * adds the latest frame, drops old ones and redraws the graph from what is left.
 */
#include "host/render/StatsOverlay.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/audio/AudioService.h"
#include "host/core/World.h"
#include "host/physics/PhysicsService.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"

namespace eva {

// Looks up each service at call time. An engine without physics, render or audio still gets a
// result: the count of the absent service stays 0.
FrameCounts CountFrame(Engine& engine) {
  FrameCounts c;
  c.objects = engine.GetWorld().ObjectCount();
  if (const auto* physics = engine.FindService<PhysicsService>())
    c.bodies = physics->ColliderCount();
  if (const auto* render = engine.FindService<RenderService>())
    c.drawCalls = render->Stats().drawCalls;
  if (const auto* audio = engine.FindService<AudioService>()) c.voices = audio->VoiceCount();
  return c;
}

// Builds the JSON by hand, so doubled braces in the format strings stand for single ones. The
// scene name goes through the JSON library, which adds the quotes and escapes special characters.
std::string StatsLine(const FrameTimings& t, std::string_view scene, const FrameCounts& counts) {
  std::string line = fmt::format(R"({{"frame":{},"scene":{},"totalNs":{},"phasesNs":{{)", t.frame,
                                 nlohmann::json(std::string(scene)).dump(), t.totalNs);
  for (std::size_t i = 0; i < kFramePhaseCount; ++i)
    line += fmt::format(R"({}"{}":{})", i == 0 ? "" : ",", kFramePhaseNames[i], t.ns[i]);
  line += fmt::format(R"(}},"objects":{},"bodies":{},"drawCalls":{},"voices":{}}})", counts.objects,
                      counts.bodies, counts.drawCalls, counts.voices);
  return line;
}

namespace {

// One colour per phase, in FramePhase order; neighbours differ.
constexpr std::array<Color, kFramePhaseCount> kPhaseColors = {{
    {0.55f, 0.55f, 0.60f, 1.0f},  // input
    {0.75f, 0.60f, 0.30f, 1.0f},  // bindings
    {0.95f, 0.85f, 0.25f, 1.0f},  // startups
    {0.25f, 0.60f, 0.95f, 1.0f},  // physics
    {0.30f, 0.85f, 0.40f, 1.0f},  // frame
    {0.85f, 0.35f, 0.85f, 1.0f},  // routines
    {0.20f, 0.85f, 0.85f, 1.0f},  // tweens
    {0.60f, 0.90f, 0.25f, 1.0f},  // late
    {0.95f, 0.50f, 0.20f, 1.0f},  // render
    {0.90f, 0.90f, 0.90f, 1.0f},  // gui
    {0.90f, 0.25f, 0.25f, 1.0f},  // draw
    {0.45f, 0.35f, 0.75f, 1.0f},  // end
    {1.00f, 0.40f, 0.60f, 1.0f},  // load
}};

double Ms(std::int64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

}  // namespace

void StatsOverlay::OnGuiEvent(GuiLayer& gui, const GuiEvent& e, const GuiRect& screen) {
  if (e.type == GuiEventType::KeyDown && e.key == Key::F3) {
    m_shown = !m_shown;
    // Both switching on and switching off empty the history, so the graph never joins samples from
    // two separate showings.
    m_samples.clear();
    if (m_shown) m_engine.EnableFrameTimings();
  }
  if (m_shown && e.type == GuiEventType::Repaint) Draw(gui, screen);
}

void StatsOverlay::Draw(GuiLayer& gui, const GuiRect& screen) {
  const FrameTimer* timer = m_engine.Timings();
  if (timer == nullptr) return;
  const FrameTimings& last = timer->Last();
  const double now = m_engine.GetTime().UnscaledClock();
  // Repaint can come more than once for the same finished frame; comparing frame numbers keeps it
  // from being sampled twice. Frame 0 is not sampled.
  if (last.frame > 0 && (m_samples.empty() || m_samples.back().timings.frame != last.frame))
    m_samples.push_back({now, last});
  // Samples are in time order, so trimming from the front is enough to keep both the time span and
  // the count limit.
  while (!m_samples.empty() &&
         (m_samples.size() > kMaxSamples || m_samples.front().clock < now - kSeconds))
    m_samples.pop_front();

  // The panel: at the bottom-left, 360 x 200 px where the screen has room.
  const float width = std::min(360.0f, screen.width - 20.0f);
  const float height = std::min(200.0f, screen.height - 20.0f);
  const GuiRect panel{10.0f, screen.height - height - 10.0f, width, height};
  gui.FillRect(panel, {0.0f, 0.0f, 0.0f, 0.6f});

  std::int64_t worst = 0;
  for (const Sample& s : m_samples) worst = std::max(worst, s.timings.totalNs);
  // The graph's top: the first of 1, 2, 5, 10, 20, 50, 100, ... ms at or above the worst frame.
  double scaleMs = 1.0;
  // The factors repeat as 2, 2.5, 2. A worst frame of 16.7 ms steps through 1, 2, 5 and 10 and
  // stops at 20; one of exactly 5 ms stops at 5.
  for (int i = 0; Ms(worst) > scaleMs; ++i) scaleMs *= (i % 3 == 1) ? 2.5 : 2.0;

  const float line = 16.0f;
  float y = panel.y + 4.0f;
  const FrameCounts counts = CountFrame(m_engine);
  gui.Label({panel.x + 6.0f, y, width - 12.0f, line},
            fmt::format("frame {:.2f} ms  engine {:.2f} ms  (graph: {} s, top {:g} ms)",
                        Ms(last.totalNs), Ms(last.EngineNs()), kSeconds, scaleMs));
  y += line;
  gui.Label({panel.x + 6.0f, y, width - 12.0f, line},
            fmt::format("objects {}  bodies {}  draw calls {}  voices {}", counts.objects,
                        counts.bodies, counts.drawCalls, counts.voices));
  y += line;
  // The legend: each phase's colour and its time in the last frame, four to a line.
  const float column = (width - 12.0f) / 4.0f;
  for (std::size_t i = 0; i < kFramePhaseCount; ++i) {
    const float x = panel.x + 6.0f + column * static_cast<float>(i % 4);
    gui.FillRect({x, y + 4.0f, 8.0f, 8.0f}, kPhaseColors[i]);
    gui.Label({x + 11.0f, y, column - 11.0f, line},
              fmt::format("{} {:.2f}", kFramePhaseNames[i], Ms(last.ns[i])));
    // Moves down after each fourth entry and after the last, so a partly filled row also takes its
    // height. With 13 phases that is four rows.
    if (i % 4 == 3 || i + 1 == kFramePhaseCount) y += line;
  }
  // Takes the space the text left, with 6 px free below. In a 200 px panel with 13 phases the text
  // ends at 100, leaving a graph 90 px high.
  const GuiRect graph{panel.x + 6.0f, y + 4.0f, width - 12.0f, panel.y + height - y - 10.0f};
  if (graph.height <= 0.0f) return;
  std::vector<float> heights;
  heights.reserve(m_samples.size() * kFramePhaseCount);
  const double scaleNs = scaleMs * 1e6;
  // Flattens the history to one run of kFramePhaseCount values per sample, oldest first, each a
  // fraction of the graph's top: 5 ms under a 20 ms top is 0.25.
  for (const Sample& s : m_samples)
    for (std::int64_t ns : s.timings.ns)
      heights.push_back(static_cast<float>(static_cast<double>(ns) / scaleNs));
  gui.Bars(graph, heights, kFramePhaseCount, kPhaseColors);
}

}  // namespace eva
