#include "host/xr/SimulatedHeadset.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "host/core/Log.h"

namespace eva {

namespace {

// What each simulated device offers. The first display frequency is the one it starts at.
struct Profile {
  HeadsetType type;
  std::vector<float> frequencies;
  bool foveation;
  EyeTextureSize eye;
};

const Profile& ProfileOf(HeadsetType type) {
  static const std::array<Profile, 3> kProfiles{{
      {HeadsetType::None, {}, false, {0, 0}},
      {HeadsetType::OculusGo, {60.0f, 72.0f}, true, {1024, 1024}},
      {HeadsetType::OculusRift, {90.0f}, false, {1344, 1600}},
  }};
  for (const Profile& p : kProfiles)
    if (p.type == type) return p;
  return kProfiles[0];
}

}  // namespace

std::string_view HeadsetTypeName(HeadsetType type) {
  switch (type) {
    case HeadsetType::None:
      return "none";
    case HeadsetType::OculusGo:
      return "Oculus Go";
    case HeadsetType::OculusRift:
      return "Oculus Rift";
  }
  return "none";
}

std::optional<HeadsetType> HeadsetTypeFromOption(std::string_view option) {
  if (option == "none") return HeadsetType::None;
  if (option == "go") return HeadsetType::OculusGo;
  if (option == "rift") return HeadsetType::OculusRift;
  return std::nullopt;
}

std::string_view FoveationLevelName(FoveationLevel level) {
  switch (level) {
    case FoveationLevel::Off:
      return "off";
    case FoveationLevel::Low:
      return "low";
    case FoveationLevel::Medium:
      return "medium";
    case FoveationLevel::High:
      return "high";
  }
  return "off";
}

SimulatedHeadset::SimulatedHeadset(HeadsetType type, EngineLog& log) : m_type(type), m_log(log) {
  const Profile& p = ProfileOf(type);
  if (!p.frequencies.empty()) m_frequency = p.frequencies.front();
  if (type != HeadsetType::None)
    m_log.Info("headset: simulated {} (display {} Hz, foveation {}, eye texture {}x{})",
               HeadsetTypeName(type), m_frequency, FoveationLevelName(m_foveation), p.eye.width,
               p.eye.height);
}

std::vector<float> SimulatedHeadset::AvailableDisplayFrequencies() const {
  return ProfileOf(m_type).frequencies;
}

void SimulatedHeadset::SetDisplayFrequency(float hertz) {
  const std::vector<float>& offered = ProfileOf(m_type).frequencies;
  const auto match = std::find_if(offered.begin(), offered.end(),
                                  [&](float f) { return std::fabs(f - hertz) < 0.01f; });
  if (match == offered.end()) {
    if (m_type == HeadsetType::None)
      m_log.Info("headset: no headset display; a display frequency of {} Hz has no effect", hertz);
    else
      m_log.Info("headset: the {} offers no {} Hz display mode ({} Hz); it stays at {} Hz",
                 HeadsetTypeName(m_type), hertz, fmt::join(offered, ", "), m_frequency);
    return;
  }
  if (*match == m_frequency) return;
  m_log.Info("headset: display frequency {} Hz -> {} Hz", m_frequency, *match);
  m_frequency = *match;
}

void SimulatedHeadset::SetFoveation(FoveationLevel level) {
  if (!ProfileOf(m_type).foveation) {
    if (level != m_foveation)
      m_log.Info("headset: {} has no foveated rendering; the foveation level stays {}",
                 m_type == HeadsetType::None ? "the desktop view" : HeadsetTypeName(m_type),
                 FoveationLevelName(m_foveation));
    return;
  }
  if (level == m_foveation) return;
  m_log.Info("headset: foveation level {} -> {}", FoveationLevelName(m_foveation),
             FoveationLevelName(level));
  m_foveation = level;
}

void SimulatedHeadset::SetEyeTextureScale(float scale) {
  if (!(scale > 0.0f)) {
    m_log.Warning("headset: an eye-texture resolution scale of {} is not above 0; it stays {}",
                  scale, m_scale);
    return;
  }
  if (scale > kMaxEyeTextureScale) {
    m_log.Warning("headset: an eye-texture resolution scale of {} is above {}; using {}", scale,
                  kMaxEyeTextureScale, kMaxEyeTextureScale);
    scale = kMaxEyeTextureScale;
  }
  if (scale == m_scale) return;
  const EyeTextureSize before = SizeAt(m_scale), after = SizeAt(scale);
  m_log.Info("headset: eye-texture resolution scale {} -> {} (each eye {}x{} -> {}x{})", m_scale,
             scale, before.width, before.height, after.width, after.height);
  m_scale = scale;
}

EyeTextureSize SimulatedHeadset::DefaultEyeTextureSize() const {
  return ProfileOf(m_type).eye;
}

EyeTextureSize SimulatedHeadset::SizeAt(float scale) const {
  const EyeTextureSize eye = ProfileOf(m_type).eye;
  const auto scaled = [&](int n) {
    return n == 0 ? 0 : std::max(1, static_cast<int>(std::lround(static_cast<double>(n) * scale)));
  };
  return {scaled(eye.width), scaled(eye.height)};
}

}  // namespace eva
