#pragma once
// The test-only component kinds: recorders, spies that check a contract while they record, and
// small probes. TestRegistry() holds them next to every kind of the game, so any test can build
// any scene; each kind is registered under its class name.
//
//   Recorder             notes every lifecycle hook as "label:hook" in Trace(); runs onFrame
//   Quiet                no hooks at all (stays out of every dispatch list)
//   Follower             dereferences its `target` every frame (fails while it is missing)
//   TestCollider         a collider no physics service knows: stands for one in raised events
//   ActivationSpy        counts its object's activations and deactivations, with their frames
//   TriggerSpy           records trigger events; fails on a stay or exit without an enter
//   CollisionSpy         records collision-enter events
//   HitSpy               records capsule hits
//   AxisWalker           walks its capsule by the "Horizontal" and "Vertical" axes
//   DisableOtherOnEnter  takes whatever enters its trigger out of physics
//   DeactivateSelfOnEnter  deactivates its own object when something enters its trigger
//   StepSpy              records trigger events with the physics step they came in
//   StepMover            moves its object in every physics step (by velocity, or along a path)
//   VelocityKeeper       sets its body's velocity in every physics step
//   EnterAction          runs a test's function in its object's trigger-enter events
//   StayAction           runs a test's function in its object's trigger-stay events
//   TestTimer            activates `target` after `delay` seconds of scaled time (a routine)
//   FrameProbe           counts its hooks, notes the time scale of its first frame hook
//   Receiver             operations taking an argument of each field type; notes each call

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Events.h"
#include "host/core/Ref.h"
#include "host/core/Routine.h"
#include "host/physics/Collider.h"

namespace eva {
class Registry;

// A settings section of the tests' own, "testWeather": {"rain": 0 to 1, "sky": "..."}, registered
// by RegisterTestKinds the way a service registers its section.
struct TestWeather {
  float rain = 0.0f;
  std::string sky = "clear";
};
}  // namespace eva

namespace eva::test {

// Every kind of the game plus the kinds below.
const Registry& TestRegistry();
// Adds the kinds below to a registry.
void RegisterTestKinds(Registry& registry);

// What Recorders noted, in order. HostContext clears it when it starts.
std::vector<std::string>& Trace();

// Records every lifecycle hook; optional actions run from inside hooks.
class Recorder : public Component {
 public:
  static constexpr std::string_view kTypeName = "Recorder";
  std::string label = "r";
  ObjectRef target;
  Ref<Recorder> peer;
  int count = 0;
  float speed = 1.5f;
  int hiddenValue = 0;
  int internalValue = 7;
  std::function<void(Recorder&)> onFrame;    // set by tests, not scene data
  std::function<void(Recorder&)> onDisable;  // likewise

  void OnWake() override { Note("wake"); }
  void OnEnable() override { Note("enable"); }
  void OnDisable() override {
    Note("disable");
    if (onDisable) onDisable(*this);
  }
  void OnStart() override { Note("start"); }
  void OnFrame() override {
    Note("frame");
    if (onFrame) onFrame(*this);
  }
  void OnLateFrame() override { Note("late"); }
  void OnPhysicsStep() override { Note("physics"); }
  void OnDestroy() override { Note("destroy"); }
  void Ping() {
    ++count;
    Note("ping");
  }
  void UseTarget() { target->SetActive(!target->ActiveSelf()); }

  void Note(const char* hook) { Trace().push_back(label + ":" + hook); }
};

// Has no frame-type hooks at all.
class Quiet : public Component {
 public:
  int value = 0;
};

// Dereferences its reference every frame (fails while it is missing).
class Follower : public Component {
 public:
  ObjectRef target;
  int frames = 0;
  void OnFrame() override {
    target->Position();
    ++frames;
  }
};

// A collider that stands for whatever the physics service would report.
class TestCollider : public Collider {};

// Counts its object's activations and deactivations, with the frame of the last of each.
class ActivationSpy : public Component {
 public:
  int enables = 0, disables = 0;
  std::int64_t lastEnableFrame = -1, lastDisableFrame = -1;
  void OnEnable() override;
  void OnDisable() override;
};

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
  int Count(Hook h, std::string_view other) const;

 private:
  void Record(Hook h, Collider& other);
  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> m_inside;
};

// Records the collision-enters its object receives, each with the number of its physics step
// (counted as StepSpy does).
class CollisionSpy final : public Component {
 public:
  struct Entry {
    std::string other;
    Vec3 point, normal;
    int step = 0;
  };
  std::vector<Entry> log;
  int step = 0;
  void OnPhysicsStep() override { ++step; }
  void OnCollisionEnter(const Collision& c) override;
};

class HitSpy final : public Component {
 public:
  std::vector<CapsuleHit> hits;
  std::vector<std::string> names;
  void OnCapsuleHit(const CapsuleHit& h) override;
};

// Walks the capsule on its object by the "Horizontal" and "Vertical" axes (x and z), with the
// capsule's own gravity.
class AxisWalker final : public Component {
 public:
  float speed = 3.0f;
  void OnFrame() override;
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

// Records trigger events by physics step: it counts the steps in its physics-step hook, which
// runs before the physics of the same step, so an event carries the number of its step.
class StepSpy final : public Component {
 public:
  struct Entry {
    Hook hook;
    const Collider* other;
    int step;
    bool operator==(const Entry&) const = default;
    friend void PrintTo(const Entry& e, std::ostream* os);
  };
  std::vector<Entry> log;
  int step = 0;
  void OnPhysicsStep() override { ++step; }
  void OnTriggerEnter(Collider& other) override {
    log.push_back({Hook::TriggerEnter, &other, step});
  }
  void OnTriggerStay(Collider& other) override { log.push_back({Hook::TriggerStay, &other, step}); }
  void OnTriggerExit(Collider& other) override { log.push_back({Hook::TriggerExit, &other, step}); }
  std::vector<Entry> With(const Collider* other) const;
};

// Moves its object in each physics step, before the physics of that step: to the next of
// `path`'s positions while there are any, else by `velocity` (through the character capsule's
// Move when the object has one, else by its transform).
class StepMover final : public Component {
 public:
  Vec3 velocity{0.0f};
  std::vector<Vec3> path;
  std::size_t next = 0;
  void OnPhysicsStep() override;
};

// Runs `action` (set by a test) when something enters its object's trigger.
class EnterAction final : public Component {
 public:
  std::function<void(EnterAction&, Collider& other)> action;
  void OnTriggerEnter(Collider& other) override {
    if (action) action(*this, other);
  }
};

// Runs `action` (set by a test) in each of its object's trigger-stay events.
class StayAction final : public Component {
 public:
  std::function<void(StayAction&, Collider& other)> action;
  void OnTriggerStay(Collider& other) override {
    if (action) action(*this, other);
  }
};

// Sets its body's velocity in every physics step.
class VelocityKeeper final : public Component {
 public:
  Vec3 velocity{0.0f};
  void OnPhysicsStep() override;
};

// Activates `target` once `delay` seconds of scaled time have passed since it started: the
// shape of the game's timed activators, to watch waits freeze and resume.
class TestTimer final : public Component {
 public:
  void OnStart() override { StartRoutine(Run()); }
  ObjectRef target;
  float delay = 1.0f;

 private:
  Routine Run();
};

// Counts its hooks and notes the time scale it saw in its first frame hook.
class FrameProbe final : public Component {
 public:
  void OnStart() override { ++starts; }
  void OnFrame() override;
  void OnPhysicsStep() override { ++physicsSteps; }
  int starts = 0;
  int frames = 0;
  int physicsSteps = 0;
  float firstFrameScale = -1.0f;
};

// Disables the navigation agent on its object when anything enters its trigger, as the game's
// hit reactions do.
class DisableAgentOnEnter final : public Component {
 public:
  int enters = 0;
  void OnTriggerEnter(Collider& other) override;
};

// Sets the destination of the navigation agent on its object to its target's position in every
// frame, as the game's enemies do.
class Chaser final : public Component {
 public:
  ObjectRef target;
  void OnFrame() override;
};

// Operations with one argument of each kind of field type, for bindings; each call is noted in
// `calls` as "Operation=value". Its start-up hook asks for a delayed call of Fade, which needs
// an argument that a delayed call cannot give.
class Receiver final : public Component {
 public:
  std::vector<std::string> calls;
  void Fade(float seconds);
  void Count(int n);
  void Flag(bool on);
  void Say(const std::string& text);
  void Move(Vec3 v);
  void Axes(Space s);
  void Aim(ObjectRef o);
  void Pick(Ref<Recorder> r);
  void Poke() { calls.emplace_back("Poke"); }
  void OnStart() override { Invoke("Fade", 0.0); }
};

}  // namespace eva::test
