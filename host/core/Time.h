#pragma once
// Game time. The frame loop is the only writer; components read. Nothing here reads a wall
// clock: the loop passes each frame's unscaled length in.
//
//   time scale    one global factor (1 normal, 0 frozen), kept across scene switches
//   frame time    scaled seconds since the previous frame; 0 while frozen; inside physics-step
//                 hooks it is the fixed step
//   game clock    scaled time since the game started, one value per frame
//   smoothed      an exponential average of recent scaled frame times
//   step fraction how far the game clock is past the last fixed step, in fixed steps: 0 right on
//                 a step, towards 1 just before the next. What is drawn between two physics
//                 steps is drawn at this fraction of the way from the earlier to the later.
//
// Clocks are counted in whole ticks of 1/705,600,000 s, a unit in which the frame lengths of
// every common display rate (24 to 240 Hz, 72 and 90 among them) and the 0.02 s physics step are
// exact. Seconds are the API's unit; each length in seconds (a frame's, a wait's, a period's)
// becomes the nearest whole number of ticks once, where it enters, and every comparison after
// that is exact. So a deadline that a whole number of frames reaches (72 frames of 1/72 s after
// a start) is reached in exactly that frame, at every clock value.

#include <cmath>
#include <cstdint>

namespace eva {

using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 705'600'000;

// The nearest whole number of ticks; lengths beyond about 400 years saturate, NaN is 0.
inline Ticks ToTicks(double seconds) {
  const double t = seconds * static_cast<double>(kTicksPerSecond);
  if (!(t == t)) return 0;
  constexpr double kMax = 9.0e18;
  if (t >= kMax) return static_cast<Ticks>(kMax);
  if (t <= -kMax) return -static_cast<Ticks>(kMax);
  return std::llround(t);
}
inline double ToSeconds(Ticks ticks) {
  return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond);
}

class Time {
 public:
  float TimeScale() const { return m_timeScale; }
  float FrameTime() const { return m_inFixedStep ? m_fixedStep : m_frameTime; }
  // The same length in ticks, exact: what a component that sums frame times adds up.
  Ticks FrameTicks() const { return m_inFixedStep ? m_fixedStepTicks : m_frameTicks; }
  Ticks UnscaledFrameTicks() const { return m_unscaledFrameTicks; }
  float UnscaledFrameTime() const { return m_unscaledFrameTime; }
  double Clock() const { return ToSeconds(m_clock); }
  double UnscaledClock() const { return ToSeconds(m_unscaledClock); }
  Ticks ClockTicks() const { return m_clock; }
  Ticks UnscaledClockTicks() const { return m_unscaledClock; }
  float SmoothedFrameTime() const { return m_smoothedFrameTime; }
  float FixedStep() const { return m_fixedStep; }
  std::int64_t FrameCount() const { return m_frameCount; }
  float FixedStepFraction() const { return m_stepFraction; }
  bool InFixedStep() const { return m_inFixedStep; }

  // Whether the game clock is past a deadline that a component keeps in game-clock seconds (a
  // spawner's next copy, a launcher's next shot), compared in whole ticks: a frame that lands
  // on the deadline exactly has not passed it, one tick later has.
  bool Passed(double deadline) const { return m_clock > ToTicks(deadline); }

 private:
  friend class Engine;
  float m_timeScale = 1.0f;
  float m_frameTime = 0.0f;
  float m_unscaledFrameTime = 0.0f;
  Ticks m_frameTicks = 0;
  Ticks m_unscaledFrameTicks = 0;
  Ticks m_fixedStepTicks = 0;
  Ticks m_clock = 0;
  Ticks m_unscaledClock = 0;
  float m_smoothedFrameTime = 0.0f;
  float m_fixedStep = 0.02f;
  std::int64_t m_frameCount = 0;
  float m_stepFraction = 0.0f;
  bool m_inFixedStep = false;
};

}  // namespace eva
