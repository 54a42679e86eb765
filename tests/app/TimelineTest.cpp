// Input timelines: a timeline reads as written, and every bad one is refused with the file and
// the JSON path, before anything recursive sees its values.
#include <string>

#include <gtest/gtest.h>

#include "host/input/Timeline.h"

namespace eva::test {
namespace {

// Frames 3, 1, 3, 2, 2 must come out as key down, pose, gui, key up, axis. The two events that
// share a frame differ in type, so a sort that is not stable would show up as a swapped pair.
TEST(Timeline, EventsAreSortedByFrameAndKeepFileOrderWithinAFrame) {
  std::string error;
  const auto t = InputTimeline::Parse(
      R"({"headset": "rift", "events": [
          {"frame": 3, "key": "W", "action": "up"},
          {"frame": 1, "key": "W", "action": "down"},
          {"frame": 3, "axis": "Horizontal", "value": null},
          {"frame": 2, "pose": "head", "position": [0, 1.7, 0]},
          {"frame": 2, "gui": "Resume"}]})",
      "t.json", error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->headset, "rift");
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(t->events.size(), 5u);
  using T = TimelineEvent::Type;
  EXPECT_EQ(t->events[0].type, T::Key);
  EXPECT_EQ(t->events[0].action, TimelineEvent::Action::Down);
  EXPECT_EQ(t->events[1].type, T::Pose);
  EXPECT_EQ(t->events[2].type, T::Gui);
  EXPECT_EQ(t->events[3].action, TimelineEvent::Action::Up);
  EXPECT_EQ(t->events[4].type, T::Axis);
  // A null value is kept as no value at all, which is distinct from an axis held at 0.
  EXPECT_FALSE(t->events[4].value.has_value());
}

// What a recording writes: the exact orientation quaternion [x, y, z, w] and that the desktop
// does not stand in for the headset.
TEST(Timeline, ARecordingsOrientationIsTakenAsWritten) {
  std::string error;
  // The quaternion is a turn of -30 degrees about x: the sine and cosine of half the angle, 15
  // degrees, are about 0.2588 and 0.9659.
  const auto t = InputTimeline::Parse(
      R"({"headset": "rift", "desktopStandIn": false, "events": [
          {"frame": 1, "pose": "right-hand", "position": [0.2, 1.2, 0.3],
           "orientation": [-0.258819043636322, 0.0, 0.0, 0.9659258127212524]}]})",
      "t.json", error);
  ASSERT_TRUE(t) << error;
  EXPECT_FALSE(t->desktopStandIn);
  const Quat q = t->events[0].rotation;
  // Compared exactly, not within a tolerance: normalising the quaternion again or passing it
  // through Euler angles could change the last bits and fail here.
  EXPECT_EQ(q.x, -0.258819043636322f);
  EXPECT_EQ(q.w, 0.9659258127212524f);
  // A timeline that leaves the member out gets true.
  EXPECT_TRUE(InputTimeline::Parse(R"({"events": []})", "t.json", error)->desktopStandIn);
}

// The text is a std::string because some cases are assembled at run time with 100,000 characters
// or brackets.
struct BadTimeline {
  const char* name;
  std::string text;
  const char* error;  // the whole message starts with this
};

// Deep(3) gives "[[[]]]". The brackets balance, so the text is valid JSON and has to be refused
// for its nesting, not its syntax.
std::string Deep(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

// The number cases fail at three different limits: -1e400 is beyond a double (about 1.8e308),
// 1e300 fits a double but not a float (about 3.4e38), and 3e38 fits a float but breaks the 10000 m
// rule for poses. Indices in the paths count from 0, so /position/1 is the y value.
const BadTimeline kBad[] = {
    {"NotJson", R"({"events": [)", "t.json: /events/0: not valid JSON: parse error at line 1"},
    {"NotAnObject", "[]", "t.json: /: expected an object"},
    {"UnknownTopLevel", R"({"event": []})", "t.json: /event: unknown member"},
    {"MisspeltMember", R"({"events": [{"frame": 1, "key": "Return", "actoin": "down"}]})",
     "t.json: /events/0/actoin: unknown member (a key event has frame, action and key)"},
    {"MemberOfAnotherType", R"({"events": [{"frame": 1, "gui": "Go", "value": 1}]})",
     "t.json: /events/0/value: unknown member (a gui event has frame and gui)"},
    {"NumberBeyondTheDoubleRange",
     R"({"events": [{"frame": 1, "axis": "Horizontal", "value": -1e400}]})",
     "t.json: /events/0/value: not valid JSON: number out of range: -1e400"},
    {"NumberBeyondTheFloatRange",
     R"({"events": [{"frame": 1, "stick": "S", "value": [0, 1e300]}]})",
     "t.json: /events/0/value/1: number out of range: 1e+300"},
    {"PoseFarFromTheTrackingOrigin",
     R"({"events": [{"frame": 1, "pose": "left-hand", "position": [0, 3e38, 0]}]})",
     "t.json: /events/0/position/1: a pose lies within 10000 m of the tracking origin on each "
     "axis, got 3e+38"},
    {"PoseJustPastTheLimit",
     R"({"events": [{"frame": 1, "pose": "head", "position": [0, 0, -10000.5]}]})",
     "t.json: /events/0/position/2: a pose lies within 10000 m"},
    {"DeepAction", R"({"events": [{"frame": 1, "key": "A", "action": )" + Deep(100'000) + "}]}",
     "t.json: /events/0/action/0/0/0"},
    {"ShallowNestedActionIsQuotedByType",
     R"({"events": [{"frame": 1, "key": "A", "action": [["down"]]}]})",
     "t.json: /events/0/action: expected \"down\", \"up\" or \"tap\", got a list"},
    {"NestedHeadset", R"({"headset": {"go": {"go": 1}}, "events": []})",
     "t.json: /headset: expected \"go\", \"rift\" or \"none\", got an object"},
    {"LongKeyNameIsCut",
     R"({"events": [{"frame": 1, "key": ")" + std::string(100'000, 'K') + R"("}]})",
     "t.json: /events/0/key: unknown key "
     "\"KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK...\""},
    {"OrientationNotUnit",
     R"({"events": [{"frame": 1, "pose": "head", "orientation": [0, 0, 0, 2]}]})",
     "t.json: /events/0/orientation: an orientation is a unit quaternion [x, y, z, w]"},
    {"RotationAndOrientation",
     R"({"events": [{"frame": 1, "pose": "head", "rotation": [0, 0, 0],
                     "orientation": [0, 0, 0, 1]}]})",
     "t.json: /events/0/orientation: a pose has a rotation or an orientation, not both"},
    {"DesktopStandInNotABool", R"({"desktopStandIn": "no", "events": []})",
     "t.json: /desktopStandIn: expected true or false, got \"no\""},
    {"FrameZero", R"({"events": [{"frame": 0, "quit": true}]})",
     "t.json: /events/0/frame: expected a frame number from 1"},
    {"TwoKinds", R"({"events": [{"frame": 1, "gui": "A", "quit": true}]})",
     "t.json: /events/0: an event has one of"},
};

class BadTimelineFile : public ::testing::TestWithParam<BadTimeline> {};

TEST_P(BadTimelineFile, IsRefusedWithFileAndPath) {
  std::string error;
  EXPECT_FALSE(InputTimeline::Parse(GetParam().text, "t.json", error));
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // test. The failure output is cut to 300 characters in case the message has quoted a huge input.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error.substr(0, 300);
  // Keeps the message short even when the input is 100,000 characters long or nested that deep.
  EXPECT_LT(error.size(), 400u);
}

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// BadTimeline. Without it, a failure would print the struct's raw bytes in place of the case's
// name.
void PrintTo(const BadTimeline& c, std::ostream* os) {
  *os << c.name;
}

// Names each test after its case, so the names in the table must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, BadTimelineFile, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eva::test
