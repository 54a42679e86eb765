#pragma once
// The simulated headset runtime: headless runs, tests and the desktop. It plays one headset
// (chosen by `--headset go|rift|none` or the input timeline) with that device's display modes,
// foveation support and recommended eye-texture size, and notes every change it is asked for in
// the engine log, so a run shows what a real headset would have been told.
//
// Controllers and tracking come from the engine's Input, which the input timeline (headless)
// or the window (host/render/Desktop.cpp) fills: a controller's button, axis or stick is the
// Input name "<controller>/<name>" ("RightTouch/PrimaryHandTrigger"), the poses are "head",
// "left-hand" and "right-hand" (docs/input-timeline.md). On top of the head pose, the axes
// "Mouse X" and "Mouse Y" turn the head (mouse look, 20 degrees per unit, pitch within 89
// degrees of level); a new "head" pose starts the look again from it. A hand with no pose of
// its own is held in front of the head (0.2 to the side, 0.3 down, 0.3 forward) and points where
// the head looks, so a desktop player aims with the mouse.
//
//   [x] headset type, display frequency, foveation level, eye-texture resolution scale
//   [x] every controller role, buttons (held, went down, went up), triggers, sticks, touch pad
//   [x] virtual direction buttons and trigger buttons from the axes, active controller
//   [x] head and hand poses, camera rig anchors
//   [ ] haptics, controller battery, tracking loss

#include "host/xr/ControllerReading.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class EngineLog;
class Input;

class SimulatedHeadset final : public HeadsetRuntime {
 public:
  // Largest eye-texture scale accepted; larger requests are clamped to it.
  static constexpr float kMaxEyeTextureScale = 2.0f;

  // Without `input` the controllers rest and the head stays at the origin. Without
  // `desktopStandIn` only the controllers' own Input names and the poses count: keys, mouse and
  // pad press no controller and the mouse does not turn the head (the replay of a recorded
  // headset session, whose controllers and head are in the timeline).
  SimulatedHeadset(HeadsetType type, EngineLog& log, const Input* input = nullptr,
                   bool desktopStandIn = true);

  // Reads this frame's controllers and poses from the input, then poses the camera rigs.
  std::vector<PhaseSlot> Phases() const override { return {{Phase::FrameBegin, kFrameBeginOrder}}; }
  void OnFrameBegin() override;

  const ControllerState& Controller(RuntimeController controller) const override;
  RuntimeController ActiveController() const override { return m_active; }
  Pose TrackedPose(TrackedNode node) const override;
  std::span<const std::string_view> DesktopHelp() const override;

  HeadsetType Type() const override { return m_type; }
  float DisplayFrequency() const override { return m_frequency; }
  std::vector<float> AvailableDisplayFrequencies() const override;
  void SetDisplayFrequency(float hertz) override;
  FoveationLevel Foveation() const override { return m_foveation; }
  void SetFoveation(FoveationLevel level) override;
  float EyeTextureScale() const override { return m_scale; }
  void SetEyeTextureScale(float scale) override;
  EyeTextureSize DefaultEyeTextureSize() const override;
  EyeTextureSize CurrentEyeTextureSize() const override { return SizeAt(m_scale); }

 private:
  EyeTextureSize SizeAt(float scale) const;
  // Reads one controller's state; true when it was used this frame.
  bool ReadController(std::size_t index);
  void ReadTracking();

  HeadsetType m_type;
  EngineLog& m_log;
  const Input* m_input;
  bool m_desktopStandIn;
  std::array<ControllerTracker, kRuntimeControllerCount> m_controllers{};
  RuntimeController m_active;
  std::array<Pose, 3> m_poses{};  // by TrackedNode
  Pose m_headBase;                // the last "head" pose given
  float m_lookYaw = 0.0f, m_lookPitch = 0.0f;
  float m_frequency = 0.0f;
  FoveationLevel m_foveation = FoveationLevel::Off;
  float m_scale = 1.0f;
};

}  // namespace eva
