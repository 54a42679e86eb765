#include "host/xr/DesktopControls.h"

#include <algorithm>

#include "host/core/Input.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

namespace {

using B = RuntimeButton;
using C = RuntimeController;

// Several keys may name the same button, as Mouse2 and F do; their bits are ORed, so either one
// holds it.
struct KeyButton {
  Key key;
  B button;
};

// Keys and mouse buttons of a hand controller.
constexpr std::array<KeyButton, 16> kHandKeys{{
    {Key::W, B::PrimaryHandTrigger},
    {Key::Mouse0, B::One},
    {Key::Mouse1, B::Two},
    {Key::Mouse2, B::PrimaryIndexTrigger},
    {Key::F, B::PrimaryIndexTrigger},
    {Key::R, B::PrimaryThumbstick},
    {Key::T, B::PrimaryTouchpad},
    {Key::Z, B::PrimaryTouchpad},
    {Key::C, B::PrimaryTouchpad},
    {Key::Alpha1, B::PrimaryShoulder},
    {Key::Alpha2, B::SecondaryShoulder},
    {Key::Alpha3, B::SecondaryThumbstickUp},
    {Key::UpArrow, B::Up},
    {Key::DownArrow, B::Down},
    {Key::LeftArrow, B::Left},
    {Key::RightArrow, B::Right},
}};

constexpr std::array<KeyButton, 4> kRemoteKeys{{
    {Key::UpArrow, B::Up},
    {Key::DownArrow, B::Down},
    {Key::LeftArrow, B::Left},
    {Key::RightArrow, B::Right},
}};

// The desktop gamepad's Input names (host/render/Desktop.cpp).
struct PadButton {
  std::string_view name;
  B button;
};
constexpr std::array<PadButton, 5> kPadButtons{{
    {"A", B::One},
    {"B", B::Two},
    {"PrimaryShoulder", B::PrimaryShoulder},
    {"SecondaryShoulder", B::SecondaryShoulder},
    {"PrimaryThumbstickButton", B::PrimaryThumbstick},
}};

// The bit position is the enum value: One is 1 and gives 2, Two is 2 and gives 4. ControllerState
// tests the same positions, so both must change together. None would give bit 0 here, and no table
// lists it.
constexpr std::uint32_t Bit(B b) {
  return 1u << static_cast<unsigned>(b);
}

// Adds to the bits already in out and clears none, so it can be combined with the pad in either
// order.
template <std::size_t N>
void AddKeys(const Input& input, const std::array<KeyButton, N>& keys, DesktopInput& out) {
  for (const KeyButton& k : keys) {
    if (input.GetKey(k.key)) out.held |= Bit(k.button);
    if (input.GetKeyDown(k.key)) out.down |= Bit(k.button);
    if (input.GetKeyUp(k.key)) out.up |= Bit(k.button);
  }
}

// Buttons are ORed in, but the axes are assigned and replace what out held. The touch-pad axis is
// left alone, which keeps the value Z and C gave it.
void AddPad(const Input& input, DesktopInput& out) {
  for (const PadButton& p : kPadButtons) {
    if (input.GetControllerButton(p.name)) out.held |= Bit(p.button);
    if (input.GetControllerButtonDown(p.name)) out.down |= Bit(p.button);
    if (input.GetControllerButtonUp(p.name)) out.up |= Bit(p.button);
  }
  // Left trigger (Input "PrimaryIndexTrigger") is the grip, right trigger the index trigger.
  out.axis1D[static_cast<std::size_t>(RuntimeAxis1D::PrimaryHandTrigger)] =
      input.GetControllerAxis("PrimaryIndexTrigger");
  out.axis1D[static_cast<std::size_t>(RuntimeAxis1D::PrimaryIndexTrigger)] =
      input.GetControllerAxis("SecondaryIndexTrigger");
  out.axis2D[static_cast<std::size_t>(RuntimeAxis2D::PrimaryThumbstick)] =
      input.GetStick("PrimaryThumbstick");
  out.axis2D[static_cast<std::size_t>(RuntimeAxis2D::SecondaryThumbstick)] =
      input.GetStick("SecondaryThumbstick");
}

}  // namespace

DesktopInput ReadDesktopInput(const Input& input, RuntimeController controller) {
  DesktopInput out;
  const bool leftKeys = input.GetKey(Key::LeftControl);
  const bool left = controller == C::LeftTouch || controller == C::LeftGo;
  const bool right = controller == C::RightTouch || controller == C::RightGo;
  // Left Ctrl gives the keys to one hand at a time: while it is held, RightTouch gets no key bits
  // and LeftTouch gets them all.
  if ((left && leftKeys) || (right && !leftKeys)) {
    AddKeys(input, kHandKeys, out);
    // Z and C click the touch pad at its left and right edge.
    Vec2& pad = out.axis2D[static_cast<std::size_t>(RuntimeAxis2D::PrimaryTouchpad)];
    // Z alone gives x = -1, C alone 1, and both together cancel to 0, as does T, which clicks
    // without moving x.
    if (input.GetKey(Key::Z)) pad.x -= 1.0f;
    if (input.GetKey(Key::C)) pad.x += 1.0f;
  }
  // The remote ignores Left Ctrl, so an arrow key reaches it and the selected hand at once.
  if (controller == C::Remote) AddKeys(input, kRemoteKeys, out);
  // The pad feeds the right hand even while Left Ctrl has moved the keys to the left. A controller
  // that matches no branch, such as None, returns all zeros.
  if (controller == C::Gamepad || right) AddPad(input, out);
  return out;
}

}  // namespace eva
