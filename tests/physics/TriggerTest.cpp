// Trigger events: enter, stay and exit counts, overlaps that end silently when a side leaves
// physics and begin again with an enter, pauses, and events dropped for colliders that left.

#include "PhysicsTest.h"

namespace eva::test {
namespace {

class TriggerTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    LoadFixture("physics/trigger_cases.json");
  }
  TriggerSpy& Spy(std::string_view id) { return Get<TriggerSpy>(id); }
};

TEST_F(PhysicsTest, PlayerWalkingThroughAGateEntersStaysAndExitsOnce) {
  LoadFixture("physics/walk_through_trigger.json");
  PlayTimeline("physics/walk_right.json");
  TriggerSpy& gate = Get<TriggerSpy>("gate");
  TriggerSpy& player = Get<TriggerSpy>("player");
  std::vector<int> insideSteps;  // physics steps during which the capsule overlapped the gate
  int steps = 0;
  physics->SetPhaseObserver([&](PhysicsPhase p) {
    if (p != PhysicsPhase::EventsEnd) return;
    ++steps;
    const float x = Obj("player").Position().x;
    if (x > 4.0f - 0.4f && x < 6.0f + 0.4f) insideSteps.push_back(steps);
  });
  StepFrames(360);

  EXPECT_GT(Obj("player").Position().x, 10.0f);
  EXPECT_NEAR(Obj("player").Position().y, 0.9f + 0.08f, 0.03f) << "walks on the floor";
  EXPECT_TRUE(Get<CharacterController>("player").IsGrounded());
  for (TriggerSpy* spy : {&gate, &player}) {
    EXPECT_EQ(spy->enters, 1);
    EXPECT_EQ(spy->exits, 1);
    ASSERT_GE(spy->log.size(), 3u);
    EXPECT_EQ(spy->log.front().hook, Hook::TriggerEnter);
    EXPECT_EQ(spy->log.back().hook, Hook::TriggerExit);
    // Stay in every step of the overlap but the first (that one brings the enter).
    EXPECT_NEAR(spy->stays, static_cast<int>(insideSteps.size()) - 1, 2);
  }
  EXPECT_EQ(gate.Count(Hook::TriggerEnter, "Player"), 1);
  EXPECT_EQ(player.Count(Hook::TriggerEnter, "Gate"), 1);
  EXPECT_TRUE(gate.log.front().frame == player.log.front().frame);
}

TEST_F(TriggerTest, KinematicBodyInsideAVolumeGetsOneEnterThenAStayPerStep) {
  PhysicsSteps(1);
  EXPECT_EQ(Spy("volume").enters, 1);
  EXPECT_EQ(Spy("probe").enters, 1);
  PhysicsSteps(5);
  EXPECT_EQ(Spy("volume").stays, 5);
  EXPECT_EQ(Spy("probe").stays, 5);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerEnter, "Probe"), 1);
  // Static colliders never raise events among themselves: the static sensor inside the volume and
  // touching the rock hears nothing, and the volume hears nothing of it.
  EXPECT_EQ(Spy("staticSensor").log.size(), 0u);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerEnter, "StaticSensor"), 0);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerEnter, "Rock"), 0);
}

TEST_F(TriggerTest, EveryColliderOfAnObjectIsItsOwnOverlap) {
  Obj("twin").SetPosition(Vec3(0, 0, 0));
  PhysicsSteps(3);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerEnter, "Twin"), 2);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerStay, "Twin"), 4);
  // Half out: the front sphere (z = 0.4 + 1.3) leaves, the back one (z = 1.3 - 0.4) stays.
  Obj("twin").SetPosition(Vec3(0, 0, 1.3f));
  PhysicsSteps(1);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Twin"), 1);
  Obj("twin").SetPosition(Vec3(10, 0, 0));
  PhysicsSteps(2);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Twin"), 2);
}

// One side leaves physics while inside, comes back, then leaves the volume for real.
struct LeaveCase {
  const char* name;
  const char* id;  // the object whose side is removed
  void (*remove)(SceneObject&);
  void (*restore)(SceneObject&);
};

class RemoveReAddLeave : public TriggerTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(RemoveReAddLeave, EndsSilentlyBeginsAgainWithAnEnterAndExitsOnce) {
  const LeaveCase& c = GetParam();
  PhysicsSteps(3);
  ASSERT_EQ(Spy("volume").enters, 1);
  ASSERT_EQ(Spy("probe").enters, 1);

  c.remove(Obj(c.id));
  for (const char* id : {"volume", "probe"}) Spy(id).Reset();
  PhysicsSteps(3);
  EXPECT_EQ(Spy("probe").log.size(), 0u) << "no exit, no stay while one side is out";
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Probe"), 0);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerStay, "Probe"), 0);

  c.restore(Obj(c.id));
  PhysicsSteps(1);
  EXPECT_EQ(Spy("probe").enters, 1) << "back inside: a new overlap";
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerEnter, "Probe"), 1);
  PhysicsSteps(2);
  EXPECT_EQ(Spy("probe").stays, 2);

  Obj("probe").SetPosition(Vec3(0, 5, 0));
  PhysicsSteps(3);
  EXPECT_EQ(Spy("probe").exits, 1) << "not stuck inside, and not twice";
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Probe"), 1);
  EXPECT_EQ(Spy("probe").stays, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, RemoveReAddLeave,
    ::testing::Values(LeaveCase{"ProbeColliderDisabled", "probe",
                                [](SceneObject& o) { o.Find<Collider>()->SetEnabled(false); },
                                [](SceneObject& o) { o.Find<Collider>()->SetEnabled(true); }},
                      LeaveCase{"ProbeDeactivated", "probe",
                                [](SceneObject& o) { o.SetActive(false); },
                                [](SceneObject& o) { o.SetActive(true); }},
                      LeaveCase{"VolumeColliderDisabled", "volume",
                                [](SceneObject& o) { o.Find<Collider>()->SetEnabled(false); },
                                [](SceneObject& o) { o.Find<Collider>()->SetEnabled(true); }},
                      LeaveCase{"VolumeDeactivated", "volume",
                                [](SceneObject& o) { o.SetActive(false); },
                                [](SceneObject& o) { o.SetActive(true); }}),
    [](const ::testing::TestParamInfo<LeaveCase>& i) { return std::string(i.param.name); });

// An overlap at rest (neither side moves) is carried from step to step without Bullet's
// manifold being read again; any change to either side must still end it with one exit.
class RestingOverlapEnds;
struct RestCase {
  const char* name;
  void (*change)(RestingOverlapEnds&);
};

class RestingOverlapEnds : public TriggerTest, public ::testing::WithParamInterface<RestCase> {
 public:
  using TriggerTest::Get;
  using TriggerTest::Obj;
  PhysicsService& Physics() { return *physics; }
};

TEST_P(RestingOverlapEnds, WithOneExitOnBothSides) {
  PhysicsSteps(6);
  ASSERT_EQ(Spy("probe").stays, 5);
  for (const char* id : {"volume", "probe"}) Spy(id).Reset();
  GetParam().change(*this);
  PhysicsSteps(3);
  EXPECT_EQ(Spy("probe").exits, 1);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Probe"), 1);
  EXPECT_EQ(Spy("probe").stays, 0);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerStay, "Probe"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RestingOverlapEnds,
    ::testing::Values(
        RestCase{"StaticVolumeMoved",
                 [](RestingOverlapEnds& t) { t.Obj("volume").SetPosition(Vec3(0, 8, 0)); }},
        RestCase{"KinematicProbeMoved",
                 [](RestingOverlapEnds& t) { t.Obj("probe").SetPosition(Vec3(0, 5, 0)); }},
        RestCase{"VolumeShapeMovedOff",
                 [](RestingOverlapEnds& t) {
                   auto& box = t.Get<BoxCollider>("volume");
                   box.center = Vec3(0, 4, 0);
                   box.ShapeChanged();
                 }},
        RestCase{"PairIgnored",
                 [](RestingOverlapEnds& t) {
                   t.Physics().IgnoreCollision(t.Get<BoxCollider>("volume"),
                                               t.Get<SphereCollider>("probe"));
                 }}),
    [](const ::testing::TestParamInfo<RestCase>& i) { return std::string(i.param.name); });

TEST_F(TriggerTest, DisablingTheBodyLeavesAStaticColliderThatExits) {
  // The sphere stays in physics, but a static sphere in a static volume is no overlap: that is
  // an ending the collider itself sees, so it exits; the body coming back brings an enter.
  PhysicsSteps(2);
  Get<Rigidbody>("probe").SetEnabled(false);
  PhysicsSteps(2);
  EXPECT_EQ(Spy("probe").exits, 1);
  EXPECT_EQ(Spy("volume").Count(Hook::TriggerExit, "Probe"), 1);
  Get<Rigidbody>("probe").SetEnabled(true);
  PhysicsSteps(1);
  EXPECT_EQ(Spy("probe").enters, 2);
}

TEST_F(TriggerTest, DestroyedInsideEndsSilently) {
  PhysicsSteps(2);
  engine.GetWorld().Destroy(Obj("probe"));
  Spy("volume").Reset();
  PhysicsSteps(3);
  EXPECT_EQ(Spy("volume").log.size(), 0u);
  EXPECT_EQ(physics->OverlapCount(), 0u);
}

TEST_F(TriggerTest, NothingWhilePausedThenAnEnterInTheFirstStepAfter) {
  Obj("probe").SetPosition(Vec3(0, 5, 0));
  PhysicsSteps(2);
  Spy("probe").Reset();
  engine.SetTimeScale(0.0f);
  Obj("probe").SetPosition(Vec3(0, 0, 0));
  const int before = PhysicsStepCount();
  StepFrames(30);
  EXPECT_EQ(PhysicsStepCount(), before) << "no physics step at time scale 0";
  EXPECT_EQ(Spy("probe").log.size(), 0u);
  engine.SetTimeScale(1.0f);
  PhysicsSteps(1);
  ASSERT_EQ(Spy("probe").log.size(), 1u);
  EXPECT_EQ(Spy("probe").log[0].hook, Hook::TriggerEnter);
}

TEST_F(TriggerTest, AColliderThatLeftGetsNoMoreEventsButTheOtherSidesStillDo) {
  // Both traps overlap the probe in the same step; the first to hear of it takes the probe out
  // of physics. The other trap is still in physics and still gets its enter, naming the probe;
  // the probe hears of at most the first, and nobody gets an exit for overlaps that ended
  // silently.
  Obj("probe").SetPosition(Vec3(20, 0, 0));
  PhysicsSteps(1);
  EXPECT_EQ(Spy("trapA").Count(Hook::TriggerEnter, "Probe"), 1);
  EXPECT_EQ(Spy("trapB").Count(Hook::TriggerEnter, "Probe"), 1);
  EXPECT_FALSE(Obj("probe").Find<Collider>()->Enabled());
  PhysicsSteps(3);
  EXPECT_EQ(Spy("trapA").exits + Spy("trapB").exits, 0);
  EXPECT_EQ(Spy("trapA").stays + Spy("trapB").stays, 0);
  EXPECT_LE(Spy("probe").enters, 1);
  EXPECT_EQ(Spy("probe").exits, 0);
}

TEST_F(TriggerTest, IgnoredPairsRaiseNoEvents) {
  physics->IgnoreCollision(Get<BoxCollider>("volume"), Get<SphereCollider>("probe"));
  EXPECT_TRUE(
      physics->IsIgnoringCollision(Get<SphereCollider>("probe"), Get<BoxCollider>("volume")));
  PhysicsSteps(3);
  EXPECT_EQ(Spy("probe").log.size(), 0u);
  physics->IgnoreCollision(Get<BoxCollider>("volume"), Get<SphereCollider>("probe"), false);
  PhysicsSteps(1);
  EXPECT_EQ(Spy("probe").enters, 1);
}

// A volume whose enter handler deactivates its own object: the visitor still gets that enter,
// whichever of the two comes first in the scene file (the volume's object is inactive by then,
// but the visitor's is not and its collider is still in physics).
class SelfDeactivatingVolume : public PhysicsTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(SelfDeactivatingVolume, TheVisitorGetsTheEnterWhateverTheFileOrder) {
  LoadFixture(std::string("physics/") + GetParam());
  PhysicsSteps(1);
  TriggerSpy& visitor = Get<TriggerSpy>("visitor");
  TriggerSpy& volume = Get<TriggerSpy>("volume");
  EXPECT_EQ(visitor.Count(Hook::TriggerEnter, "Volume"), 1);
  EXPECT_EQ(volume.Count(Hook::TriggerEnter, "Visitor"), 1);
  EXPECT_FALSE(Obj("volume").ActiveSelf());
  PhysicsSteps(3);
  EXPECT_EQ(visitor.log.size(), 1u) << "the overlap ended silently: no stay, no exit";
  Obj("volume").SetActive(true);
  PhysicsSteps(1);
  EXPECT_EQ(visitor.Count(Hook::TriggerEnter, "Volume"), 2) << "back: a new overlap";
  EXPECT_EQ(visitor.exits, 0);
}

INSTANTIATE_TEST_SUITE_P(FileOrders, SelfDeactivatingVolume,
                         ::testing::Values("self_deactivating_volume_first.json",
                                           "self_deactivating_volume_second.json"));

// What a volume's enter handler does to the world takes effect at once and breaks nothing:
// the spies check that no stay or exit comes without an enter, the sanitizers that nothing is
// used after it is gone.
struct WorldChange {
  const char* name;
  void (*act)(EnterAction& self, Collider& other);
  int probeEnters;  // what the probe hears of the volume in the step it enters (-1: it is gone)
};

class ChangesFromAnEnterHandler : public TriggerTest,
                                  public ::testing::WithParamInterface<WorldChange> {};

TEST_P(ChangesFromAnEnterHandler, TakeEffectAtOnceAndLaterEventsKeepTheContract) {
  Obj("probe").SetPosition(Vec3(0, 5, 0));
  PhysicsSteps(1);
  auto& action = world().AddComponent<EnterAction>(Obj("volume"));
  action.action = GetParam().act;
  Spy("probe").Reset();
  Obj("probe").SetPosition(Vec3(0, 0, 0));
  PhysicsSteps(1);
  if (GetParam().probeEnters >= 0)
    EXPECT_EQ(Spy("probe").Count(Hook::TriggerEnter, "Volume"), GetParam().probeEnters);
  else
    EXPECT_FALSE(Exists("probe"));
  action.action = nullptr;
  PhysicsSteps(3);
  StepFrames(2);  // destroys at the end of the frame
  if (Exists("probe")) Obj("probe").SetPosition(Vec3(0, 9, 0));
  PhysicsSteps(3);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangesFromAnEnterHandler,
    ::testing::Values(WorldChange{"DestroyTheOther",
                                  [](EnterAction& self, Collider& other) {
                                    self.GetObject().GetWorld().Destroy(other.GetObject());
                                  },
                                  -1},
                      WorldChange{"DisableAndEnableTheOther",
                                  [](EnterAction&, Collider& other) {
                                    other.SetEnabled(false);
                                    other.SetEnabled(true);
                                  },
                                  0},
                      WorldChange{"DisableOwnColliderAndEnableAnother",
                                  [](EnterAction& self, Collider&) {
                                    self.GetObject().Find<Collider>()->SetEnabled(false);
                                    self.GetObject().GetWorld().AddComponent<SphereCollider>(
                                        self.GetObject());
                                  },
                                  1},
                      WorldChange{"ReparentTheOtherUnderTheVolume",
                                  [](EnterAction& self, Collider& other) {
                                    other.GetObject().GetWorld().SetParent(other.GetObject(),
                                                                           &self.GetObject(), true);
                                  },
                                  1},
                      WorldChange{"CopyTheOtherIntoTheVolume",
                                  [](EnterAction& self, Collider& other) {
                                    self.GetObject().GetWorld().Instantiate(other.GetObject());
                                  },
                                  1},
                      WorldChange{"DeactivateBoth",
                                  [](EnterAction& self, Collider& other) {
                                    other.GetObject().SetActive(false);
                                    self.GetObject().SetActive(false);
                                  },
                                  0}),
    [](const ::testing::TestParamInfo<WorldChange>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// The physics service keeps, per collider, which of its object's components handle events:
// components added at run time (here more than it keeps beside the record) hear the next step's
// events.
TEST_F(TriggerTest, ComponentsAddedAtRunTimeGetTheNextStepsEvents) {
  PhysicsSteps(2);
  ASSERT_EQ(Spy("volume").stays, 1);
  World& w = engine.GetWorld();
  SceneObject& volume = Obj("volume");
  std::vector<TriggerSpy*> added;
  for (int i = 0; i < 4; ++i) added.push_back(&w.AddComponent<TriggerSpy>(volume));
  for (TriggerSpy* spy : added) spy->checkContract = false;  // they missed the enter
  PhysicsSteps(1);
  for (TriggerSpy* spy : added) EXPECT_EQ(spy->stays, 1);
  EXPECT_EQ(Spy("volume").stays, 2);
  PhysicsSteps(1);
  for (TriggerSpy* spy : added) EXPECT_EQ(spy->stays, 2);
  EXPECT_EQ(Errors(), 0u);
}

// Stays whose pairs did not change go straight to the handlers read in an earlier step, unless a
// handler changes the world: then the rest of the step's stays are looked up again, and each
// arrives exactly as the rules say. Two volumes and two probes overlap each other (four pairs,
// a handler on all eight sides); the first stay handler of volume A in the fourth step changes
// something; what every side hears is checked against the order of the step before.
using StayRecorder = std::function<void(StayAction&, Collider&)>;
struct StayChange {
  const char* name;
  // Done by A's first stay handler: `other` is the probe it is told of, `b` volume B, `record`
  // what the test's handlers do.
  void (*act)(StayAction& a, Collider& other, SceneObject& b, const StayRecorder& record);
};

class ChangesFromAStayHandler : public PhysicsTest,
                                public ::testing::WithParamInterface<StayChange> {};

TEST_P(ChangesFromAStayHandler, ReachTheRestOfTheStepsStaysAsTheRulesSay) {
  World& w = world();
  std::vector<std::string> heard;  // "self<-other", in the order the handlers ran
  const StayRecorder recorder = [&](StayAction& self, Collider& other) {
    heard.push_back(self.GetObject().Name() + "<-" + other.GetObject().Name());
  };
  std::vector<SceneObject*> objects;
  for (const char* name : {"A", "B", "P", "Q"}) {
    SceneObject& o = w.CreateObject(name, nullptr, false);
    o.SetPosition(Vec3(40, 0, name[0] == 'Q' ? 0.3f : 0.0f));
    if (name[0] == 'A' || name[0] == 'B') {
      auto& box = w.AddComponent<BoxCollider>(o);
      box.isTrigger = true;
      box.size = Vec3(2.0f);
    } else {
      w.AddComponent<SphereCollider>(o).radius = 0.2f;
      w.AddComponent<Rigidbody>(o).SetKinematic(true);
    }
    w.AddComponent<StayAction>(o).action = recorder;
    o.SetActive(true);
    objects.push_back(&o);
  }
  SceneObject& b = *objects[1];
  PhysicsSteps(2);  // the enters, then the first stays
  heard.clear();
  PhysicsSteps(1);
  const std::vector<std::string> order = heard;
  ASSERT_EQ(order.size(), 8u);
  heard.clear();
  PhysicsSteps(1);
  ASSERT_EQ(heard, order) << "unchanged pairs: the same stays in the same order";

  // The rules applied to the step before's order: which side is out of physics after the change,
  // and which components the volume B has.
  const std::string change = GetParam().name;
  std::string changedOther;  // the probe A's first stay named
  bool done = false;
  objects[0]->Find<StayAction>()->action = [&](StayAction& self, Collider& other) {
    recorder(self, other);
    if (done) return;
    done = true;
    changedOther = other.GetObject().Name();
    GetParam().act(self, other, b, recorder);
  };
  heard.clear();
  PhysicsSteps(1);
  std::vector<std::string> want;
  bool after = false;
  for (const std::string& e : order) {
    const std::string self = e.substr(0, e.find("<-")), other = e.substr(e.find("<-") + 2);
    if (!after) {
      want.push_back(e);
      if (self == "A") after = true;  // A's first stay: the change happens in it
      continue;
    }
    const bool selfOut = (change == "DisableTheProbe" && self == changedOther) ||
                         (change == "DeactivateItsOwnObject" && self == "A");
    if (!selfOut) want.push_back(e);
    if (change == "AddAHandlerToB" && self == "B") want.push_back("B<-" + other);
  }
  EXPECT_EQ(heard, want);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangesFromAStayHandler,
    ::testing::Values(
        StayChange{"DisableTheProbe", [](StayAction&, Collider& other, SceneObject&,
                                         const StayRecorder&) { other.SetEnabled(false); }},
        StayChange{"DeactivateItsOwnObject",
                   [](StayAction& a, Collider&, SceneObject&, const StayRecorder&) {
                     a.GetObject().SetActive(false);
                   }},
        StayChange{"AddAHandlerToB",
                   [](StayAction& a, Collider&, SceneObject& b, const StayRecorder& record) {
                     a.GetObject().GetWorld().AddComponent<StayAction>(b).action = record;
                   }}),
    [](const ::testing::TestParamInfo<StayChange>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace eva::test
