// Randomized lifecycle stress: from inside hooks, routines and delayed calls a seeded generator
// activates, deactivates, destroys, instantiates, creates, re-parents, moves, enables and
// disables, starts routines and starts and cancels delayed calls, for thousands of frames. Every
// hook checks the lifecycle rules as it is called (wake and start-up once, enable and disable in
// turn, no hook on an inactive object, nothing after destroy) and the world is checked after every
// frame. Run under the sanitizers it also shows every use of freed memory.
//
// EVA_STRESS_SEED=N runs one seed (to reproduce a failure), EVA_STRESS_FRAMES=N sets the length.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace eva::test {
namespace {

// What a component has been through, kept after it is freed.
struct Life {
  bool woken = false, live = false, started = false, destroyed = false, freed = false;
};

class Chaos;

// The run's shared state: the generator and the objects actions pick from.
struct Run {
  std::mt19937 rng;
  World* world = nullptr;
  std::vector<ObjectRef> objects;
  std::vector<Life> lives;
  int depth = 0;   // nesting of actions inside actions
  int budget = 0;  // actions left in this frame
  int violations = 0;
  explicit Run(std::uint32_t seed) : rng(seed) {}

  int Roll(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }
  float Value() { return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng); }
  SceneObject* Pick() {
    if (objects.empty()) return nullptr;
    return objects[static_cast<std::size_t>(Roll(static_cast<int>(objects.size())))].TryGet();
  }
};
Run* g_run = nullptr;

#define EVA_RULE(cond)                                                                \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      ++g_run->violations;                                                            \
      ADD_FAILURE() << "rule broken: " #cond " in " << __func__ << " on " << Where(); \
    }                                                                                 \
  } while (0)

class Chaos : public Component {
 public:
  static constexpr std::string_view kTypeName = "Chaos";
  std::size_t serial;

  Chaos() : serial(g_run ? g_run->lives.size() : 0) {
    if (g_run) g_run->lives.emplace_back();
  }
  ~Chaos() override {
    if (!g_run) return;
    Life& l = Me();
    // The destroy hook ran exactly for the components that woke.
    EVA_RULE(l.woken == l.destroyed);
    l.freed = true;
  }

  void OnWake() override {
    Life& l = Me();
    EVA_RULE(!l.woken && !l.destroyed);
    EVA_RULE(GetObject().ActiveInScene());
    l.woken = true;
    Act();
  }
  void OnEnable() override {
    Life& l = Me();
    EVA_RULE(l.woken && !l.live && !l.destroyed);
    EVA_RULE(IsLive() && Enabled() && GetObject().ActiveInScene());
    l.live = true;
    Act();
  }
  void OnDisable() override {
    Life& l = Me();
    EVA_RULE(l.live && !l.destroyed && !IsLive());
    l.live = false;
    Act();
  }
  void OnStart() override {
    Life& l = Me();
    EVA_RULE(!l.started && l.live && IsLive() && GetObject().ActiveInScene());
    l.started = true;
    Act();
  }
  void OnFrame() override { Tick(true); }
  void OnLateFrame() override { Tick(true); }
  void OnPhysicsStep() override { Tick(true); }
  void OnDestroy() override {
    Life& l = Me();
    EVA_RULE(l.woken && !l.live && !l.destroyed && !GetObject().ActiveInScene());
    l.destroyed = true;
    Act();
  }
  // A delayed or repeating call: may run while inactive, never after destroy.
  void Call() { Tick(false); }

  Routine Loop(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      switch (g_run->Roll(3)) {
        case 0:
          co_await WaitSeconds{g_run->Roll(4) * 0.02};
          break;
        case 1:
          co_await NextFrame{};
          break;
        default:
          co_await EndOfFrame{};
          break;
      }
      EVA_RULE(!Me().destroyed && GetObject().ActiveInScene());
      Act();
    }
  }

  std::string Where() const { return std::string(GetObject().Path()); }

 private:
  Life& Me() const { return g_run->lives[serial]; }
  void Tick(bool frameType) {
    Life& l = Me();
    EVA_RULE(!l.destroyed);
    if (frameType) EVA_RULE(l.started && l.live && IsLive() && GetObject().ActiveInScene());
    Act();
  }
  void Act();
};

// The world pose recomputed from the locals.
Vec3 ReferencePosition(const SceneObject& o, Quat& rotation) {
  if (o.Parent() == nullptr) {
    rotation = o.LocalRotation();
    return o.LocalPosition();
  }
  Quat parentRotation;
  const Vec3 p = ReferencePosition(*o.Parent(), parentRotation);
  rotation = glm::normalize(parentRotation * o.LocalRotation());
  return p + parentRotation * o.LocalPosition();
}

SceneObject& Spawn(World& w, SceneObject* parent, bool active) {
  SceneObject& o = w.CreateObject("N" + std::to_string(g_run->objects.size()), parent, active);
  g_run->objects.push_back(o.Self());
  return o;
}

void Chaos::Act() {
  Run& r = *g_run;
  if (r.depth >= 4 || r.budget <= 0) return;
  --r.budget;
  ++r.depth;
  World& w = *r.world;
  // Half the time the object is its own or its parent: hooks that act on their own object are
  // where lifecycles tangle (a destroy hook building under its dying parent, a routine ending
  // its own object).
  SceneObject* o = r.Roll(2) == 0                                      ? r.Pick()
                   : r.Roll(2) == 0 && GetObject().Parent() != nullptr ? GetObject().Parent()
                                                                       : &GetObject();
  const bool crowded = w.ObjectCount() > 160;
  switch (r.Roll(crowded ? 8 : 13)) {
    case 0:
      if (o) o->SetActive(r.Roll(2) == 0);
      break;
    case 1:
      if (o) w.Destroy(*o, r.Roll(3) == 0 ? r.Roll(5) * 0.03 : 0.0);
      break;
    case 2:
      if (o) {
        SceneObject* parent = r.Roll(4) == 0 ? nullptr : r.Pick();
        o->SetParent(parent, r.Roll(2) == 0);  // cycles and dying objects are refused
      }
      break;
    case 3:
      if (o && !o->Components().empty()) {
        Component* c = o->Components()[static_cast<std::size_t>(
            r.Roll(static_cast<int>(o->Components().size())))];
        c->SetEnabled(r.Roll(3) != 0);
      }
      break;
    case 4:
      StartRoutine(Loop(1 + r.Roll(3)));  // refused with an error line on an inactive object
      break;
    case 5:
      switch (r.Roll(3)) {
        case 0:
          Invoke("Call", r.Roll(4) * 0.02);
          break;
        case 1:
          InvokeRepeating("Call", r.Roll(3) * 0.02, 0.02 + r.Roll(3) * 0.02);
          break;
        default:
          CancelInvoke();
          break;
      }
      break;
    case 6:
      if (o) {
        if (r.Roll(2) == 0)
          o->SetLocalPosition({r.Value(), r.Value(), r.Value()});
        else
          o->Rotate({r.Value(), r.Value(), r.Value()}, r.Value() * 30.0f,
                    r.Roll(2) == 0 ? Space::Self : Space::World);
      }
      if (SceneObject* seen = r.Pick()) {
        Quat rotation;
        const Vec3 want = ReferencePosition(*seen, rotation);
        const Vec3 got = seen->Position();
        const float tolerance = 1e-3f * (1.0f + glm::length(want));
        if (glm::length(got - want) > tolerance) {
          ++r.violations;
          ADD_FAILURE() << "stale world position of " << seen->Path();
        }
      }
      break;
    case 7:
      break;
    case 8:
    case 9:
      if (o) {
        const ObjectRef copy = w.Instantiate(*o);
        if (copy) r.objects.push_back(copy);
      }
      break;
    case 10:
      if (o) w.AddComponent<Chaos>(*o);  // throws on a dying object: one error line
      break;
    default: {
      // Throws under a dying parent: the hook ends with one error line.
      SceneObject& made = Spawn(w, r.Roll(3) == 0 ? nullptr : o, r.Roll(4) != 0);
      w.AddComponent<Chaos>(made);
      if (r.Roll(3) == 0) w.AddComponent<Chaos>(made);
      break;
    }
  }
  --r.depth;
}

const Registry& ChaosRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Chaos>("Chaos").Operation("Call", &Chaos::Call);
    return reg;
  }();
  return r;
}

// The world after a frame: flags agree with the parent chain, the hierarchy links both ways, and
// each component's record agrees with the engine's view of it.
void CheckWorld(World& w, Run& r) {
  w.ForEachObject([&](SceneObject& o) {
    const bool shouldBeActive =
        o.ActiveSelf() && (o.Parent() == nullptr || o.Parent()->ActiveInScene());
    if (o.ActiveInScene() != shouldBeActive) {
      ++r.violations;
      ADD_FAILURE() << o.Path() << " active in scene " << o.ActiveInScene();
    }
    for (const SceneObject* child : o.Children())
      if (child->Parent() != &o) {
        ++r.violations;
        ADD_FAILURE() << child->Name() << " is listed under " << o.Path();
      }
    for (const Component* c : o.Components()) {
      const Life& l = r.lives[static_cast<const Chaos*>(c)->serial];
      if (l.destroyed || l.freed || l.live != c->IsLive() ||
          c->IsLive() != (c->Enabled() && o.ActiveInScene())) {
        ++r.violations;
        ADD_FAILURE() << "component on " << o.Path() << " out of step: live " << c->IsLive();
      }
    }
  });
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

void RunStress(std::uint32_t seed, int frames) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " (EVA_STRESS_SEED=" + std::to_string(seed) +
               " reproduces it)");
  const Registry& registry = ChaosRegistry();  // its prototype is no part of the run
  Run run(seed);
  g_run = &run;
  {
    Engine engine(registry);
    World& w = engine.GetWorld();
    run.world = &w;
    run.budget = 200;
    w.BeginBuild();
    std::vector<SceneObject*> roots;
    for (int i = 0; i < 24; ++i) {
      SceneObject* parent = i % 4 == 0 ? nullptr : run.objects.back().TryGet();
      SceneObject& o = Spawn(w, parent, run.Roll(5) != 0);
      if (parent == nullptr) roots.push_back(&o);
      w.AddComponent<Chaos>(o);
      if (run.Roll(2) == 0) w.AddComponent<Chaos>(o);
    }
    w.EndBuild(roots);
    for (int f = 0; f < frames && run.violations < 20; ++f) {
      run.budget = 80;
      // Objects switch themselves off often: turn a few back on so that hooks keep running.
      for (int k = 0; k < 3; ++k)
        if (SceneObject* o = run.Pick()) o->SetActive(true);
      engine.Step((1 + run.Roll(3)) / 72.0);
      CheckWorld(w, run);
      if (run.objects.size() > 400) {  // forget what is gone
        std::erase_if(run.objects, [](const ObjectRef& ref) { return !ref; });
      }
      // Keep something alive to act: a quiet world gets a new root now and then.
      if (w.ObjectCount() < 8) {
        run.budget = 0;  // no actions from its hooks while the test builds it
        w.AddComponent<Chaos>(Spawn(w, nullptr, true));
      }
    }
    // Lines that show a fault in the engine rather than a refused request.
    for (const LogLine& l : engine.Log().Lines())
      if (l.text.find("unknown exception") != std::string::npos ||
          l.text.find(": failed: ") != std::string::npos)
        ADD_FAILURE() << l.text;
    run.budget = 0;
  }  // teardown: disable and destroy hooks of everything left
  for (const Life& l : run.lives) EXPECT_TRUE(l.freed);
  EXPECT_EQ(run.violations, 0);
  g_run = nullptr;
}

TEST(LifecycleStress, RandomChangesFromInsideHooksKeepTheRules) {
  const int frames = EnvInt("EVA_STRESS_FRAMES", 2500);
  if (const int seed = EnvInt("EVA_STRESS_SEED", 0); seed > 0) {
    RunStress(static_cast<std::uint32_t>(seed), frames);
    return;
  }
  for (std::uint32_t seed : {1u, 2u, 3u}) RunStress(seed, frames);
}

}  // namespace
}  // namespace eva::test
