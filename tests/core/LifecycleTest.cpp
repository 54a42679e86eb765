// The lifecycle rules: which hooks run, in which order, and when.
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

using Trace_ = std::vector<std::string>;

// One row of the table that Lifecycle runs: a scene, an optional change, and the trace that must
// come out. The row's build runs between BeginBuild and EndBuild, then one frame passes, then act
// runs if there is one, then a second frame passes, and the trace is compared once at the end. An
// act that clears the trace first narrows the comparison to what it causes plus the second frame.
struct LifecycleCase {
  const char* name;
  // Builds the scene (inside a build: nothing wakes until it returns).
  std::function<void(World&, HostTest&)> build;
  // Runs after the first frame; may change flags.
  std::function<void(World&)> act;
  Trace_ expected;  // everything recorded from the build through the second frame
};

// HostTest already is a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Lifecycle : public HostTest, public ::testing::WithParamInterface<LifecycleCase> {};

SceneObject& Obj(World& w, const char* name, SceneObject* parent = nullptr, bool active = true) {
  return w.CreateObject(name, parent, active);
}

// A null act becomes an empty std::function, which the test body checks before calling. Physics
// entries appear in no expected trace, because Take() without an argument leaves them out.
const LifecycleCase kCases[] = {
    {"ParentBeforeChildAndStartBeforeFirstFrame",
     [](World& w, HostTest& t) {
       // A gets its recorder before B, and A is B's parent. The trace shows wake and enable paired
       // for each object, while start, frame and late each run as a pass over both recorders
       // before the next pass begins.
       SceneObject& a = Obj(w, "A");
       t.AddRecorder(a, "a");
       t.AddRecorder(Obj(w, "B", &a), "b");
     },
     nullptr,
     {"a:wake", "a:enable", "b:wake", "b:enable", "a:start", "b:start", "a:frame", "b:frame",
      "a:late", "b:late", "a:frame", "b:frame", "a:late", "b:late"}},
    {"InactiveObjectRunsNoHooks",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A", nullptr, false), "a"); },
     nullptr,
     {}},
    {"DisabledComponentWakesOnly",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A"), "a").SetEnabled(false); },
     nullptr,
     {"a:wake"}},
    {"ActivatedLaterStartsAtNextFrame",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A", nullptr, false), "a"); },
     [](World& w) { w.FindByPath("/A")->SetActive(true); },
     {"a:wake", "a:enable", "a:start", "a:frame", "a:late"}},
    {"DeactivationRunsChildrenFirst",
     [](World& w, HostTest& t) {
       SceneObject& a = Obj(w, "A");
       t.AddRecorder(a, "a");
       t.AddRecorder(Obj(w, "B", &a), "b");
     },
     [](World& w) {
       Trace().clear();
       // Only A's own flag changes, yet B's recorder is disabled too, and before A's. The second
       // frame adds nothing, since neither has an active object any more.
       w.FindByPath("/A")->SetActive(false);
     },
     {"b:disable", "a:disable"}},
    {"SettingTheSameFlagRunsNothing",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A"), "a"); },
     [](World& w) {
       Trace().clear();
       // A is already active, so the call itself leaves no entry; the two expected entries come
       // from the second frame alone.
       w.FindByPath("/A")->SetActive(true);
     },
     {"a:frame", "a:late"}},
    {"ChildWithOwnFlagOffStaysInactive",
     [](World& w, HostTest& t) {
       SceneObject& a = Obj(w, "A", nullptr, false);
       // B's own flag is off as well as its parent's. Turning A on later is therefore not enough,
       // and B's recorder does not even wake.
       t.AddRecorder(Obj(w, "B", &a, false), "b");
     },
     [](World& w) { w.FindByPath("/A")->SetActive(true); },
     {}},
    {"ReactivationEnablesWithoutSecondWakeOrStart",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A"), "a"); },
     [](World& w) {
       Trace().clear();
       // Both calls land between two frames, and each still runs its hook at once: disable, then
       // enable. The frame that follows goes straight to the frame hook because the recorder has
       // started before.
       w.FindByPath("/A")->SetActive(false);
       w.FindByPath("/A")->SetActive(true);
     },
     {"a:disable", "a:enable", "a:frame", "a:late"}},
    {"DestroyAtEndOfFrameChildrenFirst",
     [](World& w, HostTest& t) {
       SceneObject& a = Obj(w, "A");
       t.AddRecorder(a, "a");
       t.AddRecorder(Obj(w, "B", &a), "b");
     },
     [](World& w) {
       Trace().clear();
       // Destroy only marks the end here: both recorders still get their frame and late hooks in
       // the second frame. After that come all the disables and then all the destroys, the child
       // before the parent in each group.
       w.Destroy(*w.FindByPath("/A"));
     },
     {"a:frame", "b:frame", "a:late", "b:late", "b:disable", "a:disable", "b:destroy",
      "a:destroy"}},
    {"NeverWokenComponentGetsNoDestroy",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A", nullptr, false), "a"); },
     [](World& w) { w.Destroy(*w.FindByPath("/A")); },
     {}},
    {"EnablingAComponentStartsIt",
     [](World& w, HostTest& t) { t.AddRecorder(Obj(w, "A"), "a").SetEnabled(false); },
     [](World& w) { w.FindByPath("/A")->Components()[0]->SetEnabled(true); },
     {"a:wake", "a:enable", "a:start", "a:frame", "a:late"}},
};

TEST_P(Lifecycle, HooksRunAsRuled) {
  const LifecycleCase& c = GetParam();
  world().BeginBuild();
  c.build(world(), *this);
  // Waking happens here, for the roots passed in and what hangs below them. The argument is a copy
  // of the root list, so the call does not work on the world's own vector.
  world().EndBuild(std::vector<SceneObject*>(world().Roots()));
  StepFrames(1);
  if (c.act) {
    c.act(world());
    StepFrames(1);
  } else {
    StepFrames(1);
  }
  EXPECT_EQ(Take(), c.expected);
}

// Each case's name becomes part of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Lifecycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LifecycleInFrame : public HostTest {};

TEST_F(LifecycleInFrame, ChangesFromInsideAHookTakeEffectAtOnce) {
  // a deactivates b during the frame pass: b is skipped from then on. a also activates c, whose
  // start-up and first frame hook wait for the next frame.
  SceneObject& A = world().CreateObject("A");
  SceneObject& B = world().CreateObject("B");
  SceneObject& C = world().CreateObject("C", nullptr, false);
  Recorder& a = AddRecorder(A, "a");
  AddRecorder(B, "b");
  AddRecorder(C, "c");
  StepFrames(1);
  // Drops the start-up entries of a and b, so the comparison below covers just the two frames
  // after the callback is set.
  Take();
  bool done = false;
  // The recorder notes "a:frame" before it calls this, which is why b:disable follows that entry.
  // Deactivating B here also costs it the late pass of the same frame, so b:late is absent.
  a.onFrame = [&](Recorder&) {
    if (done) return;
    done = true;
    B.SetActive(false);
    C.SetActive(true);
  };
  StepFrames(2);
  EXPECT_EQ(Take(), (Trace_{"a:frame", "b:disable", "c:wake", "c:enable", "a:late", "c:start",
                            "a:frame", "c:frame", "a:late", "c:late"}));
}

TEST_F(LifecycleInFrame, ComponentsWithoutAFrameHookAreInNoList) {
  SceneObject& o = world().CreateObject("O");
  world().AddComponent<Quiet>(o);
  AddRecorder(o, "r");
  StepFrames(1);
  // The object holds two components but the list has one entry, the recorder's; Quiet adds
  // nothing.
  EXPECT_EQ(world().ListSize(Hook::Frame), 1u);
  EXPECT_EQ(world().ListSize(Hook::PostRender), 0u);
  o.SetActive(false);
  // The size is read after another frame, so this test does not settle whether the entry leaves
  // the list at once or during the step.
  StepFrames(1);
  EXPECT_EQ(world().ListSize(Hook::Frame), 0u);
}

TEST_F(LifecycleInFrame, FrameHooksRunInSceneOrderThenCreationOrder) {
  SceneObject& first = world().CreateObject("First");
  SceneObject& second = world().CreateObject("Second");
  AddRecorder(second, "second");
  AddRecorder(first, "first");  // added later, but its object comes first in the scene
  StepFrames(1);
  Take();
  StepFrames(1);
  EXPECT_EQ(Take(), (Trace_{"second:frame", "first:frame", "second:late", "first:late"}));
}

TEST_F(LifecycleInFrame, PhysicsStepHooksRunPerFixedStep) {
  AddRecorder(world().CreateObject("A"), "a");
  StepFrames(1, 10.0);  // 0.1 s: five fixed steps of 0.02 s
  int steps = 0;
  // Take(true) keeps the physics entries along with the frame and late ones, so the loop has to
  // pick them out.
  for (const auto& t : Take(true)) steps += t == "a:physics" ? 1 : 0;
  EXPECT_EQ(steps, 5);
}

TEST_F(LifecycleInFrame, MissingReferenceEndsTheHookWithOneErrorLine) {
  SceneObject& o = world().CreateObject("Seeker");
  SceneObject& target = world().CreateObject("Target");
  auto& f = world().AddComponent<Follower>(o);
  Recorder& after = AddRecorder(world().CreateObject("After"), "after");
  f.target = target;
  StepFrames(1);
  EXPECT_EQ(f.frames, 1);
  world().Destroy(target);
  // Destroy waits for the end of the frame, so the first of these three frames still counts and
  // the other two fail. The failing hook is called again each frame, hence two errors counted but
  // a single matching line.
  StepFrames(3);
  EXPECT_EQ(f.frames, 2);                    // the frame of the destroy still saw its target
  EXPECT_EQ(engine.Log().ErrorCount(), 2u);  // the second is folded into a later summary
  EXPECT_EQ(engine.Log().CountContaining(
                LogLevel::Error,
                "Follower on \"/Seeker\", frame: target refers to an object that was destroyed"),
            1u);
  (void)after;
  int afterFrames = 0;
  for (const auto& t : Take()) afterFrames += t == "after:frame" ? 1 : 0;
  // One frame before the destroy and three after it make four, so After's hook ran in the failing
  // frames as well.
  EXPECT_EQ(afterFrames, 4);  // the failure stopped only the failing hook
}

TEST_F(LifecycleInFrame, UnsetReferenceIsNamedAsNotSet) {
  world().AddComponent<Follower>(world().CreateObject("Seeker"));
  StepFrames(1);
  // A reference that was never given gets its own wording, different from the one for a destroyed
  // target.
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Error, "frame: target is not set"), 1u);
}

TEST_F(LifecycleInFrame, ReparentingUnderAnInactiveParentDeactivates) {
  SceneObject& parent = world().CreateObject("P", nullptr, false);
  SceneObject& child = world().CreateObject("C");
  AddRecorder(child, "c");
  child.SetPosition({1, 2, 3});
  parent.SetPosition({10, 0, 0});
  StepFrames(1);
  Take();
  // Keeping the world pose means new locals: x is 1 in the world and the parent is at 10, so local
  // x becomes 1 - 10 = -9. The deactivation is recorded inside this call, with no frame in
  // between.
  child.SetParent(&parent, true);
  EXPECT_FALSE(child.ActiveInScene());
  EXPECT_EQ(Take(), (Trace_{"c:disable"}));
  EXPECT_NEAR(child.Position().x, 1.0f, 1e-5f);
  EXPECT_NEAR(child.LocalPosition().x, -9.0f, 1e-5f);
  parent.SetActive(true);
  EXPECT_EQ(Take(), (Trace_{"c:enable"}));
  // With false the locals stay as they are, so the -9 that was relative to P is now the world x.
  child.SetParent(nullptr, false);
  EXPECT_NEAR(child.Position().x, -9.0f, 1e-5f);
  child.SetParent(&parent);
  // C is already below P here. The refused call leaves P as a root and logs one error that names
  // both objects by path.
  parent.SetParent(&child);  // a cycle is refused
  EXPECT_EQ(parent.Parent(), nullptr);
  EXPECT_EQ(engine.Log().ErrorCount(), 1u);
  EXPECT_EQ(
      engine.Log().Count("cannot make \"/P\" a child of \"/P/C\": \"/P/C\" is one of its children"),
      1u);
  parent.SetParent(&parent);
  EXPECT_EQ(engine.Log().Count("cannot make \"/P\" a child of itself"), 1u);
}

TEST_F(LifecycleInFrame, FindWithTagSkipsInactiveObjects) {
  SceneObject& a = world().CreateObject("A", nullptr, false);
  a.SetTag("Player");
  SceneObject& b = world().CreateObject("B");
  b.SetTag("Player");
  // A was created first but is inactive, so B is returned. Once A is active it wins over B, and
  // the lower-case tag finds nothing because tags are compared with case.
  EXPECT_EQ(world().FindWithTag("Player"), &b);
  a.SetActive(true);
  EXPECT_EQ(world().FindWithTag("Player"), &a);
  EXPECT_EQ(world().FindWithTag("player"), nullptr);
}

}  // namespace
}  // namespace eva::test
