// What hooks and routines may do to the world while they run: the two ways a running piece of
// game code used to pull memory out from under itself.
#include <functional>

#include <gtest/gtest.h>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace eva::test {
namespace {

// Runs the actions it is given from inside its hooks and routines.
class Actor : public Component {
 public:
  std::function<void(Actor&)> onWake, onStart, onDestroy;
  int steps = 0;  // routine progress, written by the routines after each wait

  void OnWake() override {
    if (onWake) onWake(*this);
  }
  void OnStart() override {
    if (onStart) onStart(*this);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy(*this);
  }

  // Starts `inner` on `other` and then goes on running (and touching its own frame).
  Routine Outer(Actor* other, SceneObject* victim) {
    int local = 41;
    other->StartRoutine(other->Inner(victim));
    ++local;  // the routine's own frame is still in use here
    steps = local;
    co_await WaitSeconds{0.1};
    steps = 100;  // never reached: its object went inactive
  }
  Routine Inner(SceneObject* victim) {
    victim->SetActive(false);
    co_await NextFrame{};
    ++steps;
  }
};

const Registry& ActorRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Actor>("Actor");
    return reg;
  }();
  return r;
}

class HookSafety : public ::testing::Test {
 protected:
  HookSafety() : engine(ActorRegistry()) {}
  World& world() { return engine.GetWorld(); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step(1.0 / 72.0);
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const LogLine& l : const_cast<Engine&>(engine).Log().Lines())
      if (l.level == LogLevel::Error) out.push_back(l.text);
    return out;
  }
  Engine engine;
};

// Regression: only the innermost running routine was spared when an object's routines were
// ended, so a routine whose nested routine deactivated its object had its frame freed under it.
TEST_F(HookSafety, RoutineSurvivesANestedRoutineDeactivatingItsObject) {
  SceneObject& a = world().CreateObject("A");
  SceneObject& b = world().CreateObject("B");
  Actor& actorA = world().AddComponent<Actor>(a);
  Actor& actorB = world().AddComponent<Actor>(b);
  actorA.onStart = [&](Actor& self) { self.StartRoutine(self.Outer(&actorB, &a)); };
  Frames(1);
  EXPECT_EQ(actorA.steps, 42);  // ran on after the nested routine ended it, up to its wait
  EXPECT_FALSE(a.ActiveInScene());
  EXPECT_EQ(actorB.steps, 1);  // B's routine, on an object that stayed active, went on
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
  Frames(12);
  EXPECT_EQ(actorA.steps, 42);  // ended for good: the wait never resumed it
  EXPECT_TRUE(Errors().empty());
}

// The nested routine deactivates the object that owns both routines.
TEST_F(HookSafety, NestedRoutinesOnOneObjectBothEnd) {
  SceneObject& a = world().CreateObject("A");
  Actor& actor = world().AddComponent<Actor>(a);
  actor.onStart = [&](Actor& self) { self.StartRoutine(self.Outer(&self, &a)); };
  Frames(1);
  EXPECT_EQ(actor.steps, 42);
  EXPECT_EQ(world().GetScheduler().PendingRoutines(), 0u);
  Frames(12);
  EXPECT_EQ(actor.steps, 42);
}

ObjectRef& Made() {
  static ObjectRef made;
  return made;
}

struct DyingCase {
  const char* name;
  const char* actorOn;  // the object whose destroy hook acts
  std::function<void(World&, Actor&)> act;
  std::vector<std::string> errors;
};

// The scene: "/Dying" with children "Kid" and "Kid2" (destroyed in that order: Kid2 first), and a
// live root "/Other". "/Dying" is destroyed.
const DyingCase kDyingCases[] = {
    {"CreateChild",
     "/Dying",
     [](World& w, Actor& self) { Made() = w.CreateObject("Late", &self.GetObject()).Self(); },
     {"Actor on \"/Dying\", destroy: cannot create \"Late\" under \"/Dying\": it is being "
      "destroyed"}},
    {"CreateSiblingFromAChild",
     "/Dying/Kid2",
     [](World& w, Actor& self) {
       Made() = w.CreateObject("Late", self.GetObject().Parent()).Self();
     },
     {"Actor on \"/Dying/Kid2\", destroy: cannot create \"Late\" under \"/Dying\": it is being "
      "destroyed"}},
    {"ReparentOntoIt",
     "/Dying",
     [](World& w, Actor& self) { w.FindByPath("/Other")->SetParent(&self.GetObject()); },
     {"cannot make \"/Other\" a child of \"/Dying\": \"/Dying\" is being destroyed"}},
    {"ReparentADyingSiblingAway",
     "/Dying/Kid2",
     [](World& w, Actor&) { w.FindByPath("/Dying/Kid")->SetParent(w.FindByPath("/Other")); },
     {"cannot re-parent \"/Dying/Kid\": it is being destroyed"}},
    {"AddComponent",
     "/Dying",
     [](World& w, Actor& self) { w.AddComponent<Actor>(self.GetObject()); },
     {"Actor on \"/Dying\", destroy: cannot add Actor to \"/Dying\": it is being destroyed"}},
    {"AddComponentToDyingParent",
     "/Dying/Kid",
     [](World& w, Actor& self) { w.AddComponent<Actor>(*self.GetObject().Parent()); },
     {"Actor on \"/Dying/Kid\", destroy: cannot add Actor to \"/Dying\": it is being "
      "destroyed"}},
};

void PrintTo(const DyingCase& c, std::ostream* os) {
  *os << c.name;
}

class DyingObject : public HookSafety, public ::testing::WithParamInterface<DyingCase> {};

// Regression: a destroy hook that gave a dying object a new child (or component) left the child
// pointing at the freed object, or the destroy pass walking a reallocated list.
TEST_P(DyingObject, AcceptsNoNewChildrenOrComponents) {
  const DyingCase& c = GetParam();
  SceneObject& dying = world().CreateObject("Dying");
  world().CreateObject("Kid", &dying);
  world().CreateObject("Kid2", &dying);
  world().CreateObject("Other");
  SceneObject& actorObject = *world().FindByPath(c.actorOn);
  Actor& actor = world().AddComponent<Actor>(actorObject);
  actor.onDestroy = [&](Actor& self) { c.act(world(), self); };
  world().AddComponent<Actor>(actorObject);  // a second one: the destroy pass walks a list
  Made() = {};
  Frames(1);
  world().Destroy(dying);
  Frames(1);
  EXPECT_EQ(Errors(), c.errors);
  EXPECT_EQ(world().FindByPath("/Dying"), nullptr);
  ASSERT_NE(world().FindByPath("/Other"), nullptr);  // the live object is left where it was
  EXPECT_TRUE(world().FindByPath("/Other")->Children().empty());
  EXPECT_EQ(world().ObjectCount(), 1u);
  if (SceneObject* made = Made().TryGet()) ADD_FAILURE() << "made " << made->Path();
  Frames(2);
  EXPECT_EQ(world().ObjectCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DyingObject, ::testing::ValuesIn(kDyingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Regression: a wake hook that moved its object out from under a parent being activated shifted
// the parent's children, and the activation pass skipped the next one, which stayed inactive
// with an active flag under an active parent.
TEST_F(HookSafety, ActivationReachesEveryChildWhenAHookMovesOneAway) {
  SceneObject& parent = world().CreateObject("P", nullptr, false);
  SceneObject& first = world().CreateObject("First", &parent);
  SceneObject& second = world().CreateObject("Second", &parent);
  SceneObject& elsewhere = world().CreateObject("Elsewhere");
  world().AddComponent<Actor>(first).onWake = [&](Actor&) { first.SetParent(&elsewhere); };
  parent.SetActive(true);
  EXPECT_TRUE(first.ActiveInScene());
  EXPECT_EQ(first.Parent(), &elsewhere);
  EXPECT_TRUE(second.ActiveInScene());
}

// A destroy hook may still build elsewhere: a new root made from a destroy hook lives on.
TEST_F(HookSafety, DestroyHookMayCreateOutsideTheDyingTree) {
  SceneObject& dying = world().CreateObject("Dying");
  Actor& actor = world().AddComponent<Actor>(dying);
  actor.onDestroy = [&](Actor&) { world().AddComponent<Actor>(world().CreateObject("Heir")); };
  Frames(1);
  world().Destroy(dying);
  Frames(2);
  ASSERT_NE(world().FindByPath("/Heir"), nullptr);
  EXPECT_TRUE(world().FindByPath("/Heir")->Components().at(0)->Started());
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace eva::test
