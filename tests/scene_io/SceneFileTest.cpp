// Scene files: a valid scene builds as written; every kind of bad file is refused with an error
// that names the file and the JSON path, and builds nothing.
#include <gtest/gtest.h>

#include "host/physics/PhysicsKinds.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Cases below are parsed against this folder: "templates/loop_a.json" is looked up inside it,
// while "../../CMakeLists.txt" climbs out of it and is refused for that.
const std::string kDir = std::string(EVA_FIXTURES) + "/scene_io";

// Load is called by each test itself, and it leaves "Main" as the active scene, at build index 0.
class SceneFile : public HostTest {
 public:
  void Load() {
    UseSceneFolder("scene_io");
    Start();
  }
};

// The checks down to Take look at the scene as loaded, before any frame has run; the bindings need
// frames and so come last.
TEST_F(SceneFile, BuildsObjectsComponentsReferencesTemplatesAndBindings) {
  Load();
  EXPECT_EQ(engine.Log().Count("Loaded scene \"Main\" (build index 0)"), 1u);
  EXPECT_EQ(engine.Settings().Get<Gravity>().value.y, -5.0f);
  SceneObject* root = world().FindById("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Tag(), "Level");
  EXPECT_NEAR(root->EulerAngles().y, 90.0f, 1e-3f);
  auto* rec = root->Find<Recorder>();
  SceneObject* child = world().FindByPath("/Root/Child");
  // Stops the test here if either lookup failed, since both pointers are followed from now on.
  ASSERT_TRUE(rec && child);
  // One field refers to an object, the other to a component on that same object. Both are compared
  // by address, so an equal copy would not pass.
  EXPECT_EQ(rec->target.TryGet(), child);
  EXPECT_EQ(rec->peer.TryGet(), child->Find<Recorder>());
  EXPECT_EQ(rec->speed, 2.5f);
  // The child starts inactive with its recorder disabled; the Escape binding further down is what
  // turns the object on.
  EXPECT_FALSE(child->ActiveSelf());
  EXPECT_FALSE(child->Find<Recorder>()->Enabled());
  // The child's position is local: parent at (1,2,3) turned 90 degrees.
  EXPECT_NEAR(child->Position().x, 1.0f, 1e-5f);

  // Ids and names are separate: the id "crate1" finds an object named "Crate".
  SceneObject* crate = world().FindById("crate1");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->Name(), "Crate");
  EXPECT_EQ(crate->Tag(), "Crate");
  EXPECT_EQ(crate->Position().x, 4.0f);
  EXPECT_EQ(crate->Find<Quiet>()->value, 9);
  EXPECT_NE(world().FindByPath("/Crate2/Lid"), nullptr);

  // A template can be found by id like a placed object, yet it is not active in the scene.
  SceneObject* bullet = world().FindById("bullet");
  ASSERT_NE(bullet, nullptr);
  EXPECT_TRUE(bullet->IsTemplate());
  EXPECT_FALSE(bullet->ActiveInScene());

  // The whole list is compared, so a hook run on the inactive child would fail here, as would
  // enable coming before wake.
  EXPECT_EQ(Take(), (std::vector<std::string>{"root:wake", "root:enable"}));
  // Input is acted on in a frame, so one is stepped before looking at the effect. The same holds
  // for the click below, which must make exactly one call.
  engine.GetInput().TapKey(Key::Escape);
  StepFrames(1);
  EXPECT_TRUE(child->ActiveSelf());
  engine.GetInput().ClickGui("Ping");
  StepFrames(1);
  EXPECT_EQ(rec->count, 1);
}

// The first request comes from a component of the scene that is to be replaced, in the middle of a
// frame; the later ones come from between frames.
TEST_F(SceneFile, LoadRequestsTakeEffectAtTheEndOfTheFrame) {
  Load();
  // An ObjectRef rather than a pointer, because the object is gone after the switch: the reference
  // then tests false, where a pointer would dangle. The raw `rec` is for that reason not used
  // after the step.
  const ObjectRef root(world().FindById("root"));
  auto* rec = root->Find<Recorder>();
  bool sawAfterRequest = false;
  // If the load happened inside RequestLoad, the component whose hook is running would be
  // destroyed under it. The flag shows that the hook went on past the request.
  rec->onFrame = [&](Recorder&) {
    engine.RequestLoad("Second");
    sawAfterRequest = true;
  };
  StepFrames(1);
  EXPECT_TRUE(sawAfterRequest);
  EXPECT_FALSE(root);
  EXPECT_EQ(engine.ActiveSceneName(), "Second");
  EXPECT_EQ(engine.Log().Count("Loaded scene \"Second\" (build index 1)"), 1u);

  // Two bad requests in the same frame, one by name and one by index: both must be reported, and
  // the active scene must stay.
  engine.RequestLoad("Nowhere");
  engine.RequestLoad(7);
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), "Second");
  EXPECT_EQ(
      engine.Log().CountContaining(LogLevel::Error, "\"Nowhere\": it is not in the scene list"),
      1u);
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "build index 7"), 1u);
  // A good request still works after the refused ones, here by index: 0 is "Main" again.
  engine.RequestLoad(0);
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneIndex(), 0);
}

// One row of the table below. The pointers refer to string literals, so rows can be copied freely.
struct BadScene {
  // Becomes the last part of the test's name, so it must be unique and made of characters gtest
  // accepts there.
  const char* name;
  // Null stands for a text too long to write out, which the test builds itself.
  const char* text;
  // Empty accepts an error at whatever path, so such a row checks the message alone.
  const char* path;     // JSON path of the (first) error
  const char* message;  // part of its message
};

// List positions in the paths count from 0. In "AmbiguousPath" two root objects fit "/a", and the
// error belongs to the field that refers to them, in the third object: /objects/2. In
// "SyntaxErrorNamesThePlace" column 47 is the "]" that stands where the third item of the
// position, /position/2, should begin.
const BadScene kBadScenes[] = {
    {"Malformed", R"({"objects": [)", "", "not valid JSON"},
    {"NotAnObject", R"([1, 2])", "", "one JSON object"},
    {"UnknownTopLevel", R"({"object": []})", "/object", "unknown member"},
    {"ObjectsNotAList", R"({"objects": {}})", "/objects", "expected a list"},
    {"MissingName", R"({"objects": [{"tag": "x"}]})", "/objects/0", "needs a \"name\""},
    {"NameWithSlash", R"({"objects": [{"name": "a/b"}]})", "/objects/0/name", "without \"/\""},
    {"UnknownKind", R"({"objects": [{"name": "a", "components": [{"kind": "Recordr"}]}]})",
     "/objects/0/components/0/kind",
     "unknown component kind \"Recordr\" (did you mean \"Recorder\"?)"},
    {"UnknownField",
     R"({"objects": [{"name": "a", "components": [{"kind": "Quiet", "fields": {"valu": 1}}]}]})",
     "/objects/0/components/0/fields/valu", "Quiet has no field \"valu\""},
    {"WrongType",
     R"({"objects": [{"name": "a", "components": [{"kind": "Quiet", "fields": {"value": "3"}}]}]})",
     "/objects/0/components/0/fields/value", "expected a whole number, got a string"},
    {"InternalField",
     R"({"objects": [{"name": "a", "components": [{"kind": "Recorder", "fields": {"internalValue": 1}}]}]})",
     "/objects/0/components/0/fields/internalValue", "not set by scene data"},
    {"DanglingReference",
     R"({"objects": [{"name": "a", "components": [{"kind": "Recorder", "fields": {"target": "ghost"}}]}]})",
     "/objects/0/components/0/fields/target", "no object with id \"ghost\""},
    {"AmbiguousPath",
     R"({"objects": [{"name": "a"}, {"name": "a"}, {"name": "b", "components": [{"kind": "Recorder", "fields": {"target": "/a"}}]}]})",
     "/objects/2/components/0/fields/target", "ambiguous"},
    {"ReferenceWithoutTheComponent",
     R"({"objects": [{"name": "a", "id": "a"}, {"name": "b", "components": [{"kind": "Recorder", "fields": {"peer": "a"}}]}]})",
     "/objects/1/components/0/fields/peer", "\"/a\" has no Recorder component"},
    {"DuplicateId", R"({"objects": [{"name": "a", "id": "x"}, {"name": "b", "id": "x"}]})",
     "/objects/1/id", "duplicate id \"x\""},
    {"BadVector", R"({"objects": [{"name": "a", "position": [1, 2]}]})", "/objects/0/position",
     "expected [x, y, z]"},
    {"NonFinitePosition", R"({"objects": [{"name": "a", "position": [1, "inf", 2]}]})",
     "/objects/0/position", "finite"},
    {"UseCycle", R"({"objects": [{"use": "templates/loop_a.json"}]})", "", "cycle"},
    {"UseOutsideFolder", R"({"objects": [{"use": "../../CMakeLists.txt"}]})", "/objects/0/use",
     "outside the scene folder"},
    {"UseMissingFile", R"({"objects": [{"use": "templates/none.json"}]})", "/objects/0/use",
     "cannot open template file"},
    {"BindingUnknownKey",
     R"({"objects": [{"name": "a", "id": "a"}], "bindings": [{"key": "Esc", "activate": "a"}]})",
     "/bindings/0/key", "unknown key \"Esc\""},
    {"BindingTwoActions",
     R"({"objects": [{"name": "a", "id": "a"}], "bindings": [{"key": "E", "activate": "a", "deactivate": "a"}]})",
     "/bindings/0", "exactly one control and exactly one action"},
    {"BindingUnknownOperation",
     R"({"objects": [{"name": "a", "id": "a", "components": [{"kind": "Recorder"}]}], "bindings": [{"key": "E", "call": "a", "operation": "Pong"}]})",
     "/bindings/0/call", "the operation \"Pong\""},
    {"UnknownSetting", R"({"settings": {"gravty": [0, 0, 0]}})", "/settings/gravty",
     "unknown setting"},
    {"DeepNesting", nullptr, "", "nested deeper"},
    {"SyntaxErrorNamesThePlace", R"({"objects": [{"name": "a", "position": [1, 2, ]}]})",
     "/objects/0/position/2", "line 1, column 47"},
    {"NumberBeyondTheDoubleRange", R"({"objects": [{"name": "a", "position": [1e400, 0, 0]}]})",
     "/objects/0/position/0", "number out of range: 1e400"},
    {"CallIntoATemplate",
     R"({"templates": [{"name": "T", "id": "t", "components": [{"kind": "Recorder"}]}], "bindings": [{"key": "E", "call": "t", "operation": "Ping"}]})",
     "/bindings/0/call", "\"/T\" is inside a template, which is never active"},
};

// Parses only: no engine is started, as the parser needs just the registry of kinds.
class BadSceneFile : public ::testing::TestWithParam<BadScene> {};

TEST_P(BadSceneFile, IsRefusedWithFileAndPath) {
  const BadScene& c = GetParam();
  std::string text;
  if (c.text != nullptr) {
    text = c.text;
  } else {
    // Puts a leaf inside 300 parents. Openings and closings must match in number, or the text
    // would be refused as malformed instead of too deep.
    for (int i = 0; i < 300; ++i) text += R"({"name": "n", "children": [)";
    text += R"({"name": "leaf"})";
    for (int i = 0; i < 300; ++i) text += "]}";
    text = R"({"objects": [)" + text + "]}";
  }
  std::vector<SceneError> errors;
  // "bad.json" is just the name the errors are to carry; the content comes from `text`.
  auto scene = ParseSceneText(TestRegistry(), text, "bad.json", kDir, errors);
  EXPECT_EQ(scene, nullptr);
  // An assertion, because errors[0] is read below.
  ASSERT_FALSE(errors.empty());
  bool found = false;
  // Path and message must match in the same error, but it may stand anywhere in the list.
  for (const SceneError& e : errors)
    found |=
        (e.path == c.path || c.path[0] == '\0') && e.message.find(c.message) != std::string::npos;
  EXPECT_TRUE(found) << "first error: " << errors[0].Text();
  // The cycle is met inside the template files, so its error need not name bad.json.
  if (std::string(c.name) != "UseCycle") {
    EXPECT_EQ(errors[0].file, "bad.json");
  }
}

// Names the tests after their rows, as in "IsRefusedWithFileAndPath/Malformed", so that a failure
// shows its case without counting rows.
INSTANTIATE_TEST_SUITE_P(Cases, BadSceneFile, ::testing::ValuesIn(kBadScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// One text with four faults in two of its objects: the second repeats the id "d" and has an
// unknown kind, the third has a number for a tag and no name. Parsing must go on past the first
// fault to gather them.
TEST(SceneFileErrors, AllErrorsOfAFileAreReportedAndTheRunningSceneIsKept) {
  Engine engine(TestRegistry());
  std::vector<SceneError> errors;
  auto scene = ParseSceneText(TestRegistry(),
                              R"({"objects": [{"name": "a", "id": "d"}, {"name": "b", "id": "d",
                                  "components": [{"kind": "Nope"}]}, {"tag": 3}]})",
                              "bad.json", kDir, errors);
  EXPECT_EQ(scene, nullptr);
  // At least four, so that a fault may also give rise to further errors.
  EXPECT_GE(errors.size(), 4u);  // duplicate id, unknown kind, tag type, missing name
  EXPECT_EQ(engine.GetWorld().ObjectCount(), 0u);
}

// The templates folder holds no scenelist.json, so opening it as a scene source gives null and a
// single error, which names the missing list.
TEST(SceneList, BadListsAreRefused) {
  std::vector<SceneError> errors;
  EXPECT_EQ(DirectorySceneSource::Open(TestRegistry(), kDir + "/templates", errors), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text().find("scenelist.json: cannot open the scene list"), std::string::npos);
}

}  // namespace
}  // namespace eva::test
