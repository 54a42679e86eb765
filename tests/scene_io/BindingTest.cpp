// Bindings that enable and disable components and calls that give an operation its argument:
// what they do to the running scene, and the load errors of every way to get them wrong.
#include <gtest/gtest.h>

#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Drives key bindings from scene text to their effect, and checks how faulty ones are refused. The
// running tests load a scene, press keys through Press and compare the hook or call records that
// Recorder and Receiver keep, so the order of presses and of Take calls matters. The table-driven
// test goes no further than ParseSceneText: each row puts one faulty binding into a small scene
// and expects a null result with a single error at a known JSON path.
class Bindings : public HostTest {
 public:
  // Presses a key for one frame.
  void Press(Key key) {
    // The tap has to come before the step, because bindings act on it while that frame runs.
    Tap(key);
    StepFrames(1);
  }
};

// One Receiver records each call as text, so the expected strings show both the operation and the
// decoded value. The number 3.0 is accepted for the whole-number argument and arrives as 3. An
// object argument may be a path or null, and a component argument may be the id of the object that
// carries it.
TEST_F(Bindings, EachArgumentReachesItsOperationDecodedAsItsType) {
  Load(R"({"objects": [
      {"name": "R", "id": "r", "components": [{"kind": "Receiver"}]},
      {"name": "Goal", "id": "goal", "children": [{"name": "Rec", "id": "rec",
        "components": [{"kind": "Recorder", "fields": {"label": "picked"}}]}]}],
    "bindings": [
      {"key": "A", "call": "r", "operation": "Fade", "argument": 0.5},
      {"key": "A", "call": "r", "operation": "Fade", "argument": "inf"},
      {"key": "B", "call": "r", "operation": "Count", "argument": 3.0},
      {"key": "C", "call": "r", "operation": "Flag", "argument": true},
      {"key": "D", "call": "r", "operation": "Say", "argument": "hello"},
      {"key": "E", "call": "r#Receiver", "operation": "Move", "argument": [1, -2, 0.25]},
      {"key": "F", "call": "r", "operation": "Axes", "argument": "World"},
      {"key": "G", "call": "r", "operation": "Aim", "argument": "/Goal/Rec"},
      {"key": "G", "call": "r", "operation": "Aim", "argument": null},
      {"key": "H", "call": "r", "operation": "Pick", "argument": "rec"},
      {"key": "I", "call": "r", "operation": "Poke"}]})");
  auto& r = Get<Receiver>("r");
  // Nine presses give eleven calls: A and G each have two bindings, which run in the order they
  // stand in the file.
  for (Key k : {Key::A, Key::B, Key::C, Key::D, Key::E, Key::F, Key::G, Key::H, Key::I}) Press(k);
  const std::vector<std::string> expected{
      "Fade=0.5",   "Fade=inf",      "Count=3",  "Flag=true",   "Say=hello", "Move=1,-2,0.25",
      "Axes=World", "Aim=/Goal/Rec", "Aim=none", "Pick=picked", "Poke"};
  EXPECT_EQ(r.calls, expected);
  // The delayed call from OnStart names an operation that needs an argument: refused when it is
  // scheduled, with one error line, and never called.
  EXPECT_EQ(ErrorsContaining("\"Fade\" takes a float argument, which a delayed call cannot give"),
            1u);
}

// Each Take is compared with the hooks run since the one before, so a step or press added in
// between changes the later expectations.
TEST_F(Bindings, EnableAndDisableFollowTheComponentRules) {
  Load(R"({"objects": [
      {"name": "Live", "id": "live", "components": [
        {"kind": "Recorder", "fields": {"label": "a"}},
        {"kind": "Recorder", "enabled": false, "fields": {"label": "b"}}]},
      {"name": "Off", "id": "off", "active": false, "components": [
        {"kind": "Recorder", "enabled": false, "fields": {"label": "c"}}]}],
    "bindings": [
      {"key": "E", "enable": "live#Recorder"},
      {"key": "D", "disable": "live#Recorder"},
      {"key": "C", "enable": "off#Recorder"},
      {"key": "O", "activate": "off"}]})");
  // Loading wakes a and b, since their object is active, but enables only a. Nothing is heard from
  // c, whose object is inactive, and start waits for the first frame.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:wake", "a:enable", "b:wake"}));
  StepFrames(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:start", "a:frame", "a:late"}));

  // "#Recorder" is the first Recorder: a, already enabled, so nothing runs.
  Press(Key::E);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:frame", "a:late"}));
  Press(Key::D);
  // The binding acts before the frame hooks, so a gets neither frame nor late in the frame that
  // disables it.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:disable"}));
  Press(Key::D);
  // Disabling a component that is already disabled runs no hook, not even a second disable.
  EXPECT_EQ(Take(), (std::vector<std::string>{}));
  Press(Key::E);  // bindings run before start-ups: live again in the same frame, no second start
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:enable", "a:frame", "a:late"}));

  // On an inactive object only the flag changes; the hooks come with the activation.
  Press(Key::C);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:frame", "a:late"}));
  EXPECT_TRUE(Get<Recorder>("off").Enabled());
  Press(Key::O);
  // Activation gives c its delayed wake and enable, and its start follows in the same frame. After
  // that the hooks go phase by phase: frame for a and c, then late for both.
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:wake", "c:enable", "c:start", "a:frame", "c:frame",
                                              "a:late", "c:late"}));
}

TEST_F(Bindings, AComponentDestroyedSinceTheLoadIsOneErrorLine) {
  Load(R"({"objects": [{"name": "Live", "id": "live", "components": [{"kind": "Recorder"}]}],
    "bindings": [{"key": "D", "disable": "live#Recorder"}]})");
  world().Destroy(Obj("live"));
  // The extra frame lets the destruction finish before the key is pressed. The binding was valid
  // when the scene loaded, so the loss shows only when it fires, as a logged error.
  StepFrames(1);
  Press(Key::D);
  EXPECT_EQ(ErrorsContaining("binding D: its component no longer exists"), 1u);
}

// One refused binding. The path must equal the reported one exactly, while the message need only
// be a part of the reported text.
struct BadBinding {
  const char* name;
  const char* binding;
  const char* path;
  const char* message;
};

// The path is /bindings/0 when the binding as a whole is wrong, as with a missing argument or two
// actions, and otherwise names the offending member. Values are not converted between JSON types:
// the string "0.5" is no float and the number 1 is no bool.
const BadBinding kBadBindings[] = {
    {"ArgumentMissing", R"({"key": "A", "call": "r", "operation": "Fade"})", "/bindings/0",
     "Fade of Receiver takes a float argument: give it as \"argument\""},
    {"ArgumentNotTaken", R"({"key": "A", "call": "r", "operation": "Poke", "argument": 1})",
     "/bindings/0/argument", "Poke of Receiver takes no argument"},
    {"ArgumentOnAnActivate", R"({"key": "A", "activate": "r", "argument": 1})",
     "/bindings/0/argument", "only a call binding has an argument"},
    {"FloatGivenAString", R"({"key": "A", "call": "r", "operation": "Fade", "argument": "0.5"})",
     "/bindings/0/argument", "Fade of Receiver takes a float: expected a number, got a string"},
    {"IntGivenAFraction", R"({"key": "A", "call": "r", "operation": "Count", "argument": 0.5})",
     "/bindings/0/argument", "expected a whole number, got 0.5"},
    {"BoolGivenANumber", R"({"key": "A", "call": "r", "operation": "Flag", "argument": 1})",
     "/bindings/0/argument", "expected true or false, got a number"},
    {"Vec3TooShort", R"({"key": "A", "call": "r", "operation": "Move", "argument": [1, 2]})",
     "/bindings/0/argument", "expected [x, y, z], got a list of 2"},
    {"EnumUnknownMember", R"({"key": "A", "call": "r", "operation": "Axes", "argument": "Wrld"})",
     "/bindings/0/argument", "expected one of Self, World (Space)"},
    {"ObjectArgumentDangling",
     R"({"key": "A", "call": "r", "operation": "Aim", "argument": "ghost"})",
     "/bindings/0/argument", "no object with id \"ghost\""},
    {"ComponentArgumentWithoutIt",
     R"({"key": "A", "call": "r", "operation": "Pick", "argument": "r"})", "/bindings/0/argument",
     "\"/R\" has no Recorder component"},
    {"EnableNamesAnObject", R"({"key": "A", "enable": "r"})", "/bindings/0/enable",
     "enable and disable name one of its components: \"r#Kind\""},
    {"DisableKindNotThere", R"({"key": "A", "disable": "r#Quiet"})", "/bindings/0/disable",
     "\"/R\" has no component matching \"#Quiet\""},
    {"DisableNotAString", R"({"key": "A", "disable": 3})", "/bindings/0/disable",
     "expected a non-empty string"},
    {"EnableAndCall", R"({"key": "A", "enable": "r#Receiver", "call": "r", "operation": "Poke"})",
     "/bindings/0", "exactly one control and exactly one action"},
    {"OperationOnADisable", R"({"key": "A", "disable": "r#Receiver", "operation": "Poke"})",
     "/bindings/0/operation", "only a call binding has an operation"},
};

class BadBindings : public ::testing::TestWithParam<BadBinding> {};

TEST_P(BadBindings, AreRefusedWithFileAndPath) {
  const BadBinding& c = GetParam();
  // The wrapper has one object, id r and path /R, with a Receiver as its only component. The row's
  // binding is the only one in the list, hence the index 0 in the paths.
  const std::string text =
      std::string(R"({"objects": [{"name": "R", "id": "r", "components": [{"kind": "Receiver"}]}],
                      "bindings": [)") +
      c.binding + "]}";
  std::vector<SceneError> errors;
  EXPECT_EQ(ParseSceneText(TestRegistry(), text, "bindings.json", ".", errors), nullptr);
  // Exactly one error is allowed, so a mistake must not set off follow-on errors. The assertion
  // also guards the indexing below.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].file, "bindings.json");
  EXPECT_EQ(errors[0].path, c.path);
  EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
}

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, BadBindings, ::testing::ValuesIn(kBadBindings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eva::test
