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
    m.SetLinearRate({4, 0, 0});  // one unit per frame
    m.SetLinearSpace(Space::World);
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

// The pass turns each object exactly as Rotate with the frame's turn does, in its own axes and in
// the world's, bit for bit; a rate changed by its setter is seen from the next frame; the world
// pose of a child read between frames follows its turning parent.
TEST_F(ConstantMotionPass, TurnsAreThoseOfRotateBitForBitAndSettersAreSeen) {
  World& w = world();
  struct Case {
    Space space;
    ConstantMotion* motion;
    SceneObject* reference;
    SceneObject* child;
    SceneObject* referenceChild;
  };
  std::vector<Case> cases;
  for (const Space space : {Space::Self, Space::World}) {
    SceneObject& o = w.CreateObject("Turned");
    o.SetLocalRotation(QuatFromEuler({10, 20, 30}));
    SceneObject& ref = w.CreateObject("Reference");
    ref.SetLocalRotation(o.LocalRotation());
    SceneObject& child = w.CreateObject("Child", &o);
    child.SetLocalPosition({0, 0, 1});
    SceneObject& refChild = w.CreateObject("ReferenceChild", &ref);
    refChild.SetLocalPosition({0, 0, 1});
    auto& m = w.AddComponent<ConstantMotion>(o);
    m.SetAngularRate({10, 45, 5});
    m.SetAngularSpace(space);
    cases.push_back({space, &m, &ref, &child, &refChild});
  }
  const float dt = 1.0f / 72.0f;
  const auto turnOf = [&](Vec3 rate) {
    const float length = glm::length(rate);
    return AngleAxis(length * dt, rate / length);
  };
  StepFrames(1);  // start-ups: the first turn
  Vec3 rate{10, 45, 5};
  for (Case& c : cases) c.reference->Rotate(turnOf(rate), c.space);
  for (int f = 0; f < 40; ++f) {
    if (f == 20) {
      rate = {-30, 0, 90};
      for (Case& c : cases) c.motion->SetAngularRate(rate);
    }
    StepFrames(1);
    for (Case& c : cases) {
      c.reference->Rotate(turnOf(rate), c.space);
      SCOPED_TRACE(c.space == Space::Self ? "self" : "world");
      ASSERT_EQ(c.motion->GetObject().LocalRotation(), c.reference->LocalRotation()) << f;
      ASSERT_EQ(c.child->Position(), c.referenceChild->Position()) << f;
    }
  }
}

}  // namespace
}  // namespace eva::test
