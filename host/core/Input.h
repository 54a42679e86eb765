#pragma once
// Player input for one frame: keys, the named desktop axes and buttons, controller buttons and
// axes, tracked poses and on-screen button clicks. A backend (the input timeline in headless
// runs, the window on the desktop) changes the raw state between frames; BeginFrame turns it
// into this frame's state, with "went down" and "went up" edges that last exactly one frame.
//
// Default desktop mapping: "Horizontal" = A/D and Left/Right arrows, "Vertical" = S/W and
// Down/Up arrows, each moving towards its target at 3 units per second (back to 0 at 3 per
// second, snapping through 0 on reversal); the button "Jump" = Space.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Math.h"

namespace eva {

// clang-format off
enum class Key : std::uint16_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Tab, Backspace,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Mouse0, Mouse1, Mouse2,
  Count
};
// clang-format on

// "A", "Alpha1", "Space", "Escape", "UpArrow", "Mouse0", ...
std::string_view KeyName(Key key);
std::optional<Key> KeyFromName(std::string_view name);

struct Pose {
  Vec3 position{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

class Input {
 public:
  // --- raw state, set by a backend before BeginFrame -------------------------------------------
  void SetKey(Key key, bool down);
  // Down and up within one frame: reads as went-down and went-up in the next frame.
  void TapKey(Key key);
  void SetControllerButton(std::string_view name, bool down);
  void TapControllerButton(std::string_view name);
  void SetControllerAxis(std::string_view name, float value);
  void SetStick(std::string_view name, Vec2 value);
  void SetPose(std::string_view name, const Pose& pose);
  // Forces a desktop axis to a value (nullopt: back to the keys).
  void OverrideAxis(std::string_view name, std::optional<float> value);
  void ClickGui(std::string_view label);
  // True for the desktop axes the keys drive ("Horizontal", "Vertical").
  bool HasDesktopAxis(std::string_view name) const { return FindAxis(name) != nullptr; }

  // Latches this frame's state from the raw state (the engine calls it once per frame).
  void BeginFrame(float unscaledDt);

  // --- this frame's state ---------------------------------------------------------------------
  bool GetKey(Key key) const { return m_now[Index(key)]; }
  bool GetKeyDown(Key key) const { return m_down[Index(key)]; }
  bool GetKeyUp(Key key) const { return m_up[Index(key)]; }
  // "Horizontal", "Vertical": smoothed, in [-1, 1]; unknown names read 0.
  float GetAxis(std::string_view name) const;
  float GetAxisRaw(std::string_view name) const;
  // Virtual buttons ("Jump").
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;
  bool GetControllerButton(std::string_view name) const;
  bool GetControllerButtonDown(std::string_view name) const;
  bool GetControllerButtonUp(std::string_view name) const;
  float GetControllerAxis(std::string_view name) const;
  Vec2 GetStick(std::string_view name) const;
  std::optional<Pose> GetPose(std::string_view name) const;
  bool GuiClicked(std::string_view label) const;

 private:
  static std::size_t Index(Key k) { return static_cast<std::size_t>(k); }
  struct Axis {
    std::string name;
    Key positive[2];
    Key negative[2];
    float value = 0.0f;
    std::optional<float> override;
  };
  struct ButtonState {
    bool held = false, last = false, tapped = false;
    bool now = false, down = false, up = false;
  };
  const Axis* FindAxis(std::string_view name) const;
  static const ButtonState* FindButton(const std::map<std::string, ButtonState, std::less<>>& m,
                                       std::string_view name);

  static constexpr std::size_t kKeys = static_cast<std::size_t>(Key::Count);
  std::array<bool, kKeys> m_held{}, m_last{}, m_tapped{};
  std::array<bool, kKeys> m_now{}, m_down{}, m_up{};
  std::vector<Axis> m_axes{
      {"Horizontal", {Key::D, Key::RightArrow}, {Key::A, Key::LeftArrow}, 0.0f, std::nullopt},
      {"Vertical", {Key::W, Key::UpArrow}, {Key::S, Key::DownArrow}, 0.0f, std::nullopt},
  };
  std::map<std::string, ButtonState, std::less<>> m_controllerButtons;
  std::map<std::string, float, std::less<>> m_controllerAxes;
  std::map<std::string, Vec2, std::less<>> m_sticks;
  std::map<std::string, Pose, std::less<>> m_poses;
  std::vector<std::string> m_guiPending, m_guiNow;
};

}  // namespace eva
