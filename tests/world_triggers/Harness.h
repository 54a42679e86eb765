#pragma once
// A host test context for component tests: the game's registry plus a few test-only kinds, an
// engine stepped at a fixed frame rate, scenes built from JSON text or fixture files, and trigger
// events raised by hand. Trigger events normally come from the physics service; the switches do
// not care who raises them, so the tests raise them directly, one event at a time.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/Collider.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {

// A collider that stands for whatever the physics service would report.
class TestCollider : public Collider {};

// Counts its object's activations and deactivations, with the frame of the last of each.
class ActivationSpy : public Component {
 public:
  int enables = 0, disables = 0;
  std::int64_t lastEnableFrame = -1, lastDisableFrame = -1;
  void OnEnable() override {
    ++enables;
    lastEnableFrame = GetTime().FrameCount();
  }
  void OnDisable() override {
    ++disables;
    lastDisableFrame = GetTime().FrameCount();
  }
};

inline const Registry& TestRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    r.Add<TestCollider>("TestCollider", "test-only collider")
        .Field("isTrigger", static_cast<bool TestCollider::*>(&TestCollider::isTrigger));
    r.Add<ActivationSpy>("ActivationSpy", "test-only spy");
    return r;
  }();
  return registry;
}

class SceneTest : public ::testing::Test {
 protected:
  static constexpr double kFps = 72.0;

  SceneTest() : engine(TestRegistry()) {}

  // Builds a scene from JSON text; a scene with errors fails the test.
  void Load(std::string_view json) {
    std::vector<SceneError> errors;
    auto scene = ParseSceneText(TestRegistry(), json, "test.json", ".", errors);
    for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
    ASSERT_TRUE(scene);
    BuildScene(*scene, engine);
  }
  void LoadFixture(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(EVA_FIXTURES) / "world_triggers";
    std::vector<SceneError> errors;
    auto scene = ParseSceneFile(TestRegistry(), dir / name, dir, errors);
    for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
    ASSERT_TRUE(scene);
    BuildScene(*scene, engine);
  }
  // The errors a scene text gives, joined (empty when it is valid).
  static std::string SceneErrors(std::string_view json) {
    std::vector<SceneError> errors;
    ParseSceneText(TestRegistry(), json, "test.json", ".", errors);
    std::string text;
    for (const SceneError& e : errors) text += e.Text() + "\n";
    return text;
  }

  World& world() { return engine.GetWorld(); }
  SceneObject& Obj(std::string_view id) {
    SceneObject* o = world().FindById(id);
    if (o == nullptr) throw std::runtime_error("no object with id " + std::string(id));
    return *o;
  }
  bool Exists(std::string_view id) { return world().FindById(id) != nullptr; }
  Component& Comp(std::string_view id, std::string_view kind) {
    Component* c = Obj(id).FindByKind(kind);
    if (c == nullptr) throw std::runtime_error(std::string(id) + " has no " + std::string(kind));
    return *c;
  }
  template <class T>
  T& Get(std::string_view id) {
    T* c = Obj(id).Find<T>();
    if (c == nullptr) throw std::runtime_error(std::string(id) + " lacks a component");
    return *c;
  }
  Collider& Col(std::string_view id) { return Get<Collider>(id); }

  // A field of a component by its registered name, for kinds whose class a test does not name.
  template <class M>
  M& FieldOf(Component& c, std::string_view name) {
    const FieldInfo* f = c.Kind().FindField(name);
    if (f == nullptr) throw std::runtime_error("no field " + std::string(name));
    return *static_cast<M*>(const_cast<void*>(f->address(c)));
  }

  // Raises a trigger event on every component of `volume`, with `other` as the other collider.
  void Raise(Hook hook, std::string_view volume, Collider& other) {
    world().RaiseEvent(Obj(volume), hook, [&](Component& c) {
      switch (hook) {
        case Hook::TriggerEnter:
          c.OnTriggerEnter(other);
          break;
        case Hook::TriggerStay:
          c.OnTriggerStay(other);
          break;
        case Hook::TriggerExit:
          c.OnTriggerExit(other);
          break;
        default:
          break;
      }
    });
  }

  void Frames(int n, double fps = kFps) {
    for (int i = 0; i < n; ++i) engine.Step(1.0 / fps);
  }
  // Frames until the game clock reaches `seconds` (scaled time).
  void RunUntil(double seconds, double fps = kFps) {
    while (engine.GetTime().Clock() + 1e-9 < seconds) engine.Step(1.0 / fps);
  }
  std::int64_t Frame() const { return engine.GetTime().FrameCount(); }
  std::size_t Errors() { return engine.Log().ErrorCount(); }
  std::size_t ErrorsContaining(std::string_view part) {
    return engine.Log().CountContaining(LogLevel::Error, part);
  }

  Engine engine;
};

}  // namespace eva::test
