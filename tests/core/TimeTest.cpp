// Routines, delayed calls and the time-scale rules.
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

// Fixture that turns the trace into a timeline. Run steps one frame at a time and files each new
// entry, physics included, under the frame count just reached, so a test can ask FrameOf when
// something happened. The list keeps growing over several Run calls, and a test that wants only
// later frames must filter by number. Frames last 1/72 s unless a test calls engine.Step itself,
// so seconds times 72 gives frames.
class Timed : public HostTest {
 protected:
  // A routine that records when each of its waits ended.
  Routine Waits(Recorder& r, double first, double second) {
    // The second wait is measured from the moment the first one ended, not from the start of the
    // routine. The coroutine keeps only a reference to the recorder.
    co_await WaitSeconds{first};
    r.Note("first");
    co_await WaitSeconds{second};
    r.Note("second");
  }
  std::int64_t FrameOf(const std::string& entry) {
    // Gives the first frame with that entry, or -1 if it has not appeared, which the tests use to
    // show that something never ran.
    for (const auto& [frame, text] : m_seen)
      if (text == entry) return frame;
    return -1;
  }
  // Steps frames and remembers at which frame each trace entry appeared.
  void Run(int n) {
    for (int i = 0; i < n; ++i) {
      StepFrames(1);
      for (auto& t : Take(true)) m_seen.emplace_back(engine.GetTime().FrameCount(), t);
    }
  }
  std::vector<std::pair<std::int64_t, std::string>> m_seen;
};

TEST_F(Timed, WaitEndsInTheFirstFrameAtOrPastItsTime) {
  Recorder& r = AddRecorder(world().CreateObject("A"), "a");
  Run(1);
  r.StartRoutine(Waits(r, 1.0, 0.5));
  Run(200);
  // Started at frame 1 (clock 1/72): 72 frames of 1/72 s later is frame 73.
  EXPECT_EQ(FrameOf("a:first"), 73);
  // The second wait of 0.5 s is 36 frames, counted from frame 73.
  EXPECT_EQ(FrameOf("a:second"), 109);
}

TEST_F(Timed, PauseFreezesWaitsAndResumesWithTheTimeLeft) {
  Recorder& r = AddRecorder(world().CreateObject("A"), "a");
  Run(1);
  r.StartRoutine(Waits(r, 1.0, 0.0));
  // Ends at frame 37 with 36 of the wait's 72 frames used. The 500 paused frames still advance the
  // frame count but not the clock, so the other 36 put the end at frame 573.
  Run(36);  // half of the wait
  engine.SetTimeScale(0.0f);
  const double clock = engine.GetTime().Clock();
  Run(500);
  EXPECT_EQ(FrameOf("a:first"), -1);
  EXPECT_EQ(engine.GetTime().Clock(), clock);
  EXPECT_EQ(engine.GetTime().FrameTime(), 0.0f);
  engine.SetTimeScale(1.0f);
  Run(40);
  EXPECT_EQ(FrameOf("a:first"), 37 + 500 + 36);
  EXPECT_EQ(FrameOf("a:second"), 37 + 500 + 37);  // a zero wait ends in the next frame
}

TEST_F(Timed, DeactivationEndsRoutinesForGood) {
  SceneObject& o = world().CreateObject("A");
  Recorder& r = AddRecorder(o, "a");
  Run(1);
  r.StartRoutine(Waits(r, 0.5, 0.5));
  Run(10);
  // The object is active again before the next frame begins, yet the routine does not come back:
  // ending it happens on deactivation, not on a later check of the flag.
  o.SetActive(false);
  o.SetActive(true);
  Run(200);
  EXPECT_EQ(FrameOf("a:first"), -1);
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
}

TEST_F(Timed, DestroyEndsRoutinesAndDelayedCalls) {
  SceneObject& o = world().CreateObject("A");
  Recorder& r = AddRecorder(o, "a");
  Run(1);
  r.StartRoutine(Waits(r, 0.5, 0.5));
  r.InvokeRepeating("Ping", 0.1, 0.1);
  // Both the wait of 0.5 s and the call at 0.1 s are still far off when the object goes at the end
  // of the next frame, so neither gets to leave an entry.
  world().Destroy(o);
  Run(100);
  EXPECT_EQ(FrameOf("a:ping"), -1);
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
  EXPECT_EQ(world().GetScheduler().PendingInvokes(), 0u);
}

TEST_F(Timed, StartingARoutineOnAnInactiveObjectIsAnError) {
  SceneObject& o = world().CreateObject("A", nullptr, false);
  Recorder& r = world().AddComponent<Recorder>(o);
  // The refused routine is not kept for a later activation: nothing is pending afterwards.
  r.StartRoutine(Waits(r, 0.1, 0.1));
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "its object is inactive"), 1u);
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
}

TEST_F(Timed, EndOfFrameAndNextFrame) {
  Recorder& r = AddRecorder(world().CreateObject("A"), "a");
  Run(1);
  // The recorder is a parameter because parameters are stored in the coroutine's own frame, while
  // captures would stay in the lambda object.
  auto routine = [](Recorder& rec) -> Routine {
    co_await EndOfFrame{};
    rec.Note("end-of-frame");
    co_await NextFrame{};
    rec.Note("next-frame");
  };
  r.StartRoutine(routine(r));
  Run(1);
  // Frame 2 has a physics step because two frames of 1/72 s make about 0.028 s, past the fixed
  // step of 0.02 s. The routine resumes after the late hooks of the same frame.
  const std::vector<std::string> frame2 = {"a:physics", "a:frame", "a:late", "a:end-of-frame"};
  std::vector<std::string> seen;
  for (const auto& [f, t] : m_seen)
    if (f == 2) seen.push_back(t);
  EXPECT_EQ(seen, frame2);
  Run(1);
  EXPECT_EQ(FrameOf("a:next-frame"), 3);
}

TEST_F(Timed, DelayedCallsByName) {
  SceneObject& o = world().CreateObject("A");
  Recorder& r = AddRecorder(o, "a");
  Run(1);
  r.Invoke("Ping", 0.5);
  EXPECT_TRUE(r.IsInvoking("Ping"));
  o.SetActive(false);  // delayed calls go on while the object is inactive
  // 40 frames are enough, as the call is due after 36.
  Run(40);
  EXPECT_EQ(r.count, 1);
  EXPECT_FALSE(r.IsInvoking("Ping"));
  o.SetActive(true);

  r.InvokeRepeating("Ping", 0.0, 0.25);
  // 72 frames are exactly 1.0 s, so the call due at 1.0 s falls in the last of them and counts.
  Run(72);
  EXPECT_EQ(r.count, 1 + 5);  // at 0, 0.25, 0.5, 0.75 and 1.0 s
  r.CancelInvoke("Ping");
  Run(72);
  EXPECT_EQ(r.count, 6);

  r.Invoke("Nope", 0.1);
  // No frame has run since the call, so the unknown name is reported when scheduling, not when
  // due.
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "has no operation \"Nope\""), 1u);
}

// Only a binding can give an operation its argument: a delayed or repeating call of one that
// needs it is refused when scheduled, with one error line, instead of failing each time it is due.
TEST_F(Timed, ADelayedCallOfAnOperationThatNeedsAnArgumentIsRefusedWhenScheduled) {
  SceneObject& o = world().CreateObject("A");
  auto& r = static_cast<Receiver&>(world().AddComponent(o, *TestRegistry().Find("Receiver")));
  // The start-up hook needs a frame to run; its refused "Fade" is the first of the two errors
  // counted below.
  Run(2);  // its start-up delays "Fade"
  r.InvokeRepeating("Count", 0.0, 0.1);
  r.Invoke("Poke", 0.1);
  EXPECT_FALSE(r.IsInvoking("Fade"));
  EXPECT_FALSE(r.IsInvoking("Count"));
  EXPECT_TRUE(r.IsInvoking("Poke"));
  Run(72);
  EXPECT_EQ(r.calls, std::vector<std::string>{"Poke"});
  EXPECT_EQ(engine.Log().ErrorCount(), 2u) << LogText();
  EXPECT_EQ(ErrorsContaining("operation \"Fade\" takes a float argument, which a delayed call "
                             "cannot give; not scheduled"),
            1u);
  EXPECT_EQ(ErrorsContaining("operation \"Count\" takes a int argument"), 1u);
}

TEST_F(Timed, RepeatingCallsCatchUpAfterALongFrame) {
  Recorder& r = AddRecorder(world().CreateObject("A"), "a");
  Run(1);
  r.InvokeRepeating("Ping", 0.1, 0.1);
  // Steps the engine directly, as Run has a fixed frame length. The count of 3 needs the full 0.3
  // s to pass, so it also relies on the frame limit not being shorter.
  engine.Step(0.3);  // one frame of 0.3 s: due at 0.1, 0.2 and 0.3
  EXPECT_EQ(r.count, 3);
  r.CancelInvoke();
  EXPECT_FALSE(r.IsInvoking("Ping"));
}

TEST_F(Timed, TimeScaleRules) {
  AddRecorder(world().CreateObject("A"), "a");
  Run(1);
  engine.SetTimeScale(0.0f);
  Take();
  Run(3);
  int physics = 0, frames = 0;
  for (const auto& [f, t] : m_seen) {
    // The list still holds frame 1, which ran at normal speed; frames 2 to 4 are the frozen ones.
    if (f < 2) continue;
    physics += t == "a:physics" ? 1 : 0;
    frames += t == "a:frame" ? 1 : 0;
  }
  EXPECT_EQ(physics, 0);  // no fixed steps while frozen
  EXPECT_EQ(frames, 3);   // frame hooks go on
  EXPECT_EQ(engine.GetTime().FrameTime(), 0.0f);
  EXPECT_GT(engine.GetTime().UnscaledFrameTime(), 0.0f);

  engine.SetTimeScale(2.0f);
  Run(1);
  EXPECT_FLOAT_EQ(engine.GetTime().FrameTime(), 2.0f / 72.0f);

  // Out-of-range scales are brought to the nearest limit, 0 or 100, with one warning each. The
  // earlier 0 and 2 were in range and gave none.
  engine.SetTimeScale(-1.0f);
  EXPECT_EQ(engine.GetTime().TimeScale(), 0.0f);
  engine.SetTimeScale(1000.0f);
  EXPECT_EQ(engine.GetTime().TimeScale(), 100.0f);
  EXPECT_EQ(engine.Log().WarningCount(), 2u);
}

TEST_F(Timed, FrameTimeInsidePhysicsStepsIsTheFixedStep) {
  Recorder& r = AddRecorder(world().CreateObject("A"), "a");
  float seen = 0.0f;
  r.onFrame = [&](Recorder&) { seen = engine.GetTime().FrameTime(); };
  Run(1);
  EXPECT_FLOAT_EQ(seen, 1.0f / 72.0f);
  EXPECT_FALSE(engine.GetTime().InFixedStep());
}

TEST_F(Timed, LongFramesAreClampedAndFixedStepsCapped) {
  AddRecorder(world().CreateObject("A"), "a");
  // Two limits act here: the frame is cut to maxFrameTime, and the fixed steps it would need are
  // cut to maxFixedSteps.
  engine.Step(5.0);
  EXPECT_FLOAT_EQ(engine.GetTime().FrameTime(), engine.Options().maxFrameTime);
  int physics = 0;
  for (const auto& t : Take(true)) physics += t == "a:physics" ? 1 : 0;
  EXPECT_EQ(physics, engine.Options().maxFixedSteps);
}

// The clock counts whole ticks in which common frame lengths are exact, so ties are exact at
// every rate and after any number of frames: a 1 s wait begun after a long run ends exactly
// `fps` frames later, a 0.25 s repeating call is due in the first frame at or past each
// quarter, the fixed steps of
// n frames are exactly n / fps / 0.02, and a spawner-style deadline one second on is passed only
// in the frame after the one that lands on it.
TEST(Clock, TiesAreExactAtEveryRateAndClockValue) {
  for (const int fps : {50, 60, 72, 90, 120, 144}) {
    SCOPED_TRACE(fps);
    HostContext game;
    Recorder& r = game.AddRecorder(game.world().CreateObject("A"), "a");
    int steps = 0;
    const double frame = 1.0 / fps;
    for (int i = 0; i < 5'000; ++i) game.engine.Step(frame);  // a minute and more of game time
    game.Take(true);
    const Ticks start = game.engine.GetTime().ClockTicks();
    EXPECT_EQ(start, 5'000 * (kTicksPerSecond / fps));
    r.StartRoutine([](Recorder& rec) -> Routine {
      co_await WaitSeconds{1.0};
      rec.Note("waited");
    }(r));
    r.InvokeRepeating("Ping", 0.25, 0.25);
    const double deadline = game.engine.GetTime().Clock() + 1.0;
    std::int64_t waited = -1, passed = -1;
    std::vector<std::int64_t> pings;
    for (int f = 1; f <= 2 * fps; ++f) {
      const int before = r.count;
      game.engine.Step(frame);
      for (const std::string& t : game.Take(true)) {
        if (t == "a:waited") waited = f;
        if (t == "a:physics") ++steps;
      }
      if (r.count != before) pings.push_back(f);
      if (passed < 0 && game.engine.GetTime().Passed(deadline)) passed = f;
    }
    EXPECT_EQ(waited, fps);
    EXPECT_EQ(passed, fps + 1);
    ASSERT_EQ(pings.size(), 8u);
    for (std::size_t i = 0; i < pings.size(); ++i)  // the first frame at or past (i + 1) / 4 s
      EXPECT_EQ(pings[i], (static_cast<std::int64_t>(i + 1) * fps + 3) / 4) << i;
    EXPECT_EQ(steps, 2 * 50);  // two seconds of 0.02 s steps
  }
}

TEST_F(Timed, DelayedDestroyWaitsScaledSecondsEvenWhileInactive) {
  SceneObject& o = world().CreateObject("A");
  const ObjectRef ref(o);
  Run(1);
  world().Destroy(o, 1.0);
  o.SetActive(false);
  // The destroy is due 72 frames after frame 1, and this stops at frame 72, one short. Two more
  // frames carry it past the due time.
  Run(71);
  EXPECT_TRUE(ref);
  Run(2);
  EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace eva::test
