// Hit reactions: every kind's row (which components it switches off for which tag), a missing
// component ending the reaction at its step, and on real physics: BulletOff letting a bullet
// coast, and a reaction that takes its own trigger volume out of physics while the events of
// that volume are being dispatched.
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "host/core/Registry.h"
#include "host/physics/Rigidbody.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using Kinds = std::set<std::string>;

// The components a reaction may switch off, in the order they sit on the target object.
const std::vector<std::string> kSwitched = {"CapsuleCollider", "SphereCollider", "Enemy",
                                            "NavMeshAgent",    "ConstantMotion", "Bullet",
                                            "DestroyDelayed"};

// A target carrying `reaction` and every switched kind but `missing`, and three colliders
// tagged "bullet", "Pared" and "Player" to raise its trigger-enter with.
std::string TargetScene(std::string_view reaction, std::string_view missing = "") {
  std::string components;
  for (const std::string& kind : kSwitched) {
    if (kind == missing) continue;
    std::string fields;
    if (kind == "CapsuleCollider" || kind == "SphereCollider") fields = R"({"isTrigger": true})";
    components += fmt::format(R"({{"kind": "{}"{}}},)", kind,
                              fields.empty() ? "" : R"(, "fields": )" + fields);
  }
  return fmt::format(R"({{"objects": [
    {{"name": "Target", "id": "target", "components": [{{"kind": "Rigidbody"}}, {}
      {{"kind": "{}"}}]}},
    {{"name": "Shot", "id": "bullet", "tag": "bullet", "components": [{{"kind": "TestCollider"}}]}},
    {{"name": "Wall", "id": "Pared", "tag": "Pared", "components": [{{"kind": "TestCollider"}}]}},
    {{"name": "Body", "id": "Player", "tag": "Player", "components": [{{"kind": "TestCollider"}}]}}
  ]}})",
                     components, reaction);
}

Kinds Disabled(HostContext& game) {
  Kinds off;
  for (const std::string& kind : kSwitched)
    if (Component* c = game.Obj("target").FindByKind(kind); c != nullptr && !c->Enabled())
      off.insert(kind);
  return off;
}

struct Row {
  const char* kind;
  Kinds byBullet, byPared, byPlayer;  // what one enter of a collider with that tag switches off
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.kind;
}

class ReactionRow : public ::testing::TestWithParam<Row> {};

// One enter switches off the row's components for that tag and nothing else; a second enter
// changes nothing more.
TEST_P(ReactionRow, SwitchesOffItsComponentsForEachTag) {
  const Row& row = GetParam();
  for (const auto& [tag, expected] :
       {std::pair{"bullet", row.byBullet}, std::pair{"Pared", row.byPared},
        std::pair{"Player", row.byPlayer}}) {
    SCOPED_TRACE(tag);
    HostContext game;
    game.Load(TargetScene(row.kind));
    game.StepFrames(1);
    ASSERT_EQ(Disabled(game), Kinds{});
    for (int i = 0; i < 2; ++i) {
      game.Raise(Hook::TriggerEnter, "target", game.Col(tag));
      EXPECT_EQ(Disabled(game), expected);
    }
    EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  }
}

const Kinds kNone;
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReactionRow,
    ::testing::Values(
        //  kind               by a "bullet"                   by a "Pared"   by a "Player"
        Row{"MuerteEnemigos",
            {"CapsuleCollider", "Enemy"},
            {"CapsuleCollider", "Enemy"},
            {"CapsuleCollider", "Enemy"}},
        Row{"MuerteEnemigos2",
            {"Enemy", "NavMeshAgent"},
            {"Enemy", "NavMeshAgent"},
            {"Enemy", "NavMeshAgent"}},
        Row{"MuerteTriton", {"Enemy", "NavMeshAgent"}, {"NavMeshAgent"}, {"NavMeshAgent"}},
        Row{"MuerteVolador", {"SphereCollider"}, kNone, kNone},
        Row{"MuerteOjo", {"ConstantMotion"}, {"ConstantMotion"}, {"ConstantMotion"}},
        Row{"BulletOff", {"DestroyDelayed"}, {"Bullet", "DestroyDelayed"}, {"DestroyDelayed"}},
        Row{"CapColl", {"CapsuleCollider"}, {"CapsuleCollider"}, {"CapsuleCollider"}}),
    [](const auto& info) { return std::string(info.param.kind); });

struct MissingCase {
  const char* kind;
  const char* missing;
  const char* tag;
  Kinds expected;
  bool error;
};
void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.kind << " without " << c.missing << ", hit by " << c.tag;
}

class ReactionMissing : public ::testing::TestWithParam<MissingCase> {};

// A step whose component is missing ends the reaction there with one error line; what earlier
// steps switched off stays off, and a step the tag skips is no error.
TEST_P(ReactionMissing, EndsAtTheStepWithOneErrorLine) {
  const MissingCase& c = GetParam();
  HostContext game;
  game.Load(TargetScene(c.kind, c.missing));
  game.StepFrames(1);
  const std::size_t before = game.Errors();
  game.Raise(Hook::TriggerEnter, "target", game.Col(c.tag));
  EXPECT_EQ(Disabled(game), c.expected);
  EXPECT_EQ(game.Errors() - before, c.error ? 1u : 0u) << game.LogText();
  if (c.error) {
    EXPECT_EQ(game.ErrorsContaining(fmt::format(
                  "{} on \"/Target\", trigger-enter: \"/Target\" has no {}", c.kind, c.missing)),
              1u)
        << game.LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReactionMissing,
    ::testing::Values(MissingCase{"MuerteEnemigos", "Enemy", "Player", {"CapsuleCollider"}, true},
                      MissingCase{"MuerteEnemigos", "CapsuleCollider", "Player", {}, true},
                      MissingCase{"MuerteTriton", "Enemy", "bullet", {}, true},
                      MissingCase{"MuerteTriton", "Enemy", "Player", {"NavMeshAgent"}, false},
                      MissingCase{"MuerteVolador", "SphereCollider", "Player", {}, false},
                      MissingCase{"BulletOff", "Bullet", "Pared", {}, true},
                      MissingCase{"BulletOff", "Bullet", "Player", {"DestroyDelayed"}, false}));

// On real physics, without gravity: bullets flying along +z through volumes.
class Reactions : public HostTest {
 protected:
  void SetUp() override { UseServices(); }
};

// A bullet with Bullet, DestroyDelayed and BulletOff entering a volume tagged "Pared" is pushed
// no more: it keeps the speed it had. It still goes 2 s after it started. One entering a volume
// with any other tag goes on accelerating.
TEST_F(Reactions, BulletOffLetsABulletCoastOnlyPastAWall) {
  for (const char* tag : {"Pared", "Untagged"}) {
    SCOPED_TRACE(tag);
    HostContext game;
    game.UseServices();
    game.Load(fmt::format(R"({{"settings": {{"gravity": [0, 0, 0]}}, "objects": [
      {{"name": "Gate", "tag": "{}", "position": [0, 0, 1], "components": [
        {{"kind": "BoxCollider", "fields": {{"isTrigger": true, "size": [2, 2, 0.2]}}}}]}},
      {{"name": "Shot", "id": "shot", "tag": "bullet", "components": [
        {{"kind": "Rigidbody"}}, {{"kind": "SphereCollider", "fields": {{"radius": 0.1}}}},
        {{"kind": "Bullet"}}, {{"kind": "DestroyDelayed"}}, {{"kind": "BulletOff"}}]}}]}})",
                          tag));
    Rigidbody& body = game.Get<Rigidbody>("shot");
    while (game.Obj("shot").Position().z < 1.5f) game.StepFrames(1);
    const bool pared = std::string(tag) == "Pared";
    EXPECT_EQ(game.Comp("shot", "Bullet").Enabled(), !pared);
    EXPECT_FALSE(game.Comp("shot", "DestroyDelayed").Enabled());
    const float speed = body.Velocity().z;
    game.StepFrames(36);
    if (pared)
      EXPECT_EQ(body.Velocity().z, speed) << "no push, no drag: the speed it had";
    else
      EXPECT_GT(body.Velocity().z, speed + 5.0f);
    game.StepFrames(static_cast<int>(144 - game.Frame()));
    EXPECT_TRUE(game.Exists("shot"));
    game.StepFrames(1);
    EXPECT_FALSE(game.Exists("shot")) << "2 s after its start-up in frame 1";
    EXPECT_EQ(game.Errors(), 0u) << game.LogText();
  }
}

// An eye floats upwards by constant motion, its capsule its only trigger volume, with CapColl
// and MuerteOjo. Two bullets enter the capsule in the same physics step: the first enter's
// CapColl takes the capsule out of physics while that step's events are being dispatched, so the
// second enter is dropped for the eye (its spy sees one), while each bullet still gets its own
// enter. MuerteOjo, after CapColl on the eye, still runs for the first enter: the eye stops where
// it is. A third bullet later flies through: no event at all.
TEST_F(Reactions, ReactionTakingItsVolumeOutOfPhysicsDuringDispatch) {
  Load(R"({"settings": {"gravity": [0, 0, 0]}, "objects": [
    {"name": "Eye", "id": "eye", "position": [0, 0, 2], "components": [
      {"kind": "CapsuleCollider", "fields": {"isTrigger": true, "radius": 0.5, "height": 2}},
      {"kind": "CapColl"}, {"kind": "MuerteOjo"}, {"kind": "TriggerSpy"},
      {"kind": "ConstantMotion", "fields": {"linearRate": [0, 0.5, 0], "linearSpace": "World"}}]},
    {"name": "Left", "id": "left", "tag": "bullet", "position": [-0.2, 0, 0], "components": [
      {"kind": "Rigidbody", "fields": {"velocity": [0, 0, 6]}},
      {"kind": "SphereCollider", "fields": {"radius": 0.05}}, {"kind": "TriggerSpy"}]},
    {"name": "Right", "id": "right", "tag": "bullet", "position": [0.2, 0, 0], "components": [
      {"kind": "Rigidbody", "fields": {"velocity": [0, 0, 6]}},
      {"kind": "SphereCollider", "fields": {"radius": 0.05}}, {"kind": "TriggerSpy"}]},
    {"name": "Late", "id": "late", "tag": "bullet", "position": [0, 0, -3], "components": [
      {"kind": "Rigidbody", "fields": {"velocity": [0, 0, 6]}},
      {"kind": "SphereCollider", "fields": {"radius": 0.05}}, {"kind": "TriggerSpy"}]}]})");
  const auto& eye = Get<TriggerSpy>("eye");
  while (eye.enters == 0) {
    StepFrames(1);
    ASSERT_LT(Frame(), 200);
  }
  EXPECT_EQ(eye.enters, 1);
  EXPECT_EQ(Get<TriggerSpy>("left").enters, 1);
  EXPECT_EQ(Get<TriggerSpy>("right").enters, 1);
  EXPECT_FALSE(Get<Collider>("eye").Enabled());
  EXPECT_FALSE(Comp("eye", "ConstantMotion").Enabled());
  const Vec3 stopped = Obj("eye").Position();
  StepFrames(144);
  EXPECT_GT(Obj("late").Position().z, 3.0f) << "the late bullet has flown through";
  EXPECT_EQ(Get<TriggerSpy>("late").enters, 0);
  EXPECT_EQ(eye.enters, 1);
  EXPECT_EQ(eye.exits, 0);
  EXPECT_EQ(Obj("eye").Position(), stopped);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

}  // namespace
}  // namespace eva::test
