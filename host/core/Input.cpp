/*
 * Turns raw key, button and click state into a view that holds for one frame. Setters and taps
 * record what a backend reports; BeginFrame folds that into now/down/up flags, moves the axes and
 * hands over the queued clicks, and the key, button and click getters read the result. Controller
 * axes, sticks and poses skip this latch: their getters return the last value set, even one set
 * mid-frame.
 */
#include "host/core/Input.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace eva {

namespace {

constexpr float kAxisSensitivity = 3.0f;
constexpr float kAxisGravity = 3.0f;

// clang-format off
constexpr std::array<std::string_view, static_cast<std::size_t>(Key::Count)> kKeyNames{
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8",
    "Alpha9",
    "Space", "Return", "Escape", "Tab", "Backspace",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Mouse0", "Mouse1", "Mouse2",
};
// clang-format on

}  // namespace

// An out-of-range value, Key::Count included, reads as "None". The table is indexed by enum value,
// so its order must follow Key.
std::string_view KeyName(Key key) {
  const auto i = static_cast<std::size_t>(key);
  return i < kKeyNames.size() ? kKeyNames[i] : "None";
}

// Matches the exact, case-sensitive name. "None" yields Key::None, while an unknown name yields
// nullopt.
std::optional<Key> KeyFromName(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i)
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  return std::nullopt;
}

void Input::SetKey(Key key, bool down) {
  m_held[Index(key)] = down;
}
// SetKey down and up between two BeginFrame calls would leave no edge; the tap flag stays set
// until BeginFrame consumes it.
void Input::TapKey(Key key) {
  m_tapped[Index(key)] = true;
}

void Input::SetControllerButton(std::string_view name, bool down) {
  auto it = m_controllerButtons.find(name);
  if (it == m_controllerButtons.end())
    it = m_controllerButtons.emplace(std::string(name), ButtonState{}).first;
  it->second.held = down;
}

void Input::TapControllerButton(std::string_view name) {
  auto it = m_controllerButtons.find(name);
  if (it == m_controllerButtons.end())
    it = m_controllerButtons.emplace(std::string(name), ButtonState{}).first;
  it->second.tapped = true;
}

void Input::SetControllerAxis(std::string_view name, float value) {
  m_controllerAxes.insert_or_assign(std::string(name), value);
}
void Input::SetStick(std::string_view name, Vec2 value) {
  m_sticks.insert_or_assign(std::string(name), value);
}
void Input::SetPose(std::string_view name, const Pose& pose) {
  m_poses.insert_or_assign(std::string(name), pose);
}

void Input::OverrideAxis(std::string_view name, std::optional<float> value) {
  for (Axis& a : m_axes)
    if (a.name == name) {
      a.override = value;
      // Applied at once, so GetAxis sees it before the next BeginFrame. Clearing the override
      // keeps the value, which then eases from there.
      if (value) a.value = *value;
    }
}

void Input::ClickGui(std::string_view label) {
  m_guiPending.emplace_back(label);
}

void Input::BeginFrame(float unscaledDt) {
  for (std::size_t i = 0; i < kKeys; ++i) {
    m_now[i] = m_held[i] || m_tapped[i];
    // A tap on an idle key gives now, down and up together; a tap on a held key gives down again
    // but no up.
    m_down[i] = (m_held[i] && !m_last[i]) || m_tapped[i];
    m_up[i] = (!m_held[i] && m_last[i]) || (m_tapped[i] && !m_held[i]);
    // Stores held, not now: otherwise a tap would report a second up in the next frame.
    m_last[i] = m_held[i];
    m_tapped[i] = false;
  }
  for (auto& [name, b] : m_controllerButtons) {
    b.now = b.held || b.tapped;
    b.down = (b.held && !b.last) || b.tapped;
    b.up = (!b.held && b.last) || (b.tapped && !b.held);
    b.last = b.held;
    b.tapped = false;
  }
  // Runs after the key loop because it reads m_now, so a tap also moves an axis for one frame.
  for (Axis& a : m_axes) {
    if (a.override) {
      a.value = *a.override;
      continue;
    }
    // Two keys of one direction count once; opposite directions cancel to 0 and the value decays.
    float target = 0.0f;
    if (m_now[Index(a.positive[0])] || m_now[Index(a.positive[1])]) target += 1.0f;
    if (m_now[Index(a.negative[0])] || m_now[Index(a.negative[1])]) target -= 1.0f;
    if (target != 0.0f) {
      // From -0.5 with target 1 and a step of 0.1 s, the value becomes 0, then 0.3.
      if (a.value * target < 0.0f) a.value = 0.0f;  // snap through zero on reversal
      a.value += target * kAxisSensitivity * unscaledDt;
      a.value = std::clamp(a.value, -1.0f, 1.0f);
    } else {
      const float step = kAxisGravity * unscaledDt;
      // Landing on 0 within one step keeps the value from overshooting: with step 0.3, 0.5 becomes
      // 0.2, then 0.
      a.value = std::fabs(a.value) <= step ? 0.0f : a.value - std::copysign(step, a.value);
    }
  }
  // Clicks queued since the last call become visible for this frame; the clear drops the previous
  // frame's.
  m_guiNow.swap(m_guiPending);
  m_guiPending.clear();
}

const Input::Axis* Input::FindAxis(std::string_view name) const {
  for (const Axis& a : m_axes)
    if (a.name == name) return &a;
  return nullptr;
}

float Input::GetAxis(std::string_view name) const {
  const Axis* a = FindAxis(name);
  return a ? a->value : 0.0f;
}

float Input::GetAxisRaw(std::string_view name) const {
  const Axis* a = FindAxis(name);
  if (a == nullptr) return 0.0f;
  // An override is returned as given, without clamping.
  if (a->override) return *a->override;
  float v = 0.0f;
  if (GetKey(a->positive[0]) || GetKey(a->positive[1])) v += 1.0f;
  if (GetKey(a->negative[0]) || GetKey(a->negative[1])) v -= 1.0f;
  return v;
}

bool Input::GetButton(std::string_view name) const {
  return name == "Jump" && GetKey(Key::Space);
}
bool Input::GetButtonDown(std::string_view name) const {
  return name == "Jump" && GetKeyDown(Key::Space);
}
bool Input::GetButtonUp(std::string_view name) const {
  return name == "Jump" && GetKeyUp(Key::Space);
}

const Input::ButtonState* Input::FindButton(
    const std::map<std::string, ButtonState, std::less<>>& m, std::string_view name) {
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

bool Input::GetControllerButton(std::string_view name) const {
  const ButtonState* b = FindButton(m_controllerButtons, name);
  return b && b->now;
}
bool Input::GetControllerButtonDown(std::string_view name) const {
  const ButtonState* b = FindButton(m_controllerButtons, name);
  return b && b->down;
}
bool Input::GetControllerButtonUp(std::string_view name) const {
  const ButtonState* b = FindButton(m_controllerButtons, name);
  return b && b->up;
}

float Input::GetControllerAxis(std::string_view name) const {
  auto it = m_controllerAxes.find(name);
  return it == m_controllerAxes.end() ? 0.0f : it->second;
}

Vec2 Input::GetStick(std::string_view name) const {
  auto it = m_sticks.find(name);
  return it == m_sticks.end() ? Vec2(0.0f) : it->second;
}

std::optional<Pose> Input::GetPose(std::string_view name) const {
  auto it = m_poses.find(name);
  if (it == m_poses.end()) return std::nullopt;
  return it->second;
}

// Asking does not consume the click, so several callers can see it in the same frame.
bool Input::GuiClicked(std::string_view label) const {
  return std::find(m_guiNow.begin(), m_guiNow.end(), label) != m_guiNow.end();
}

}  // namespace eva
