#pragma once
// A host test context for physics: an engine with every kind plus the test-only spies below and
// the real physics service, scene fixtures from tests/fixtures/physics, stepping at 72 frames per
// second, and a count of physics steps.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {

// Records the trigger events its object receives and fails the test on a contract break: a stay
// or an exit for a collider that never entered, or an exit twice. (A second enter is legal after
// an overlap ended silently; tests count those themselves.)
class TriggerSpy final : public Component {
 public:
  struct Entry {
    Hook hook;
    std::string other;  // name of the other collider's object
    std::int64_t frame;
  };
  std::vector<Entry> log;
  int enters = 0, stays = 0, exits = 0;
  bool checkContract = true;

  void OnTriggerEnter(Collider& other) override { Record(Hook::TriggerEnter, other); }
  void OnTriggerStay(Collider& other) override { Record(Hook::TriggerStay, other); }
  void OnTriggerExit(Collider& other) override { Record(Hook::TriggerExit, other); }
  void Reset() {
    log.clear();
    enters = stays = exits = 0;
  }
  int Count(Hook h, std::string_view other) const {
    int n = 0;
    for (const Entry& e : log) n += e.hook == h && e.other == other;
    return n;
  }

 private:
  void Record(Hook h, Collider& other) {
    log.push_back({h, other.GetObject().Name(), GetTime().FrameCount()});
    bool& inside = m_inside[{other.GetHandle().index, other.GetHandle().generation}];
    if (h == Hook::TriggerEnter) {
      ++enters;
      inside = true;
      return;
    }
    if (checkContract && !inside)
      ADD_FAILURE() << GetObject().Name() << ": " << HookName(h) << " from "
                    << other.GetObject().Name() << " without an enter";
    if (h == Hook::TriggerStay) ++stays;
    if (h == Hook::TriggerExit) {
      ++exits;
      inside = false;
    }
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> m_inside;
};

class CollisionSpy final : public Component {
 public:
  struct Entry {
    std::string other;
    Vec3 point, normal;
  };
  std::vector<Entry> log;
  void OnCollisionEnter(const Collision& c) override {
    log.push_back({c.other->GetObject().Name(), c.point, c.normal});
  }
};

class HitSpy final : public Component {
 public:
  std::vector<CapsuleHit> hits;
  std::vector<std::string> names;
  void OnCapsuleHit(const CapsuleHit& h) override {
    hits.push_back(h);
    names.push_back(h.collider->GetObject().Name());
  }
};

// Walks the capsule on its object by the "Horizontal" and "Vertical" axes (x and z), with the
// capsule's own gravity.
class AxisWalker final : public Component {
 public:
  float speed = 3.0f;
  void OnFrame() override {
    const Input& in = GetEngine().GetInput();
    RequireComponent<CharacterController>().SimpleMove(
        Vec3(in.GetAxis("Horizontal"), 0.0f, in.GetAxis("Vertical")) * speed);
  }
};

// Takes whatever enters out of physics.
class DisableOtherOnEnter final : public Component {
 public:
  void OnTriggerEnter(Collider& other) override { other.SetEnabled(false); }
};

// Deactivates its own object when something enters.
class DeactivateSelfOnEnter final : public Component {
 public:
  void OnTriggerEnter(Collider&) override { GetObject().SetActive(false); }
};

// Sets its body's velocity in every physics step.
class VelocityKeeper final : public Component {
 public:
  Vec3 velocity{0.0f};
  void OnPhysicsStep() override { RequireComponent<Rigidbody>().SetVelocity(velocity); }
};

// Records trigger events by physics step: it counts the steps in its physics-step hook, which
// runs before the physics of the same step, so an event carries the number of its step.
class StepSpy final : public Component {
 public:
  struct Entry {
    Hook hook;
    const Collider* other;
    int step;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* os) {
      *os << HookName(e.hook) << "@" << e.step;
    }
  };
  std::vector<Entry> log;
  int step = 0;
  void OnPhysicsStep() override { ++step; }
  void OnTriggerEnter(Collider& other) override {
    log.push_back({Hook::TriggerEnter, &other, step});
  }
  void OnTriggerStay(Collider& other) override { log.push_back({Hook::TriggerStay, &other, step}); }
  void OnTriggerExit(Collider& other) override { log.push_back({Hook::TriggerExit, &other, step}); }
  std::vector<Entry> With(const Collider* other) const {
    std::vector<Entry> v;
    for (const Entry& e : log)
      if (e.other == other) v.push_back(e);
    return v;
  }
};

// Moves its object in each physics step, before the physics of that step: by `velocity` (through
// the character capsule's Move when the object has one, else by its transform), or to the next
// of `path`'s positions while there are any.
class StepMover final : public Component {
 public:
  Vec3 velocity{0.0f};
  std::vector<Vec3> path;
  std::size_t next = 0;
  void OnPhysicsStep() override {
    SceneObject& o = GetObject();
    if (next < path.size()) {
      o.SetPosition(path[next++]);
    } else if (auto* cc = o.Find<CharacterController>()) {
      cc->Move(velocity * GetTime().FrameTime());
    } else {
      o.SetPosition(o.Position() + velocity * GetTime().FrameTime());
    }
  }
};

const Registry& TestRegistry();

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<Engine>(TestRegistry());
    InstallServices(*engine, {});
    physics = engine->FindService<PhysicsService>();
    ASSERT_NE(physics, nullptr);
    physics->SetPhaseObserver([this](PhysicsPhase p) {
      if (p == PhysicsPhase::EventsEnd) ++steps;
    });
  }
  void TearDown() override { engine.reset(); }

  void Load(const std::string& fixture) {
    std::vector<SceneError> errors;
    const std::filesystem::path dir = std::filesystem::path(EVA_FIXTURES) / "physics";
    auto scene = ParseSceneFile(TestRegistry(), dir / fixture, dir, errors);
    for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
    ASSERT_TRUE(scene);
    BuildScene(*scene, *engine);
  }
  void PlayTimeline(const std::string& fixture) {
    std::string error;
    auto t = InputTimeline::Load(std::string(EVA_FIXTURES) + "/physics/" + fixture, error);
    ASSERT_TRUE(t) << error;
    engine->GetInput().SetTimeline(std::move(*t));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Step(1.0 / 72.0);
  }
  // Runs frames until `steps` more physics steps have run.
  void PhysicsSteps(int n) {
    const int target = steps + n;
    while (steps < target) engine->Step(1.0 / 72.0);
  }
  SceneObject& Obj(std::string_view id) {
    SceneObject* o = engine->GetWorld().FindById(id);
    if (o == nullptr) throw std::runtime_error("no object " + std::string(id));
    return *o;
  }
  template <class T>
  T& Get(std::string_view id) {
    return Obj(id).Require<T>();
  }

  std::unique_ptr<Engine> engine;
  PhysicsService* physics = nullptr;
  int steps = 0;
};

}  // namespace eva::test
