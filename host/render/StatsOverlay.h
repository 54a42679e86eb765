#pragma once
// Frame statistics for a developer: the counts beside the frame timings (host/core/
// FrameTimings.h), the line `eva run --stats` writes per frame, and the overlay that F3 shows
// (and hides again) in the window: the frame time stacked by phase as a graph over the last
// seconds, the last frame's phases and totals, and the number of objects, physics bodies, draw
// calls and voices. The overlay is drawn by the GUI layer (host/render/Gui.h) after the game's
// GUI hooks; the first F3 turns the engine's frame timings on (they stay on for the run).

#include <cstddef>
#include <deque>
#include <string>

#include "host/core/Engine.h"
#include "host/core/FrameTimings.h"

namespace eva {

class GuiLayer;
struct GuiEvent;
struct GuiRect;

struct FrameCounts {
  std::size_t objects = 0;    // scene objects, templates included
  std::size_t bodies = 0;     // colliders in the physics world
  std::size_t drawCalls = 0;  // in the last frame drawn
  std::size_t voices = 0;     // sounds playing
};
FrameCounts CountFrame(Engine& engine);

// One line of a `--stats` file (docs/cli.md, "Frame timings"), without the newline.
std::string StatsLine(const FrameTimings& timings, std::string_view scene,
                      const FrameCounts& counts);

class StatsOverlay {
 public:
  static constexpr double kSeconds = 4.0;  // the graph's span, of unscaled time
  static constexpr std::size_t kMaxSamples = 1024;

  explicit StatsOverlay(Engine& engine) : m_engine(engine) {}
  bool Shown() const { return m_shown; }
  // F3 toggles it (key events); the Repaint event draws it into `screen`.
  void OnGuiEvent(GuiLayer& gui, const GuiEvent& e, const GuiRect& screen);

 private:
  struct Sample {
    double clock = 0;  // unscaled seconds
    FrameTimings timings;
  };
  void Draw(GuiLayer& gui, const GuiRect& screen);
  Engine& m_engine;
  bool m_shown = false;
  std::deque<Sample> m_samples;
};

}  // namespace eva
