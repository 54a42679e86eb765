#pragma once
// Test-only component kinds and a small harness: an engine over a registry of these kinds, with
// every hook call recorded as "label:hook".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace eva::test {

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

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
  std::function<void(Recorder&)> onFrame;  // set by tests, not scene data

  void OnWake() override { Note("wake"); }
  void OnEnable() override { Note("enable"); }
  void OnDisable() override { Note("disable"); }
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

inline void RegisterTestKinds(Registry& r) {
  r.Add<Recorder>("Recorder", "records its hooks")
      .Field("label", &Recorder::label)
      .Field("target", &Recorder::target)
      .Field("peer", &Recorder::peer)
      .Field("count", &Recorder::count)
      .Field("speed", &Recorder::speed)
      .Field("hiddenValue", &Recorder::hiddenValue, FieldAccess::Hidden)
      .Field("internalValue", &Recorder::internalValue, FieldAccess::Internal)
      .Operation("Ping", &Recorder::Ping)
      .Operation("UseTarget", &Recorder::UseTarget);
  r.Add<Quiet>("Quiet").Field("value", &Quiet::value);
  r.Add<Follower>("Follower").Field("target", &Follower::target);
}

inline const Registry& TestRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterTestKinds(r);
    return r;
  }();
  return registry;
}

// An engine over the test kinds, stepping at 72 frames per second.
class EngineTest : public ::testing::Test {
 public:
  EngineTest() : engine(TestRegistry()) { Trace().clear(); }

  World& world() { return engine.GetWorld(); }
  void Frames(int n, double fps = 72.0) {
    for (int i = 0; i < n; ++i) engine.Step(1.0 / fps);
  }
  Recorder& AddRecorder(SceneObject& o, std::string label) {
    auto& r = world().AddComponent<Recorder>(o);
    r.label = std::move(label);
    return r;
  }
  // The trace since the last call; physics-step entries only when asked for, since how many
  // fixed steps a frame holds depends on the frame rate.
  std::vector<std::string> Take(bool withPhysics = false) {
    std::vector<std::string> t;
    for (auto& e : Trace())
      if (withPhysics || !e.ends_with(":physics")) t.push_back(std::move(e));
    Trace().clear();
    return t;
  }

  Engine engine;
};

}  // namespace eva::test
