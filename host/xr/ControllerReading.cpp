#include "host/xr/ControllerReading.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace eva {

namespace {

using B = RuntimeButton;
using C = RuntimeController;

// A button held from `press` on and let go under `release`.
bool Hysteresis(bool wasHeld, float value, float press, float release) {
  return wasHeld ? value >= release : value >= press;
}

float Finite(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

bool ControllerTracker::Update(const RawControllerInput& raw) {
  ControllerState& s = state;
  const ControllerState before = s;

  std::array<float, 2> analog{};
  for (std::size_t a = 0; a < analog.size(); ++a)
    analog[a] = std::clamp(Finite(raw.axis1D[a]), 0.0f, 1.0f);
  for (std::size_t a = 0; a < s.axis2D.size(); ++a)
    s.axis2D[a] =
        glm::clamp(Vec2(Finite(raw.axis2D[a].x), Finite(raw.axis2D[a].y)), Vec2(-1.0f), Vec2(1.0f));
  s.axis1D[0] = (raw.held & ControllerState::Bit(B::PrimaryIndexTrigger)) ? 1.0f : analog[0];
  s.axis1D[1] = (raw.held & ControllerState::Bit(B::PrimaryHandTrigger)) ? 1.0f : analog[1];

  // Buttons derived from the axes.
  const std::uint32_t was = derived;
  std::uint32_t now = 0;
  const auto derive = [&](B b, float value, float press, float release) {
    const std::uint32_t bit = ControllerState::Bit(b);
    if (Hysteresis((was & bit) != 0, value, press, release)) now |= bit;
  };
  const Vec2 stick = s.axis2D[0], pad = s.axis2D[1], second = s.axis2D[2];
  derive(B::PrimaryIndexTrigger, analog[0], kTriggerPress, kTriggerRelease);
  derive(B::PrimaryHandTrigger, analog[1], kTriggerPress, kTriggerRelease);
  derive(B::Up, std::max(stick.y, pad.y), kDirectionPress, kDirectionRelease);
  derive(B::Down, -std::min(stick.y, pad.y), kDirectionPress, kDirectionRelease);
  derive(B::Right, std::max(stick.x, pad.x), kDirectionPress, kDirectionRelease);
  derive(B::Left, -std::min(stick.x, pad.x), kDirectionPress, kDirectionRelease);
  derive(B::SecondaryThumbstickUp, second.y, kDirectionPress, kDirectionRelease);
  derived = now;

  s.held = raw.held | now;
  // An edge of a derived button counts only where the digital source does not hold it already.
  s.down = raw.down | (now & ~was & ~before.held);
  s.up = raw.up | (was & ~now & ~raw.held);

  bool used = s.down != 0;
  for (std::size_t a = 0; a < s.axis1D.size() && !used; ++a)
    used = s.axis1D[a] != 0.0f && before.axis1D[a] == 0.0f;
  for (std::size_t a = 0; a < s.axis2D.size() && !used; ++a)
    used = s.axis2D[a] != Vec2(0.0f) && before.axis2D[a] == Vec2(0.0f);
  return used;
}

void ControllerTracker::Release() {
  state.up = state.held;
  state.held = state.down = 0;
  state.axis1D = {};
  state.axis2D = {};
  derived = 0;
}

RuntimeController MainController(HeadsetType type) {
  return type == HeadsetType::OculusGo ? C::RightGo : C::RightTouch;
}

RuntimeController NextActiveController(RuntimeController active,
                                       const std::array<bool, kRuntimeControllerCount>& used,
                                       HeadsetType type) {
  if (used[static_cast<std::size_t>(active)]) return active;
  static constexpr C kGoOrder[] = {C::LeftGo,  C::RightGo,   C::Remote,
                                   C::Gamepad, C::LeftTouch, C::RightTouch};
  static constexpr C kOrder[] = {C::LeftTouch, C::RightTouch, C::Remote,
                                 C::Gamepad,   C::LeftGo,     C::RightGo};
  for (C c :
       type == HeadsetType::OculusGo ? std::span<const C>(kGoOrder) : std::span<const C>(kOrder))
    if (used[static_cast<std::size_t>(c)]) return c;
  return active;
}

}  // namespace eva
