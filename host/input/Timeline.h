#pragma once
// Keys and input timelines. A timeline is a JSON file that scripts a headless run frame by frame
// (docs/input-timeline.md):
//
//   {"headset": "go",
//    "events": [{"frame": 1, "key": "W", "action": "down"},
//               {"frame": 40, "key": "W", "action": "up"},
//               {"frame": 41, "key": "Space", "action": "tap"},
//               {"frame": 50, "axis": "Horizontal", "value": 0.5},
//               {"frame": 60, "button": "A", "action": "tap"},
//               {"frame": 61, "stick": "PrimaryThumbstick", "value": [0, 1]},
//               {"frame": 62, "pose": "head", "position": [0, 1.7, 0], "rotation": [0, 90, 0]},
//               {"frame": 70, "gui": "Resume"},
//               {"frame": 90, "quit": true}]}

#include <cstdint>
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

struct TimelineEvent {
  enum class Type { Key, Axis, Button, Stick, Pose, Gui, Quit };
  enum class Action { Down, Up, Tap };
  std::int64_t frame = 0;
  Type type = Type::Key;
  Action action = Action::Down;
  Key key = Key::None;
  std::string name;            // axis, button, stick, pose or on-screen button
  std::optional<float> value;  // Axis; nullopt gives the axis back to its keys
  Vec2 stick{0.0f};
  Vec3 position{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct InputTimeline {
  std::optional<std::string> headset;
  std::vector<TimelineEvent> events;  // sorted by frame, in file order within a frame

  // Reads a timeline. On failure returns nullopt and sets `error` to a message that names the
  // file and the JSON path.
  static std::optional<InputTimeline> Load(const std::string& path, std::string& error);
  static std::optional<InputTimeline> Parse(std::string_view text, const std::string& fileName,
                                            std::string& error);
};

}  // namespace eva
