#pragma once
// Frame timings: how long each phase of a frame took on the CPU, by a steady clock. This is the
// engine's instrumentation, not game time: nothing here reaches the game clock or a component.
//
// The engine measures only while someone asks (Engine::EnableFrameTimings: `eva run --stats`,
// the F3 overlay); without that the frame loop reads no clock. Marks are contiguous: each mark
// gives the time since the previous one to its phase, so the phases of a frame add up to its
// total exactly (in nanoseconds). A service that measures a piece of its own phase (the render
// backend's drawing inside the present phase) carves it out into a phase of its own.

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace eva {

// The phases of a frame, in frame order (host/core/Engine.h says what runs in each).
enum class FramePhase : std::uint8_t {
  Input,     // the clock, the input phase, the input latch, the frame-begin phase
  Bindings,  // control bindings
  Startups,  // the three start-up points of the frame
  Physics,   // fixed steps (physics-step hooks and the fixed-step phase), the after-physics phase
  Frame,     // frame hooks
  Routines,  // due routines, delayed calls and destroys; routines at the end of the frame
  Tweens,    // the after-routines phase: navigation's crowd, constant motion, tweens
  Late,      // late-frame hooks
  Render,    // the render phase, post-render hooks, the renderer building the frame's draw list
  Gui,       // the GUI phase (GUI hooks once per GUI event)
  Draw,      // the render backend's own drawing (carved out of the present phase)
  End,       // destroys requested during the frame, the log's write-out
  Load,      // a scene switch: the old scene torn down, the new one read and built
  Count,
};
inline constexpr std::size_t kFramePhaseCount = static_cast<std::size_t>(FramePhase::Count);

// The names of the phases, as `--stats` files and the overlay write them.
inline constexpr std::array<std::string_view, kFramePhaseCount> kFramePhaseNames = {
    "input", "bindings", "startups", "physics", "frame", "routines", "tweens",
    "late",  "render",   "gui",      "draw",    "end",   "load"};

struct FrameTimings {
  long long frame = 0;  // the engine's frame count (0: the first scene's load)
  std::int64_t totalNs = 0;
  std::array<std::int64_t, kFramePhaseCount> ns{};
  std::int64_t Of(FramePhase p) const { return ns[static_cast<std::size_t>(p)]; }
  // What the engine itself spent: everything but the backend's drawing.
  std::int64_t EngineNs() const { return totalNs - Of(FramePhase::Draw); }
};

class FrameTimer {
 public:
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Begin(long long frame) {
    m_current = {};
    m_current.frame = frame;
    m_start = m_last = Now();
    m_carved = 0;
    m_open = true;
  }
  // The time since the last mark goes to `phase` (less what was carved out of it).
  // Outside a frame (timings enabled halfway through one) it does nothing.
  void Mark(FramePhase phase) {
    if (!m_open) return;
    const std::int64_t now = Now();
    m_current.ns[static_cast<std::size_t>(phase)] += now - m_last - m_carved;
    m_carved = 0;
    m_last = now;
  }
  // `ns` measured inside the segment under way goes to `phase` instead of the segment's own.
  void Carve(FramePhase phase, std::int64_t ns) {
    if (!m_open) return;
    m_current.ns[static_cast<std::size_t>(phase)] += ns;
    m_carved += ns;
  }
  void End() {
    if (!m_open) return;
    m_open = false;
    m_current.totalNs = m_last - m_start;
    m_done = m_current;
  }
  // The last frame that ended.
  const FrameTimings& Last() const { return m_done; }

 private:
  FrameTimings m_current, m_done;
  std::int64_t m_start = 0, m_last = 0, m_carved = 0;
  bool m_open = false;  // between Begin and End
};

}  // namespace eva
