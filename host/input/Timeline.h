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

#include "host/core/Input.h"
#include "host/core/Math.h"

namespace eva {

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
  // false: the desktop does not stand in for the headset (a recording of a real headset, whose
  // controllers and head are in the events).
  bool desktopStandIn = true;
  std::vector<TimelineEvent> events;  // sorted by frame, in file order within a frame

  // Reads a timeline. On failure returns nullopt and sets `error` to a message that names the
  // file and the JSON path.
  static std::optional<InputTimeline> Load(const std::string& path, std::string& error);
  static std::optional<InputTimeline> Parse(std::string_view text, const std::string& fileName,
                                            std::string& error);
};

}  // namespace eva
