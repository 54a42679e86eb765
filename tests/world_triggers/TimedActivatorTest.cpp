// Timed activators and deactivators: the delay and action of each kind, single-shot against
// per-frame countdowns, and how countdowns end, pause and read their target.
#include <fmt/core.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

struct TimedCase {
  const char* kind;
  double delay;
  bool activates;
  bool perFrame;
};
void PrintTo(const TimedCase& c, std::ostream* os) {
  *os << c.kind;
}

const TimedCase kTimed[] = {
    {"ActivatorObject", 2, true, false},        {"ActivatorObject1SEC", 1, true, true},
    {"ActivatorObject5sec", 5, true, true},     {"ActivatorObject7sec", 7, true, true},
    {"DcObject1secLOOP", 1, false, true},       {"DeactivatorObject", 2, false, false},
    {"DeactivatorObject1sec", 1, false, false}, {"DeactivatorObject2secLoop", 2, false, true},
    {"DeactivatorObject5sec", 5, false, true},  {"DeactivatorObject7sec", 7, false, false},
    {"DeactivatorObject8sec", 8, false, false},
};

std::string HolderScene(const std::string& kind, bool targetActive, const char* target = "target") {
  return fmt::format(R"({{"objects": [
    {{"name": "Target", "id": "target", "active": {}}},
    {{"name": "Other", "id": "other", "active": {}}},
    {{"name": "Holder", "id": "holder", "components": [
      {{"kind": "{}", "fields": {{"objectToActivate": {}}}}}]}}
  ]}})",
                     targetActive, targetActive, kind,
                     target ? fmt::format("\"{}\"", target) : std::string("null"));
}

class TimedTable : public HostTest, public ::testing::WithParamInterface<TimedCase> {};

// The first countdown starts in the holder's first frame; it acts in the first frame in which
// the delay has passed, and not a frame earlier. After that a per-frame kind holds the target in
// its state (setting it back within a frame) and a single-shot kind never acts again.
TEST_P(TimedTable, ActsAfterItsDelayOnceOrInEveryFrame) {
  const TimedCase& c = GetParam();
  Load(HolderScene(c.kind, !c.activates));
  const int due = 1 + static_cast<int>(c.delay * kFps);
  StepFrames(due - 1);
  EXPECT_EQ(Obj("target").ActiveSelf(), !c.activates) << "acted before frame " << due;
  StepFrames(1);
  EXPECT_EQ(Obj("target").ActiveSelf(), c.activates) << "did not act in frame " << due;

  for (int i = 0; i < 3 * static_cast<int>(kFps); ++i) {
    Obj("target").SetActive(!c.activates);
    StepFrames(1);
    ASSERT_EQ(Obj("target").ActiveSelf(), c.perFrame ? c.activates : !c.activates)
        << (c.perFrame ? "a per-frame kind let go" : "a single-shot kind acted again");
  }
  const std::size_t pending = world().GetScheduler().PendingRoutines();
  if (c.perFrame)
    EXPECT_NEAR(static_cast<double>(pending), c.delay * kFps, 1.0) << "one delay of countdowns";
  else
    EXPECT_EQ(pending, 0u);
  EXPECT_EQ(Errors(), 0u);
}

// Deactivating the holder ends its countdowns for good, single-shot and per-frame alike;
// re-activating it does not bring them back (and a single-shot kind starts no new one).
TEST_P(TimedTable, DeactivatingTheHolderEndsItsCountdowns) {
  const TimedCase& c = GetParam();
  Load(HolderScene(c.kind, !c.activates));
  const int half = static_cast<int>(c.delay * kFps / 2);
  StepFrames(half);
  Obj("holder").SetActive(false);
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
  StepFrames(half);
  Obj("holder").SetActive(true);
  // Two delays later: a single-shot kind has done nothing; a per-frame kind acts again one delay
  // after its re-activation, not before.
  const int delayFrames = static_cast<int>(c.delay * kFps);
  StepFrames(delayFrames);
  EXPECT_EQ(Obj("target").ActiveSelf(), !c.activates);
  StepFrames(delayFrames);
  EXPECT_EQ(Obj("target").ActiveSelf(), c.perFrame ? c.activates : !c.activates);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimedTable, ::testing::ValuesIn(kTimed),
                         [](const auto& info) { return std::string(info.param.kind); });

class TimedScene : public HostTest {};

// A self-deactivating loop turns its object off two seconds after every activation; its pending
// countdowns end with it, so the next activation from outside gets two full seconds.
TEST_F(TimedScene, SelfTargetedLoopTurnsItselfOffAfterEachActivation) {
  Load(R"({"objects": [
    {"name": "X", "id": "x", "active": false, "components": [
      {"kind": "DeactivatorObject2secLoop", "fields": {"objectToActivate": "x"}}]}
  ]})");
  StepFrames(10);
  for (int round = 0; round < 3; ++round) {
    Obj("x").SetActive(true);
    StepFrames(144);
    EXPECT_TRUE(Obj("x").ActiveSelf()) << "round " << round << ": off before two seconds";
    StepFrames(1);
    EXPECT_FALSE(Obj("x").ActiveSelf()) << "round " << round;
    EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
    StepFrames(72);  // countdowns of the old activation would come due in here
  }
}

// A per-frame activator holding X on, and a self-deactivating loop on X: X blinks off every two
// seconds (plus a frame) and is back within at most a frame.
TEST_F(TimedScene, ActivatorAndSelfDeactivatorBlink) {
  Load(R"({"objects": [
    {"name": "A", "components": [
      {"kind": "ActivatorObject1SEC", "fields": {"objectToActivate": "x"}}]},
    {"name": "X", "id": "x", "active": false, "components": [
      {"kind": "ActivationSpy"},
      {"kind": "DeactivatorObject2secLoop", "fields": {"objectToActivate": "x"}}]}
  ]})");
  auto& spy = Get<ActivationSpy>("x");
  StepFrames(72);
  EXPECT_EQ(spy.enables, 0);
  StepFrames(1);
  EXPECT_EQ(spy.enables, 1) << "X comes on one second in";
  std::vector<std::int64_t> offs;
  int inactiveRun = 0;
  while (Frame() < 12 * 72) {
    const int before = spy.disables;
    StepFrames(1);
    if (spy.disables != before) offs.push_back(spy.lastDisableFrame);
    inactiveRun = Obj("x").ActiveSelf() ? 0 : inactiveRun + 1;
    ASSERT_LE(inactiveRun, 1) << "X stayed off at frame " << Frame();
  }
  ASSERT_GE(offs.size(), 4u);
  EXPECT_NEAR(static_cast<double>(offs[0]), 73 + 1 + 144, 1.0);
  for (std::size_t i = 1; i < offs.size(); ++i)
    EXPECT_NEAR(static_cast<double>(offs[i] - offs[i - 1]), 145, 1.0) << "blink " << i;
}

// A pause begun half a second after a DcObject1secLOOP started: waits stand still while frozen,
// the frame hook keeps starting countdowns (one per frame), and those all finish together one
// second after the pause ends.
TEST_F(TimedScene, PauseFreezesCountdownsAndTheyPileUp) {
  Load(HolderScene("DcObject1secLOOP", true));
  Scheduler& s = world().GetScheduler();
  StepFrames(36);
  engine.SetTimeScale(0.0f);
  StepFrames(720);
  EXPECT_TRUE(Obj("target").ActiveSelf());
  EXPECT_EQ(s.PendingRoutines(), 36u + 720u);
  engine.SetTimeScale(1.0f);
  StepFrames(36);
  EXPECT_TRUE(Obj("target").ActiveSelf());
  StepFrames(1);
  EXPECT_FALSE(Obj("target").ActiveSelf()) << "the first deactivation comes 0.5 s after the pause";
  std::size_t pending = s.PendingRoutines();
  std::size_t biggestDrop = 0;
  std::int64_t dropFrame = 0;
  while (Frame() < 36 + 720 + 80) {
    StepFrames(1);
    const std::size_t now = s.PendingRoutines();
    if (pending > now && pending - now > biggestDrop) {
      biggestDrop = pending - now;
      dropFrame = Frame();
    }
    pending = now;
  }
  EXPECT_GE(biggestDrop, 720u);
  EXPECT_EQ(dropFrame, 36 + 720 + 72) << "one second after the pause ended";
}

// Disabling only the component stops new countdowns; those already waiting keep finishing for
// one more delay.
TEST_F(TimedScene, DisabledComponentsCountdownsRunOut) {
  Load(HolderScene("DeactivatorObject5sec", true));
  RunUntil(6.0);
  ASSERT_EQ(Frame(), 432);
  Comp("holder", "DeactivatorObject5sec").SetEnabled(false);
  std::int64_t last = 0;
  for (int i = 0; i < 10 * 72; ++i) {
    Obj("target").SetActive(true);
    StepFrames(1);
    if (!Obj("target").ActiveSelf()) {
      EXPECT_EQ(last == 0 ? 433 : last + 1, Frame()) << "a frame without a deactivation";
      last = Frame();
    }
  }
  EXPECT_EQ(last, 432 + 360) << "the countdown started at 6 s is the last, 5 s later";
}

// The countdown reads objectToActivate when it acts: changing it meanwhile redirects it.
TEST_F(TimedScene, CountdownReadsTheTargetWhenItActs) {
  Load(HolderScene("ActivatorObject", false));
  RunUntil(1.0);
  FieldOf<ObjectRef>(Comp("holder", "ActivatorObject"), "objectToActivate") = Obj("other");
  RunUntil(3.0);
  EXPECT_FALSE(Obj("target").ActiveSelf());
  EXPECT_TRUE(Obj("other").ActiveSelf());
}

// No target: each countdown that acts fails with one error line; nothing else happens.
TEST_F(TimedScene, MissingTargetFailsEachCountdownThatActs) {
  Load(R"({"objects": [
    {"name": "Once", "components": [{"kind": "DeactivatorObject1sec"}]},
    {"name": "Held", "components": [{"kind": "ActivatorObject1SEC"}]}
  ]})");
  StepFrames(72);
  EXPECT_EQ(Errors(), 0u);
  StepFrames(11);
  // Twelve failures, one line each for the two components: the held one's repeats are folded.
  EXPECT_EQ(Errors(), 12u);
  EXPECT_EQ(ErrorsContaining("DeactivatorObject1sec"), 1u);
  EXPECT_EQ(ErrorsContaining("ActivatorObject1SEC"), 1u);
  EXPECT_EQ(ErrorsContaining("objectToActivate is not set"), 2u);
}

}  // namespace
}  // namespace eva::test
