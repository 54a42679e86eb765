// ConstantMotion's pass: it moves every live, started ConstantMotion after the frame hooks and
// routines, and hooks that switch them on, off or destroy them mid-frame are seen at once.
#include <gtest/gtest.h>

#include "host/motion/ConstantMotion.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

constexpr double kQuarter = 0.25;  // four frames to the second: positions are exact quarters

class ConstantMotionPass : public HostTest {};

TEST_F(ConstantMotionPass, HooksSwitchingMoversMidFrameAreSeenAtOnce) {
  World& w = world();
  const auto mover = [&](const char* name) -> ConstantMotion& {
    auto& m = w.AddComponent<ConstantMotion>(w.CreateObject(name));
    m.linearRate = {4, 0, 0};  // one unit per frame
    m.linearSpace = Space::World;
    return m;
  };
  ConstantMotion& steady = mover("Steady");
  ConstantMotion& late = mover("Late");
  ConstantMotion& stopped = mover("Stopped");
  ConstantMotion& doomed = mover("Doomed");
  SceneObject& off = mover("Off").GetObject();
  Recorder& hand = AddRecorder(w.CreateObject("Hand"), "hand");
  StepFrames(1, 1.0 / kQuarter);  // start-ups and the first move
  late.SetEnabled(false);
  float seenByHook = -1.0f;
  bool done = false;
  hand.onFrame = [&](Recorder&) {
    if (done) return;
    done = true;
    seenByHook = steady.GetObject().Position().x;  // before this frame's motion
    late.SetEnabled(true);
    stopped.SetEnabled(false);
    w.Destroy(doomed.GetObject());
    off.SetActive(false);
  };
  const ObjectRef doomedObject = doomed.GetObject().Self();
  StepFrames(1, 1.0 / kQuarter);
  EXPECT_EQ(seenByHook, 1.0f);
  EXPECT_EQ(steady.GetObject().Position().x, 2.0f);
  EXPECT_EQ(late.GetObject().Position().x, 2.0f);  // enabled by a frame hook: moved this frame
  EXPECT_EQ(stopped.GetObject().Position().x, 1.0f);
  EXPECT_EQ(off.Position().x, 1.0f);
  EXPECT_FALSE(doomedObject);
  engine.SetTimeScale(0.0f);
  StepFrames(1, 1.0 / kQuarter);
  EXPECT_EQ(steady.GetObject().Position().x, 2.0f);
  engine.SetTimeScale(1.0f);
  off.SetActive(true);  // re-activated: it joins again without a second start-up
  StepFrames(1, 1.0 / kQuarter);
  EXPECT_EQ(off.Position().x, 2.0f);
  EXPECT_EQ(steady.GetObject().Position().x, 3.0f);
}

}  // namespace
}  // namespace eva::test
