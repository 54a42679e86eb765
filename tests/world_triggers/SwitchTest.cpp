// Activation switches and component switches: the tag test and the reaction to each event kind.
#include <fmt/core.h>

#include "host/motion/Animator.h"
#include "host/motion/ConstantMotion.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

enum class Act { None, On, Off };
const char* Name(Act a) {
  return a == Act::On ? "on" : a == Act::Off ? "off" : "-";
}

struct SwitchCase {
  const char* kind;
  const char* tag;  // nullptr: any tag
  Act enter, stay, exit;
};
void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.kind;
}

// Every activation switch with the reaction the game expects to each event.
const SwitchCase kSwitches[] = {
    {"ActiveOnTag", "Player", Act::On, Act::None, Act::Off},
    {"ActiveOnTagbullet", "bullet", Act::On, Act::None, Act::None},
    {"ActiveOnTagCristalOn", "Cristal", Act::On, Act::On, Act::Off},
    {"ActiveOnTagLaser", "Laser", Act::On, Act::None, Act::None},
    {"ActiveOnTagLaserOff", "Laser", Act::Off, Act::Off, Act::On},
    {"ActiveOnTagLaserOn", "Laser", Act::On, Act::On, Act::Off},
    {"ActiveOnTagMuerte", "Muerte", Act::On, Act::None, Act::None},
    {"ActiveOnTagPared", "Pared", Act::On, Act::None, Act::None},
    {"ActiveOnTagPlayer", "Player", Act::On, Act::None, Act::None},
    {"ActiveOnTagPlayerStay", "Player", Act::On, Act::On, Act::Off},
    {"ActiveOnTagTree", "Tree", Act::On, Act::None, Act::None},
    {"DeactiveOnTagbullet", "bullet", Act::Off, Act::None, Act::None},
    {"DeactiveOnTagLaser", "Laser", Act::Off, Act::None, Act::None},
    {"DeactiveOnTagMuerte", "Muerte", Act::Off, Act::None, Act::None},
    {"DeactiveOnTagPared", "Pared", Act::Off, Act::None, Act::None},
    {"DeactiveOnTagPlayer", "Player", Act::Off, Act::None, Act::None},
    {"DeactiveOnTagPlayerExit", "Player", Act::None, Act::On, Act::Off},
    {"DeactiveOnTagPlayerheadStay", "Playerhead", Act::Off, Act::Off, Act::On},
    {"DeactiveOnTagPlayerStay", "Player", Act::Off, Act::Off, Act::On},
    {"DeactiveOnTagTree", "Tree", Act::Off, Act::None, Act::None},
    {"GazeActive", nullptr, Act::On, Act::None, Act::Off},
};

constexpr Hook kEvents[] = {Hook::TriggerEnter, Hook::TriggerStay, Hook::TriggerExit};

Act ActionFor(const SwitchCase& c, Hook h) {
  return h == Hook::TriggerEnter ? c.enter : h == Hook::TriggerStay ? c.stay : c.exit;
}

// Tags that differ from `tag` in letter case or by one character, or are the default tag.
std::vector<std::string> NearMisses(const std::string& tag) {
  std::string flipped = tag;
  flipped[0] = static_cast<char>(std::isupper(static_cast<unsigned char>(tag[0]))
                                     ? std::tolower(static_cast<unsigned char>(tag[0]))
                                     : std::toupper(static_cast<unsigned char>(tag[0])));
  return {flipped, tag + " ", tag + "s", tag.substr(0, tag.size() - 1), "Untagged", ""};
}

class SwitchTable : public HostTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUpScene(const std::string& otherTag, bool withTarget = true) {
    Load(fmt::format(R"({{"objects": [
      {{"name": "Target", "id": "target", "active": false}},
      {{"name": "Volume", "id": "volume", "components": [
        {{"kind": "TestCollider", "fields": {{"isTrigger": true}}}},
        {{"kind": "{}", "fields": {{"objectToActivate": {}}}}}]}},
      {{"name": "Other", "id": "other", "tag": "{}", "components": [{{"kind": "TestCollider"}}]}}
    ]}})",
                     GetParam().kind, withTarget ? "\"target\"" : "null", otherTag));
    StepFrames(1);
  }
};

TEST_P(SwitchTable, EachEventSetsTheTargetAsTheKindSays) {
  const SwitchCase& c = GetParam();
  SetUpScene(c.tag ? c.tag : "Untagged");
  for (Hook h : kEvents) {
    const Act act = ActionFor(c, h);
    for (bool before : {false, true}) {
      Obj("target").SetActive(before);
      Raise(h, "volume", Col("other"));
      const bool expected = act == Act::None ? before : act == Act::On;
      EXPECT_EQ(Obj("target").ActiveSelf(), expected)
          << c.kind << " " << HookName(h) << " (" << Name(act) << "), target was " << before;
    }
  }
  EXPECT_EQ(Errors(), 0u);
}

// A kind declares only the events it reacts to, so the physics service can skip the others.
TEST_P(SwitchTable, DeclaresOnlyTheEventsItReactsTo) {
  const SwitchCase& c = GetParam();
  const KindInfo* kind = TestRegistry().Find(c.kind);
  ASSERT_NE(kind, nullptr);
  for (Hook h : kEvents) EXPECT_EQ(kind->Has(h), ActionFor(c, h) != Act::None) << HookName(h);
}

// Tags that differ from the kind's only in letter case or by one character change nothing;
// GazeActive reacts to every tag, the default one and the empty one too.
TEST_P(SwitchTable, ReactsOnlyToItsTag) {
  const SwitchCase& c = GetParam();
  const std::vector<std::string> tags =
      c.tag ? NearMisses(c.tag) : std::vector<std::string>{"Untagged", "", "Player", "player"};
  for (const std::string& tag : tags) {
    SetUpScene(tag);
    for (Hook h : kEvents) {
      const Act act = c.tag ? Act::None : ActionFor(c, h);
      for (bool before : {false, true}) {
        Obj("target").SetActive(before);
        Raise(h, "volume", Col("other"));
        EXPECT_EQ(Obj("target").ActiveSelf(), act == Act::None ? before : act == Act::On)
            << c.kind << " with tag \"" << tag << "\" on " << HookName(h);
      }
    }
    world().Clear();
  }
  EXPECT_EQ(Errors(), 0u);
}

// A missing target fails each matching reaction with one error line naming the field; an event
// with another tag touches nothing, so it fails nothing.
TEST_P(SwitchTable, MissingTargetIsReportedOnlyWhenTheTagMatches) {
  const SwitchCase& c = GetParam();
  SetUpScene(c.tag ? "NoSuchTag" : "Untagged", /*withTarget=*/false);
  if (c.tag != nullptr) {
    for (Hook h : kEvents) Raise(h, "volume", Col("other"));
    EXPECT_EQ(Errors(), 0u);
    Obj("other").SetTag(c.tag);
  }
  std::size_t reacting = 0;
  for (Hook h : kEvents) {
    Raise(h, "volume", Col("other"));
    if (ActionFor(c, h) != Act::None) ++reacting;
  }
  EXPECT_EQ(Errors(), reacting);
  EXPECT_EQ(ErrorsContaining("objectToActivate"), reacting);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SwitchTable, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.kind); });

// --- component switches
// ---------------------------------------------------------------------------

struct ComponentSwitchCase {
  const char* kind;
  const char* tag;
  const char* switched;
  Act enter, stay, exit;
};
void PrintTo(const ComponentSwitchCase& c, std::ostream* os) {
  *os << c.kind;
}

const ComponentSwitchCase kComponentSwitches[] = {
    {"WaterLV6", "Water", "Animator", Act::On, Act::None, Act::None},
    {"GirarObj", "Girar", "ConstantMotion", Act::On, Act::On, Act::Off},
    {"GirarOn", "GirarOn", "ConstantMotion", Act::On, Act::None, Act::None},
    {"GirarOff", "GirarOff", "ConstantMotion", Act::Off, Act::None, Act::None},
};

class ComponentSwitchTable : public HostTest,
                             public ::testing::WithParamInterface<ComponentSwitchCase> {
 protected:
  void SetUpScene(const std::string& otherTag, bool withSwitched) {
    const ComponentSwitchCase& c = GetParam();
    Load(fmt::format(
        R"({{"objects": [
      {{"name": "Volume", "id": "volume", "components": [
        {{"kind": "TestCollider", "fields": {{"isTrigger": true}}}},
        {}
        {{"kind": "{}"}}]}},
      {{"name": "Other", "id": "other", "tag": "{}", "components": [{{"kind": "TestCollider"}}]}}
    ]}})",
        withSwitched ? fmt::format(R"({{"kind": "{}", "enabled": false}},)", c.switched) : "",
        c.kind, otherTag));
    StepFrames(1);
  }
};

TEST_P(ComponentSwitchTable, EachEventSetsTheSwitchedComponent) {
  const ComponentSwitchCase& c = GetParam();
  SetUpScene(c.tag, true);
  Component& switched = Comp("volume", c.switched);
  for (Hook h : kEvents) {
    const Act act = h == Hook::TriggerEnter ? c.enter : h == Hook::TriggerStay ? c.stay : c.exit;
    for (bool before : {false, true}) {
      switched.SetEnabled(before);
      Raise(h, "volume", Col("other"));
      EXPECT_EQ(switched.Enabled(), act == Act::None ? before : act == Act::On)
          << c.kind << " " << HookName(h);
      EXPECT_TRUE(Obj("volume").ActiveSelf()) << "a component switch leaves its object alone";
    }
  }
  // Another tag (here: one letter's case) changes nothing.
  std::string other = c.tag;
  other[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(other[0])));
  Obj("other").SetTag(other);
  for (Hook h : kEvents) {
    for (bool before : {false, true}) {
      switched.SetEnabled(before);
      Raise(h, "volume", Col("other"));
      EXPECT_EQ(switched.Enabled(), before) << c.kind << " moved by tag " << other;
    }
  }
  EXPECT_EQ(Errors(), 0u);
}

TEST_P(ComponentSwitchTable, MissingComponentIsReportedAndChangesNothing) {
  const ComponentSwitchCase& c = GetParam();
  SetUpScene(c.tag, false);
  Raise(Hook::TriggerEnter, "volume", Col("other"));
  EXPECT_EQ(Errors(), 1u);
  EXPECT_EQ(ErrorsContaining(fmt::format("has no {}", c.switched)), 1u);
  EXPECT_TRUE(Obj("volume").ActiveInScene());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ComponentSwitchTable, ::testing::ValuesIn(kComponentSwitches),
                         [](const auto& info) { return std::string(info.param.kind); });

// --- scenarios
// ------------------------------------------------------------------------------------

class SwitchScene : public HostTest {};

// Two colliders of one tagged body overlap the volume; each is its own overlap. The enter/exit
// kind follows the last event, the stay kind re-asserts while one collider stays.
TEST_F(SwitchScene, TwoCollidersOfOneBody) {
  Load(R"({"objects": [
    {"name": "Target", "id": "target", "active": false},
    {"name": "Target2", "id": "target2", "active": false},
    {"name": "Volume", "id": "volume", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},
      {"kind": "ActiveOnTag", "fields": {"objectToActivate": "target"}},
      {"kind": "ActiveOnTagPlayerStay", "fields": {"objectToActivate": "target2"}}]},
    {"name": "Body", "tag": "Player", "children": [
      {"name": "Feet", "id": "feet", "tag": "Player", "components": [{"kind": "TestCollider"}]},
      {"name": "Head", "id": "head", "tag": "Player", "components": [{"kind": "TestCollider"}]}]}
  ]})");
  StepFrames(1);
  Raise(Hook::TriggerEnter, "volume", Col("feet"));
  Raise(Hook::TriggerEnter, "volume", Col("head"));
  EXPECT_TRUE(Obj("target").ActiveSelf());
  EXPECT_TRUE(Obj("target2").ActiveSelf());
  // The feet leave; the head is still inside.
  Raise(Hook::TriggerExit, "volume", Col("feet"));
  EXPECT_FALSE(Obj("target").ActiveSelf()) << "no count of colliders inside";
  EXPECT_FALSE(Obj("target2").ActiveSelf());
  // Next physics step: the head is reported as staying.
  Raise(Hook::TriggerStay, "volume", Col("head"));
  EXPECT_FALSE(Obj("target").ActiveSelf());
  EXPECT_TRUE(Obj("target2").ActiveSelf()) << "the stay kind comes back";
}

// The laser pair on one volume with two targets: each the reverse of the other.
TEST_F(SwitchScene, LaserOnAndLaserOffOnOneVolume) {
  Load(R"({"objects": [
    {"name": "A", "id": "a", "active": true},
    {"name": "B", "id": "b", "active": false},
    {"name": "Volume", "id": "volume", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},
      {"kind": "ActiveOnTagLaserOff", "fields": {"objectToActivate": "a"}},
      {"kind": "ActiveOnTagLaserOn", "fields": {"objectToActivate": "b"}}]},
    {"name": "Beam", "id": "beam", "tag": "Laser", "components": [{"kind": "TestCollider"}]}
  ]})");
  StepFrames(1);
  Raise(Hook::TriggerEnter, "volume", Col("beam"));
  EXPECT_FALSE(Obj("a").ActiveSelf());
  EXPECT_TRUE(Obj("b").ActiveSelf());
  // Something else flips both while the beam is inside; the next stay puts them back.
  Obj("a").SetActive(true);
  Obj("b").SetActive(false);
  Raise(Hook::TriggerStay, "volume", Col("beam"));
  EXPECT_FALSE(Obj("a").ActiveSelf());
  EXPECT_TRUE(Obj("b").ActiveSelf());
  Raise(Hook::TriggerExit, "volume", Col("beam"));
  EXPECT_TRUE(Obj("a").ActiveSelf());
  EXPECT_FALSE(Obj("b").ActiveSelf());
}

// A deactivating switch aimed at its own object switches its volume off with it: whatever the
// physics service still reports for the volume reaches no component of it.
TEST_F(SwitchScene, DeactivatingItsOwnObject) {
  Load(R"({"objects": [
    {"name": "Volume", "id": "volume", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},
      {"kind": "DeactiveOnTagPlayer", "fields": {"objectToActivate": "volume"}},
      {"kind": "ActiveOnTagPlayerStay", "fields": {"objectToActivate": "volume"}}]},
    {"name": "Player", "id": "player", "tag": "Player", "components": [{"kind": "TestCollider"}]}
  ]})");
  StepFrames(1);
  Raise(Hook::TriggerEnter, "volume", Col("player"));
  EXPECT_FALSE(Obj("volume").ActiveSelf());
  Raise(Hook::TriggerStay, "volume", Col("player"));
  EXPECT_FALSE(Obj("volume").ActiveSelf()) << "an inactive object's switch got an event";
  EXPECT_EQ(Errors(), 0u);
}

// GirarObj turns its object while a "Girar" collider stays, and leaves it in the pose it has
// when the collider goes.
TEST_F(SwitchScene, GirarObjTurnsWhileTheColliderStays) {
  Load(R"({"objects": [
    {"name": "Wheel", "id": "wheel", "components": [
      {"kind": "TestCollider", "fields": {"isTrigger": true}},
      {"kind": "ConstantMotion", "enabled": false, "fields": {"angularRate": [0, 90, 0]}},
      {"kind": "GirarObj"}]},
    {"name": "Hand", "id": "hand", "tag": "Girar", "components": [{"kind": "TestCollider"}]}
  ]})");
  StepFrames(10);
  EXPECT_FLOAT_EQ(Obj("wheel").LocalEulerAngles().y, 0.0f);
  Raise(Hook::TriggerEnter, "wheel", Col("hand"));
  for (int i = 0; i < 72; ++i) {
    StepFrames(1);
    Raise(Hook::TriggerStay, "wheel", Col("hand"));
  }
  EXPECT_NEAR(Obj("wheel").LocalEulerAngles().y, 90.0f, 0.01f);
  Raise(Hook::TriggerExit, "wheel", Col("hand"));
  const Quat pose = Obj("wheel").LocalRotation();
  StepFrames(72);
  EXPECT_EQ(Obj("wheel").LocalRotation(), pose);
}

// WaterLV6 starts the water's animation on the first "Water" contact; nothing it receives later
// stops it, so the animation plays through to its end once.
TEST_F(SwitchScene, WaterLV6PlaysTheAnimationThrough) {
  LoadFixture("world_triggers/water.json");
  StepFrames(36);
  EXPECT_FLOAT_EQ(Obj("water").LocalPosition().y, 0.0f) << "the animator starts disabled";
  Raise(Hook::TriggerEnter, "water", Col("drop"));
  StepFrames(36);  // half a second into the 2-second rise
  EXPECT_NEAR(Obj("water").LocalPosition().y, 0.5f, 1e-3f);
  Raise(Hook::TriggerExit, "water", Col("drop"));
  Raise(Hook::TriggerStay, "water", Col("drop"));
  StepFrames(3 * 72);
  EXPECT_TRUE(Get<Animator>("water").Enabled());
  EXPECT_TRUE(Get<Animator>("water").Ended());
  EXPECT_FLOAT_EQ(Obj("water").LocalPosition().y, 2.0f);
  // A second contact neither restarts nor lowers it.
  Raise(Hook::TriggerEnter, "water", Col("drop"));
  StepFrames(10);
  EXPECT_FLOAT_EQ(Obj("water").LocalPosition().y, 2.0f);
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test
