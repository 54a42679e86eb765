#pragma once
// The simulated headset runtime: headless runs, tests and the desktop. It plays one headset
// (chosen by `--headset go|rift|none` or the input timeline) with that device's display modes,
// foveation support and recommended eye-texture size, and notes every change it is asked for in
// the engine log, so a run shows what a real headset would have been told.
//
//   [x] headset type, display frequency, foveation level, eye-texture resolution scale
//   [ ] controllers, anchors and tracking (they come with locomotion; the input timeline already
//       carries poses and controller buttons)

#include "host/xr/HeadsetRuntime.h"

namespace eva {

class EngineLog;

class SimulatedHeadset final : public HeadsetRuntime {
 public:
  // Largest eye-texture scale accepted; larger requests are clamped to it.
  static constexpr float kMaxEyeTextureScale = 2.0f;

  SimulatedHeadset(HeadsetType type, EngineLog& log);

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

  HeadsetType m_type;
  EngineLog& m_log;
  float m_frequency = 0.0f;
  FoveationLevel m_foveation = FoveationLevel::Off;
  float m_scale = 1.0f;
};

}  // namespace eva
