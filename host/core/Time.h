#pragma once
// Game time. The frame loop is the only writer; components read. Nothing here reads a wall
// clock: the loop passes each frame's unscaled length in.
//
//   time scale    one global factor (1 normal, 0 frozen), kept across scene switches
//   frame time    scaled seconds since the previous frame; 0 while frozen; inside physics-step
//                 hooks it is the fixed step
//   game clock    scaled seconds since the game started, one value per frame
//   smoothed      an exponential average of recent scaled frame times
//   step fraction how far the game clock is past the last fixed step, in fixed steps: 0 right on
//                 a step, towards 1 just before the next. What is drawn between two physics
//                 steps is drawn at this fraction of the way from the earlier to the later.

#include <cstdint>

namespace eva {

class Time {
 public:
  float TimeScale() const { return m_timeScale; }
  float FrameTime() const { return m_inFixedStep ? m_fixedStep : m_frameTime; }
  float UnscaledFrameTime() const { return m_unscaledFrameTime; }
  double Clock() const { return m_clock; }
  double UnscaledClock() const { return m_unscaledClock; }
  float SmoothedFrameTime() const { return m_smoothedFrameTime; }
  float FixedStep() const { return m_fixedStep; }
  std::int64_t FrameCount() const { return m_frameCount; }
  float FixedStepFraction() const { return m_stepFraction; }
  bool InFixedStep() const { return m_inFixedStep; }

 private:
  friend class Engine;
  float m_timeScale = 1.0f;
  float m_frameTime = 0.0f;
  float m_unscaledFrameTime = 0.0f;
  double m_clock = 0.0;
  double m_unscaledClock = 0.0;
  float m_smoothedFrameTime = 0.0f;
  float m_fixedStep = 0.02f;
  std::int64_t m_frameCount = 0;
  float m_stepFraction = 0.0f;
  bool m_inFixedStep = false;
};

}  // namespace eva
