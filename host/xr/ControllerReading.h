#pragma once
// How a backend's raw controller readings become the headset runtime's controller state: the one
// place where the virtual direction buttons, the trigger buttons and their thresholds, the
// one-frame edges and the active controller rule of the contract (host/xr/HeadsetRuntime.h) are
// worked out. The simulated runtime feeds it from the engine's Input, the OpenXR backend from
// its actions.

#include <array>
#include <cstdint>

#include "host/xr/HeadsetRuntime.h"

namespace eva {

// One controller's readings in a frame, before the runtime derives its own buttons.
struct RawControllerInput {
  std::uint32_t held = 0, down = 0, up = 0;  // digital sources, bit (1 << RuntimeButton)
  std::array<float, 2> axis1D{};             // by RuntimeAxis1D, 0 to 1 (clamped)
  std::array<Vec2, 3> axis2D{};              // by RuntimeAxis2D, -1 to 1 each (clamped)
};

// A controller's state from frame to frame.
struct ControllerTracker {
  ControllerState state;
  std::uint32_t derived = 0;  // the buttons derived from the axes in the last frame

  // Takes this frame's readings: axes clamped to their ranges (a value that is not finite reads
  // 0), a trigger held as a button reads fully pressed, the trigger and virtual buttons derived
  // from the axes with their press and release thresholds and ORed with the digital sources, and
  // the edges of the frame. True when the controller was used this frame (a button went down or
  // an axis left its rest).
  bool Update(const RawControllerInput& raw);
  // Nothing held, axes at rest; a button held until now goes up in this frame.
  void Release();
};

// The controller a headset of `type` starts with: RightGo on a Go, RightTouch otherwise.
RuntimeController MainController(HeadsetType type);

// The active controller after a frame in which the controllers marked in `used` (by
// RuntimeController) were used: `active` stays if it was used or nothing was; otherwise the first
// used one, the headset's own controllers first (a Go's before the Touch controllers, the others'
// Touch controllers before the Go's).
RuntimeController NextActiveController(RuntimeController active,
                                       const std::array<bool, kRuntimeControllerCount>& used,
                                       HeadsetType type);

}  // namespace eva
