// ConstantMotion's pass: it moves every live, started ConstantMotion after the frame hooks and
// routines, and hooks that switch them on, off or destroy them mid-frame are seen at once.
#include <functional>

#include <gtest/gtest.h>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/motion/ConstantMotion.h"

namespace eva::test {
namespace {

class Hand : public Component {
 public:
  std::function<void()> onFrame;
  void OnFrame() override {
    if (onFrame) onFrame();
  }
};

const Registry& PassRegistry() {
  static const Registry r = [] {
    Registry reg;
    ConstantMotion::Register(reg);
    reg.Add<Hand>("Hand");
    return reg;
  }();
  return r;
}

constexpr double kFrame = 0.25;  // four frames to the second: positions are exact quarters

TEST(ConstantMotionPass, HooksSwitchingMoversMidFrameAreSeenAtOnce) {
  Engine engine(PassRegistry());
  World& w = engine.GetWorld();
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
  Hand& hand = w.AddComponent<Hand>(w.CreateObject("Hand"));
  engine.Step(kFrame);  // start-ups and the first move
  late.SetEnabled(false);
  float seenByHook = -1.0f;
  hand.onFrame = [&] {
    seenByHook = steady.GetObject().Position().x;  // before this frame's motion
    late.SetEnabled(true);
    stopped.SetEnabled(false);
    w.Destroy(doomed.GetObject());
    off.SetActive(false);
    hand.onFrame = nullptr;
  };
  const ObjectRef doomedObject = doomed.GetObject().Self();
  engine.Step(kFrame);
  EXPECT_EQ(seenByHook, 1.0f);
  EXPECT_EQ(steady.GetObject().Position().x, 2.0f);
  EXPECT_EQ(late.GetObject().Position().x, 2.0f);  // enabled by a frame hook: moved this frame
  EXPECT_EQ(stopped.GetObject().Position().x, 1.0f);
  EXPECT_EQ(off.Position().x, 1.0f);
  EXPECT_FALSE(doomedObject);
  engine.SetTimeScale(0.0f);
  engine.Step(kFrame);
  EXPECT_EQ(steady.GetObject().Position().x, 2.0f);
  engine.SetTimeScale(1.0f);
  off.SetActive(true);  // re-activated: it joins again without a second start-up
  engine.Step(kFrame);
  EXPECT_EQ(off.Position().x, 2.0f);
  EXPECT_EQ(steady.GetObject().Position().x, 3.0f);
}

}  // namespace
}  // namespace eva::test
