#pragma once
// The headset's controllers, buttons and axes by role, and the names scene data and input
// timelines use for them ("LeftTouch", "PrimaryHandTrigger", ...; RuntimeController::None and
// RuntimeButton::None are "None"). The headset runtime (host/xr/HeadsetRuntime.h) reports their
// state; the input timeline names them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "host/core/Enum.h"

namespace eva {

// Controllers by role. LeftGo and RightGo are a Go's single hand-held controller, held in the
// left or the right hand.
enum class RuntimeController : std::uint8_t {
  None,
  LeftTouch,
  RightTouch,
  LeftGo,
  RightGo,
  Remote,
  Gamepad,
};
inline constexpr std::size_t kRuntimeControllerCount = 7;

// Buttons by role. Up, Down, Left, Right and SecondaryThumbstickUp are virtual: the runtime
// derives them from the sticks and the touch pad (see the contract above).
enum class RuntimeButton : std::uint8_t {
  None,
  One,
  Two,
  PrimaryIndexTrigger,
  PrimaryHandTrigger,
  PrimaryShoulder,
  SecondaryShoulder,
  PrimaryThumbstick,  // the primary thumbstick clicked
  PrimaryTouchpad,    // the primary touch pad clicked
  SecondaryThumbstickUp,
  Up,
  Down,
  Left,
  Right,
};
inline constexpr std::size_t kRuntimeButtonCount = 14;

// 0 (released) to 1 (fully pressed).
enum class RuntimeAxis1D : std::uint8_t { PrimaryIndexTrigger, PrimaryHandTrigger };
// x (right) and y (up), each -1 to 1.
enum class RuntimeAxis2D : std::uint8_t { PrimaryThumbstick, PrimaryTouchpad, SecondaryThumbstick };

template <>
struct EnumTraits<RuntimeController> {
  static constexpr std::string_view kName = "RuntimeController";
  static constexpr std::array kMembers{
      std::pair{RuntimeController::None, std::string_view("None")},
      std::pair{RuntimeController::LeftTouch, std::string_view("LeftTouch")},
      std::pair{RuntimeController::RightTouch, std::string_view("RightTouch")},
      std::pair{RuntimeController::LeftGo, std::string_view("LeftGo")},
      std::pair{RuntimeController::RightGo, std::string_view("RightGo")},
      std::pair{RuntimeController::Remote, std::string_view("Remote")},
      std::pair{RuntimeController::Gamepad, std::string_view("Gamepad")},
  };
};

template <>
struct EnumTraits<RuntimeButton> {
  static constexpr std::string_view kName = "RuntimeButton";
  static constexpr std::array kMembers{
      std::pair{RuntimeButton::None, std::string_view("None")},
      std::pair{RuntimeButton::One, std::string_view("One")},
      std::pair{RuntimeButton::Two, std::string_view("Two")},
      std::pair{RuntimeButton::PrimaryIndexTrigger, std::string_view("PrimaryIndexTrigger")},
      std::pair{RuntimeButton::PrimaryHandTrigger, std::string_view("PrimaryHandTrigger")},
      std::pair{RuntimeButton::PrimaryShoulder, std::string_view("PrimaryShoulder")},
      std::pair{RuntimeButton::SecondaryShoulder, std::string_view("SecondaryShoulder")},
      std::pair{RuntimeButton::PrimaryThumbstick, std::string_view("PrimaryThumbstick")},
      std::pair{RuntimeButton::PrimaryTouchpad, std::string_view("PrimaryTouchpad")},
      std::pair{RuntimeButton::SecondaryThumbstickUp, std::string_view("SecondaryThumbstickUp")},
      std::pair{RuntimeButton::Up, std::string_view("Up")},
      std::pair{RuntimeButton::Down, std::string_view("Down")},
      std::pair{RuntimeButton::Left, std::string_view("Left")},
      std::pair{RuntimeButton::Right, std::string_view("Right")},
  };
};

template <>
struct EnumTraits<RuntimeAxis1D> {
  static constexpr std::string_view kName = "RuntimeAxis1D";
  static constexpr std::array kMembers{
      std::pair{RuntimeAxis1D::PrimaryIndexTrigger, std::string_view("PrimaryIndexTrigger")},
      std::pair{RuntimeAxis1D::PrimaryHandTrigger, std::string_view("PrimaryHandTrigger")},
  };
};

template <>
struct EnumTraits<RuntimeAxis2D> {
  static constexpr std::string_view kName = "RuntimeAxis2D";
  static constexpr std::array kMembers{
      std::pair{RuntimeAxis2D::PrimaryThumbstick, std::string_view("PrimaryThumbstick")},
      std::pair{RuntimeAxis2D::PrimaryTouchpad, std::string_view("PrimaryTouchpad")},
      std::pair{RuntimeAxis2D::SecondaryThumbstick, std::string_view("SecondaryThumbstick")},
  };
};

}  // namespace eva
