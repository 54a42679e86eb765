// Destroyers: DestroyTimer's countdown at 72 frames per second, what pauses it, DestroyDelayed's
// delayed request, and DestroyControllercheck's target.
#include <fmt/core.h>

#include "support/HostTest.h"
#include "world_triggers/Destroyers.h"

namespace eva::test {
namespace {

class Destroyers : public HostTest {
 protected:
  // Steps until the object is gone; the frame it went in, or -1 after `limit` frames.
  std::int64_t FrameGone(std::string_view id, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
      StepFrames(1);
      if (!Exists(id)) return Frame();
    }
    return -1;
  }
};

struct TimerCase {
  const char* timer;  // JSON value
  std::int64_t frame;
};
void PrintTo(const TimerCase& c, std::ostream* os) {
  *os << "timer " << c.timer;
}

class DestroyTimerStart : public Destroyers, public ::testing::WithParamInterface<TimerCase> {};

// The object goes in the frame in which the summed frame time reaches the start value (give or
// take the round-off of a frame); 0, a negative value or NaN destroys it in its first frame.
TEST_P(DestroyTimerStart, DestroysWhenTheTimeHasRunOut) {
  Load(fmt::format(R"({{"objects": [{{"name": "T", "id": "t", "components": [
    {{"kind": "DestroyTimer", "fields": {{"timer": {}}}}}]}}]}})",
                   GetParam().timer));
  EXPECT_NEAR(static_cast<double>(FrameGone("t")), static_cast<double>(GetParam().frame), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Values, DestroyTimerStart,
                         ::testing::Values(TimerCase{"10", 720}, TimerCase{"1", 72},
                                           TimerCase{"0.5", 36}, TimerCase{"0", 1},
                                           TimerCase{"-5", 1}, TimerCase{"\"nan\"", 1}));

TEST_F(Destroyers, DestroyTimerCountsDownInPlace) {
  Load(R"({"objects": [{"name": "T", "id": "t", "components": [{"kind": "DestroyTimer"}]}]})");
  StepFrames(360);
  EXPECT_NEAR(Get<DestroyTimer>("t").timer, 5.0f, 1e-3f);
}

// Inactive from 3 to 8 seconds, or with the component disabled then: the countdown stands still
// and the object goes at about 15 seconds.
TEST_F(Destroyers, DestroyTimerPausesWhileNotLive) {
  for (const bool wholeObject : {true, false}) {
    SCOPED_TRACE(wholeObject ? "object inactive" : "component disabled");
    Load(R"({"objects": [{"name": "T", "id": "t", "components": [{"kind": "DestroyTimer"}]}]})");
    const auto setLive = [&](bool live) {
      if (wholeObject)
        Obj("t").SetActive(live);
      else
        Get<DestroyTimer>("t").SetEnabled(live);
    };
    const std::int64_t start = Frame();
    StepFrames(3 * 72);
    setLive(false);
    StepFrames(5 * 72);
    EXPECT_TRUE(Exists("t"));
    EXPECT_NEAR(Get<DestroyTimer>("t").timer, 7.0f, 1e-3f);
    setLive(true);
    EXPECT_NEAR(static_cast<double>(FrameGone("t") - start), 15.0 * kFps, 1.0);
    world().Clear();
  }
}

// A pause (time scale 0) stops DestroyTimer's countdown and DestroyDelayed's wait alike.
TEST_F(Destroyers, PauseStopsBothCountdowns) {
  Load(R"({"objects": [
    {"name": "Timer", "id": "timer", "components": [{"kind": "DestroyTimer", "fields": {"timer": 1}}]},
    {"name": "Delayed", "id": "delayed", "components": [{"kind": "DestroyDelayed"}]}
  ]})");
  StepFrames(36);
  engine.SetTimeScale(0.0f);
  StepFrames(144);
  EXPECT_TRUE(Exists("timer"));
  EXPECT_TRUE(Exists("delayed"));
  engine.SetTimeScale(1.0f);
  EXPECT_NEAR(static_cast<double>(FrameGone("timer")), 72 + 144, 1.0);
  EXPECT_NEAR(static_cast<double>(FrameGone("delayed")), 145 + 144, 1.0);
}

// Deactivating DestroyDelayed's object after its request does not cancel it: the object goes two
// seconds after it started, inactive. A DestroyDelayed disabled before it started never asks.
TEST_F(Destroyers, DestroyDelayedRequestOutlivesDeactivation) {
  Load(R"({"objects": [
    {"name": "D", "id": "d", "components": [{"kind": "DestroyDelayed"}]},
    {"name": "Off", "id": "off", "components": [{"kind": "DestroyDelayed", "enabled": false}]}
  ]})");
  RunUntil(1.0);
  Obj("d").SetActive(false);
  StepFrames(144 - Frame());
  ASSERT_TRUE(Exists("d"));
  EXPECT_FALSE(Obj("d").ActiveInScene());
  StepFrames(1);
  EXPECT_FALSE(Exists("d")) << "gone 2 s after its start-up, in frame 145";
  StepFrames(10 * 72);
  EXPECT_TRUE(Exists("off"));
}

struct CheckCase {
  const char* name;
  const char* target;  // JSON value of objectToDestroy
  bool holderGone, otherGone;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class DestroyControllercheckTarget : public Destroyers,
                                     public ::testing::WithParamInterface<CheckCase> {};

// The target goes at the end of the holder's first frame; none set is no error.
TEST_P(DestroyControllercheckTarget, DestroysItAtStartUp) {
  const CheckCase& c = GetParam();
  Load(fmt::format(R"({{"objects": [
    {{"name": "Other", "id": "other"}},
    {{"name": "Holder", "id": "holder", "components": [
      {{"kind": "DestroyControllercheck", "fields": {{"objectToDestroy": {}}}}}]}}]}})",
                   c.target));
  StepFrames(1);
  EXPECT_EQ(!Exists("holder"), c.holderGone);
  EXPECT_EQ(!Exists("other"), c.otherGone);
  EXPECT_EQ(Errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, DestroyControllercheckTarget,
                         ::testing::Values(CheckCase{"Other", R"("other")", false, true},
                                           CheckCase{"Itself", R"("holder")", true, false},
                                           CheckCase{"Unset", "null", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A holder activated later acts in its first active frame; a target already gone is no error.
TEST_F(Destroyers, DestroyControllercheckActsWhenItFirstRuns) {
  Load(R"({"objects": [
    {"name": "Other", "id": "other"},
    {"name": "First", "id": "first", "active": false, "components": [
      {"kind": "DestroyControllercheck", "fields": {"objectToDestroy": "other"}}]},
    {"name": "Second", "id": "second", "active": false, "components": [
      {"kind": "DestroyControllercheck", "fields": {"objectToDestroy": "other"}}]}
  ]})");
  StepFrames(30);
  EXPECT_TRUE(Exists("other"));
  Obj("first").SetActive(true);
  StepFrames(1);
  EXPECT_FALSE(Exists("other"));
  Obj("second").SetActive(true);
  StepFrames(1);
  EXPECT_EQ(Errors(), 0u);
}

}  // namespace
}  // namespace eva::test
