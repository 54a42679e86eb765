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

// Many movers in their own axes, the pass's common case, among the cases it treats apart: two
// movers on one object (their turns add in component order), a mover under a turning parent, a
// watched object, a mover that also moves, one in world axes, one disabled and one whose rate
// changes mid-run, and a frame rate that changes. Every local and world rotation is the one
// Rotate gives, bit for bit, turn by turn in scene order.
TEST_F(ConstantMotionPass, ManyMoversTurnBitForBitWhateverTheirNeighbours) {
  World& w = world();
  struct Entry {
    ConstantMotion* motion;
    SceneObject* reference;
    Vec3 rate;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<SceneObject*, SceneObject*>> objects;  // each turned object, its reference
  const auto add = [&](SceneObject& o, SceneObject& ref, Vec3 rate) -> ConstantMotion& {
    auto& m = w.AddComponent<ConstantMotion>(o);
    m.SetAngularRate(rate);
    entries.push_back({&m, &ref, rate});
    return m;
  };
  const auto pair = [&](const char* name, SceneObject* parent = nullptr,
                        SceneObject* refParent = nullptr) {
    SceneObject& o = w.CreateObject(name, parent);
    SceneObject& ref = w.CreateObject(std::string(name) + "Ref", refParent);
    const Vec3 start(static_cast<float>(objects.size()) * 7.0f, 20.0f, 30.0f);
    o.SetLocalRotation(QuatFromEuler(start));
    ref.SetLocalRotation(QuatFromEuler(start));
    objects.emplace_back(&o, &ref);
    return std::pair<SceneObject*, SceneObject*>(&o, &ref);
  };
  for (int i = 0; i < 17; ++i) {
    const auto [o, ref] = pair("Wheel");
    add(*o, *ref, Vec3(10.0f + static_cast<float>(i), 45.0f, 5.0f * static_cast<float>(i % 3)));
    if (i == 2) add(*o, *ref, Vec3(0, 0, 90));  // a second mover on the same object
    if (i == 5) {
      const auto [c, cref] = pair("Spoke", o, ref);
      add(*c, *cref, Vec3(30, 0, 0));  // turns under a turning parent
    }
  }
  ConstantMotion& moving = *entries[8].motion;
  moving.SetLinearRate({0, 1, 0});
  ConstantMotion& worldAxes = *entries[12].motion;
  worldAxes.SetAngularSpace(Space::World);
  w.WatchPose(entries[10].motion->GetObject(), true);
  StepFrames(1);  // start-ups: the pass turns them from this frame on
  const auto turnOf = [](Vec3 rate, float dt) {
    const float length = glm::length(rate);
    return AngleAxis(length * dt, rate / length);
  };
  const auto follow = [&](float dt) {
    for (Entry& e : entries) {
      if (!e.motion->Enabled()) continue;
      SceneObject& ref = *e.reference;
      if (e.motion == &moving) ref.Translate(Vec3(0, 1, 0) * dt, Space::Self);
      ref.Rotate(turnOf(e.rate, dt), e.motion == &worldAxes ? Space::World : Space::Self);
    }
  };
  follow(engine.GetTime().FrameTime());
  for (int f = 0; f < 30; ++f) {
    if (f == 10) entries[4].motion->SetEnabled(false);
    if (f == 15) {
      entries[6].rate = Vec3(-30, 0, 90);
      entries[6].motion->SetAngularRate(entries[6].rate);
    }
    StepFrames(1, f >= 20 ? 90.0 : 72.0);
    follow(engine.GetTime().FrameTime());
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const auto [o, ref] = objects[i];
      SCOPED_TRACE(o->Name() + " " + std::to_string(i));
      ASSERT_EQ(o->LocalRotation(), ref->LocalRotation()) << f;
      ASSERT_EQ(o->Rotation(), ref->Rotation()) << f;
      ASSERT_EQ(o->Position(), ref->Position()) << f;
    }
  }
}

}  // namespace
}  // namespace eva::test
