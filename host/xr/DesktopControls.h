#pragma once
// The desktop's stand-in for the headset's controllers, read by the simulated headset in every
// run (so a session recorded in the window, which records keys and pad buttons, replays headless
// frame for frame). Keys and mouse buttons press buttons of one hand controller: the right hand
// (RightTouch and RightGo) normally, the left hand (LeftTouch and LeftGo) while Left Ctrl is held.
// The arrow keys are also the remote's directions. The desktop gamepad (host/render/Desktop.cpp
// writes its controls under their own Input names) is the Gamepad controller and, at the same
// time, the right hand's sticks, triggers and buttons. Mouse look turns the head (the simulated
// headset's "Mouse X" and "Mouse Y").
//
// kDesktopHelp is the mapping as the F1 overlay shows it (host/render/Gui.h) and as
// docs/locomotion.md lists it.

#include <array>
#include <cstdint>
#include <string_view>

#include "host/core/Math.h"

namespace eva {

class Input;
enum class RuntimeController : std::uint8_t;

// What the desktop adds to one controller in this frame.
struct DesktopInput {
  std::uint32_t held = 0, down = 0, up = 0;  // bit (1 << RuntimeButton)
  std::array<float, 2> axis1D{};             // by RuntimeAxis1D; 0 where the desktop gives none
  std::array<Vec2, 3> axis2D{};              // by RuntimeAxis2D
};

DesktopInput ReadDesktopInput(const Input& input, RuntimeController controller);

inline constexpr std::array<std::string_view, 16> kDesktopHelp{
    "Desktop controls (F1 hides)",
    "Mouse: look (turns the head; the free hands point where you look)",
    "W: hand trigger (grip)             left click: button One",
    "right click: button Two            middle click or F: index trigger",
    "arrow keys: stick up/down/left/right (also the remote's)",
    "Z / C: touch-pad click left / right   T: touch-pad click",
    "R: thumbstick click                1 / 2: primary / secondary shoulder",
    "3: secondary thumbstick up",
    "Hold Left Ctrl: the keys above press the left hand instead of the right",
    "Keyboard scheme: W A S D move, Q / E turn 45 degrees",
    "Gamepad: left stick = thumbstick, left trigger = grip,",
    "  right trigger = index trigger, A / B = One / Two,",
    "  bumpers = shoulders, left stick click = thumbstick click,",
    "  right stick = look",
    "Escape: free the mouse (click to capture it again)",
    "F1: show or hide this help",
};

}  // namespace eva
