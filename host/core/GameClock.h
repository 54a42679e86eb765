#pragma once
// Deadlines on the game clock, for the kinds that keep one in a field (spawners, launchers).
//
// Both values are game-clock seconds, and the comparison is Time::Passed's: in whole ticks
// (host/core/Time.h), so a frame that lands on the deadline exactly (72 frames of 1/72 s after a
// spawn) does not pass it, at every clock value.

#include "host/core/Time.h"

namespace eva {

// True when `clock` is later than `deadline`.
inline bool ClockPassed(double clock, double deadline) {
  return ToTicks(clock) > ToTicks(deadline);
}

}  // namespace eva
