#pragma once
// A host test context for navigation: an engine with every kind plus the chaser below, the real
// services (physics and navigation), scene fixtures from tests/fixtures/navigation or inline
// text, stepping at 72 frames per second, and the engine log.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/navigation/NavMeshAgent.h"
#include "host/navigation/NavigationService.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {

// Sets its agent's destination to its target's position in every frame, as enemies do.
class Chaser final : public Component {
 public:
  ObjectRef target;
  void OnFrame() override {
    if (SceneObject* t = target.TryGet())
      RequireComponent<NavMeshAgent>().SetDestination(t->Position());
  }
};

const Registry& NavTestRegistry();

class NavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<Engine>(NavTestRegistry());
    InstallServices(*engine, {});
    nav = engine->FindService<NavigationService>();
    ASSERT_NE(nav, nullptr);
  }
  void TearDown() override { engine.reset(); }

  // Builds a fixture file of tests/fixtures/navigation, or scene text when it starts with '{'.
  void Load(const std::string& fixture) {
    std::vector<SceneError> errors;
    const std::filesystem::path dir = std::filesystem::path(EVA_FIXTURES) / "navigation";
    auto scene = fixture.starts_with("{")
                     ? ParseSceneText(NavTestRegistry(), fixture, "inline.json", dir, errors)
                     : ParseSceneFile(NavTestRegistry(), dir / fixture, dir, errors);
    for (const SceneError& e : errors) ADD_FAILURE() << e.Text();
    ASSERT_TRUE(scene);
    engine->GetWorld().Clear();
    BuildScene(*scene, *engine);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Step(1.0 / 72.0);
  }
  void Seconds(double s) { Frames(static_cast<int>(s * 72.0 + 0.5)); }
  SceneObject& Obj(std::string_view id) {
    SceneObject* o = engine->GetWorld().FindById(id);
    if (o == nullptr) throw std::runtime_error("no object " + std::string(id));
    return *o;
  }
  NavMeshAgent& Agent(std::string_view id) { return Obj(id).Require<NavMeshAgent>(); }
  // Log lines of a level that contain `text`.
  std::vector<std::string> Lines(LogLevel level, std::string_view text) const {
    std::vector<std::string> out;
    for (const LogLine& l : engine->Log().Lines())
      if (l.level == level && l.text.find(text) != std::string::npos) out.push_back(l.text);
    return out;
  }

  std::unique_ptr<Engine> engine;
  NavigationService* nav = nullptr;
};

float Flat(const Vec3& a, const Vec3& b);

}  // namespace eva::test
