/*
 * Plays a headset without hardware: fixed per-device data answers display, foveation and
 * texture-size requests, and the engine's Input supplies controllers and poses. OnFrameBegin()
 * reads the controllers through their trackers, picks the active one from those used, recomputes
 * head and hand poses and then poses the rigs; queries during the frame return that stored state.
 * The setters check a request against the device's data, log a change or a refusal and store what
 * was accepted. Input may be null, in which case controllers and poses keep their resting values.
 */
#include "host/xr/SimulatedHeadset.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "host/core/Input.h"
#include "host/core/Log.h"
#include "host/xr/ControllerReading.h"
#include "host/xr/DesktopControls.h"

namespace eva {

namespace {

// What each simulated device offers. The first display frequency is the one it starts at.
struct Profile {
  HeadsetType type;
  // Empty means there is no headset display: every SetDisplayFrequency() request is then refused
  // and the frequency stays 0.
  std::vector<float> frequencies;
  bool foveation;
  // Size of each eye at scale 1; SizeAt() multiplies it.
  EyeTextureSize eye;
};

// Returns a reference into a static table, so callers may hold on to it. A type without an entry
// gets the None profile.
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

// A "Mouse X" value of 0.5 turns the head 10 degrees.
constexpr float kLookDegreesPerUnit = 20.0f;
constexpr float kMaxPitch = 89.0f;
// In the head's own axes: x to the side, y up, z forward.
const Vec3 kLeftHandOffset{-0.2f, -0.3f, 0.3f};
const Vec3 kRightHandOffset{0.2f, -0.3f, 0.3f};

// The Input names of every controller's buttons and axes, made once: "RightTouch/One", ...
struct Names {
  std::array<std::array<std::string, kRuntimeButtonCount>, kRuntimeControllerCount> button;
  std::array<std::array<std::string, 2>, kRuntimeControllerCount> axis1D;
  std::array<std::array<std::string, 3>, kRuntimeControllerCount> axis2D;
};

// Built on the first call and then reused, so reading controllers each frame formats no strings.
// Enum values serve as array indices, so each must stay below its count.
const Names& InputNames() {
  static const Names names = [] {
    Names n;
    for (const auto& [c, cname] : EnumTraits<RuntimeController>::kMembers) {
      const auto ci = static_cast<std::size_t>(c);
      for (const auto& [b, bname] : EnumTraits<RuntimeButton>::kMembers)
        n.button[ci][static_cast<std::size_t>(b)] = fmt::format("{}/{}", cname, bname);
      for (const auto& [a, aname] : EnumTraits<RuntimeAxis1D>::kMembers)
        n.axis1D[ci][static_cast<std::size_t>(a)] = fmt::format("{}/{}", cname, aname);
      for (const auto& [a, aname] : EnumTraits<RuntimeAxis2D>::kMembers)
        n.axis2D[ci][static_cast<std::size_t>(a)] = fmt::format("{}/{}", cname, aname);
    }
    return n;
  }();
  return names;
}

}  // namespace

// These strings are also the pose names looked up in Input, so changing one breaks the input
// timelines that use it.
std::string_view TrackedNodeName(TrackedNode node) {
  switch (node) {
    case TrackedNode::Head:
      return "head";
    case TrackedNode::LeftHand:
      return "left-hand";
    case TrackedNode::RightHand:
      return "right-hand";
  }
  return "head";
}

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

// Matches exactly, including case. An unknown option gives nullopt, which the caller can tell
// apart from a valid "none".
std::optional<HeadsetType> HeadsetTypeFromOption(std::string_view option) {
  if (option == "none") return HeadsetType::None;
  if (option == "go") return HeadsetType::OculusGo;
  if (option == "rift") return HeadsetType::OculusRift;
  return std::nullopt;
}

// The inverse of HeadsetTypeFromOption(); keep the two in step so that an option survives the
// round trip.
std::string_view HeadsetTypeOption(HeadsetType type) {
  switch (type) {
    case HeadsetType::None:
      return "none";
    case HeadsetType::OculusGo:
      return "go";
    case HeadsetType::OculusRift:
      return "rift";
  }
  return "none";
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

SimulatedHeadset::SimulatedHeadset(HeadsetType type, EngineLog& log, const Input* input,
                                   bool desktopStandIn)
    : m_type(type),
      m_log(log),
      m_input(input),
      m_desktopStandIn(desktopStandIn),
      m_active(MainController(type)) {
  // Fills the poses now, so that TrackedPose() has values before the first frame begins.
  ReadTracking();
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

// Accepts a request within 0.01 Hz of an offered mode and stores the table's value, not the
// request: 59.995 on the Go selects 60, while 72.3 is refused. Storing table values is what lets
// the later == test detect an unchanged mode.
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
  // Without foveation support, asking for the current level is silent; asking for another is
  // logged and ignored.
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
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(scale > 0.0f)) {
    m_log.Warning("headset: an eye-texture resolution scale of {} is not above 0; it stays {}",
                  scale, m_scale);
    return;
  }
  // Clamped before the comparison with the current scale, so repeated requests for 3 change the
  // scale to 2 once and afterwards repeat only the warning.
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

// Rounds to the nearest pixel and keeps a real display at 1 pixel or more: the Rift's 1344x1600 at
// 0.7 becomes 941x1120. The None profile's 0x0 stays 0x0 at any scale.
EyeTextureSize SimulatedHeadset::SizeAt(float scale) const {
  const EyeTextureSize eye = ProfileOf(m_type).eye;
  const auto scaled = [&](int n) {
    return n == 0 ? 0 : std::max(1, static_cast<int>(std::lround(static_cast<double>(n) * scale)));
  };
  return {scaled(eye.width), scaled(eye.height)};
}

}  // namespace eva

namespace eva {

void SimulatedHeadset::OnFrameBegin() {
  if (m_input != nullptr) {
    std::array<bool, kRuntimeControllerCount> used{};
    // Slot 0 is RuntimeController::None and is never read, so its state stays at rest. All
    // controllers are read before the choice below, which needs the complete `used` array.
    for (std::size_t c = 1; c < kRuntimeControllerCount; ++c) used[c] = ReadController(c);
    // Several used in one frame: a desktop key presses a hand of both headsets.
    m_active = NextActiveController(m_active, used, m_type);
    ReadTracking();
  }
  PoseRigs();
}

// An index out of range falls back to slot 0, the resting state of None.
const ControllerState& SimulatedHeadset::Controller(RuntimeController controller) const {
  const auto i = static_cast<std::size_t>(controller);
  return m_controllers[i < kRuntimeControllerCount ? i : 0].state;
}

bool SimulatedHeadset::ReadController(std::size_t c) {
  const Names& names = InputNames();
  const Input& in = *m_input;

  // The controller's own Input names, and what the desktop stands in with (keys, mouse, pad).
  const DesktopInput desk =
      m_desktopStandIn ? ReadDesktopInput(in, static_cast<RuntimeController>(c)) : DesktopInput{};
  RawControllerInput raw;
  raw.held = desk.held;
  raw.down = desk.down;
  raw.up = desk.up;
  for (std::size_t b = 1; b < kRuntimeButtonCount; ++b) {
    const std::string& name = names.button[c][b];
    // Button b is bit b of the masks, so button 3 is 0x8; the 32-bit masks limit the count to 32.
    // Bits are only added, so either source can press a button.
    const std::uint32_t bit = 1u << b;
    if (in.GetControllerButton(name)) raw.held |= bit;
    if (in.GetControllerButtonDown(name)) raw.down |= bit;
    if (in.GetControllerButtonUp(name)) raw.up |= bit;
  }

  // Axes as given (the controller's own value where it has one, else the desktop's).
  const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  for (std::size_t a = 0; a < raw.axis1D.size(); ++a) {
    float v = finite(in.GetControllerAxis(names.axis1D[c][a]));
    // The desktop value fills in only when the controller's axis is exactly 0 or not finite; the
    // two are never summed.
    if (v == 0.0f) v = finite(desk.axis1D[a]);
    raw.axis1D[a] = v;
  }
  for (std::size_t a = 0; a < raw.axis2D.size(); ++a) {
    Vec2 v = in.GetStick(names.axis2D[c][a]);
    v = Vec2(finite(v.x), finite(v.y));
    // A stick is replaced as a whole: an own value of (0, 0.3) is kept, and its zero x is not
    // filled from the desktop.
    if (v == Vec2(0.0f)) v = Vec2(finite(desk.axis2D[a].x), finite(desk.axis2D[a].y));
    raw.axis2D[a] = v;
  }
  return m_controllers[c].Update(raw);
}

// Computes the head first, since a hand without a pose of its own is placed from it.
void SimulatedHeadset::ReadTracking() {
  Pose head = m_headBase;
  if (m_input != nullptr) {
    // Only a pose that differs from the stored base restarts the look. Input that repeats the same
    // pose each frame thus leaves the mouse look intact.
    if (const auto given = m_input->GetPose(TrackedNodeName(TrackedNode::Head));
        given &&
        (given->position != m_headBase.position || given->rotation != m_headBase.rotation)) {
      m_headBase = *given;
      m_lookYaw = m_lookPitch = 0.0f;
    }
    // Added after a possible reset, so this frame's mouse movement already counts from the new
    // base.
    m_lookYaw =
        WrapDegrees(m_lookYaw + m_input->GetControllerAxis("Mouse X") * kLookDegreesPerUnit);
    // Mouse Y is subtracted: +1 takes a level pitch to -20. From 80, a value of -1 would give 100
    // and is held at 89, which keeps the head from tipping over.
    m_lookPitch =
        std::clamp(m_lookPitch - m_input->GetControllerAxis("Mouse Y") * kLookDegreesPerUnit,
                   -kMaxPitch, kMaxPitch);
    head.position = m_headBase.position;
    // The look is multiplied on the right, so it turns within the base pose's own axes.
    // Normalizing removes the rounding error of the product.
    head.rotation = m_desktopStandIn
                        ? glm::normalize(m_headBase.rotation *
                                         QuatFromEuler(Vec3(m_lookPitch, m_lookYaw, 0.0f)))
                        : m_headBase.rotation;
  }
  m_poses[static_cast<std::size_t>(TrackedNode::Head)] = head;
  const auto hand = [&](TrackedNode node, const Vec3& offset) {
    // A given hand pose is taken as it is, not relative to the head; otherwise the offset turns
    // with the head and the hand shares its rotation.
    std::optional<Pose> given;
    if (m_input != nullptr) given = m_input->GetPose(TrackedNodeName(node));
    m_poses[static_cast<std::size_t>(node)] =
        given ? *given : Pose{head.position + head.rotation * offset, head.rotation};
  };
  hand(TrackedNode::LeftHand, kLeftHandOffset);
  hand(TrackedNode::RightHand, kRightHandOffset);
}

// Clears held buttons, the head base and the mouse look, then recomputes the poses at once so that
// none from before remain until the next frame. Display frequency, foveation and texture scale are
// left as they are.
void SimulatedHeadset::Rest() {
  m_controllers = {};
  m_active =
      m_type == HeadsetType::OculusGo ? RuntimeController::RightGo : RuntimeController::RightTouch;
  m_headBase = {};
  m_lookYaw = m_lookPitch = 0.0f;
  ReadTracking();
}

std::span<const std::string_view> SimulatedHeadset::DesktopHelp() const {
  if (!m_desktopStandIn) return {};
  return kDesktopHelp;
}

// Returns a copy of the pose last computed by ReadTracking(); the node indexes the array directly
// and must be one of the three enumerators.
Pose SimulatedHeadset::TrackedPose(TrackedNode node) const {
  return m_poses[static_cast<std::size_t>(node)];
}

}  // namespace eva
