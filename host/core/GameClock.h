#pragma once
// Deadlines on the game clock, for the kinds that keep one in a field (spawners, launchers).
//
// The game clock is a running sum of frame times, so a deadline that a whole number of frames
// reaches exactly (72 frames of 1/72 s after a spawn) comes out a hair early or late. "The clock
// is past the deadline" therefore means past it by more than that round-off, as the scheduler's
// waits allow for it: a frame that lands on the deadline does not pass it, whatever the
// round-off did, so the same scene runs alike at every clock value.

namespace eva {

inline constexpr double kClockRoundOff = 1e-9;

// True when `clock` is later than `deadline`.
inline bool ClockPassed(double clock, double deadline) {
  return clock > deadline + kClockRoundOff;
}

}  // namespace eva
