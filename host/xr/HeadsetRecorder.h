#pragma once
// Records a real headset's session as input timeline events: each frame, after the headset has
// read its controllers and tracking, what changed of the head and hand poses (position and the
// exact orientation quaternion) and of every controller's own inputs (the buttons that are not
// derived, as down, up or tap; the trigger axes; the sticks and touch pad). The virtual and
// trigger buttons are not written: the simulated headset derives them from the axes by the same
// code (host/xr/ControllerReading.h), so the replay reads the same states. The timeline says the
// headset type and that the desktop does not stand in for the headset, so that
// `eva run --input FILE` replays the session on the simulated headset to the same snapshots.

#include <array>
#include <cstdint>

#include "host/core/Engine.h"
#include "host/input/TimelineRecorder.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class HeadsetRecorder : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "headset recorder";
  // Right after the headset runtime has read the frame's input.
  static constexpr int kOrder = HeadsetRuntime::kFrameBeginOrder + 1;

  HeadsetRecorder(Engine& engine, TimelineRecorder& recorder);

  std::vector<PhaseSlot> Phases() const override { return {{Phase::FrameBegin, kOrder}}; }
  void OnFrameBegin() override;

 private:
  Engine& m_engine;
  TimelineRecorder& m_recorder;
  bool m_first = true;
  std::array<ControllerState, kRuntimeControllerCount> m_last{};
  std::array<Pose, 3> m_poses{};
};

}  // namespace eva
