#pragma once
// Test context for the level flow: an engine with every kind of the game plus two test probes,
// scenes from JSON text or from a fixture folder, and the real services (SQLite preferences in a
// fresh temporary folder, the simulated headset).

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva::test {

namespace fs = std::filesystem;

fs::path FixturePath(std::string_view relative);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return m_path; }
  fs::path operator/(std::string_view name) const { return m_path / name; }

 private:
  fs::path m_path;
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
  void OnFrame() override {
    if (frames++ == 0) firstFrameScale = GetTime().TimeScale();
  }
  void OnPhysicsStep() override { ++physicsSteps; }
  int starts = 0;
  int frames = 0;
  int physicsSteps = 0;
  float firstFrameScale = -1.0f;
};

// The game's kinds plus "TestTimer" and "FrameProbe".
const Registry& TestRegistry();

struct TestGameOptions {
  std::string headset = "none";
  // False: no services at all (the test installs its own).
  bool services = true;
};

class TestGame {
 public:
  using SceneTexts = std::vector<std::pair<std::string, std::string>>;
  // Scenes as (name, JSON text), in build-index order.
  explicit TestGame(SceneTexts scenes, TestGameOptions options = {});
  TestGame(std::initializer_list<std::pair<std::string, std::string>> scenes,
           TestGameOptions options = {})
      : TestGame(SceneTexts(scenes), std::move(options)) {}
  TestGame(const TestGame&) = delete;
  TestGame& operator=(const TestGame&) = delete;
  ~TestGame();

  Engine& GetEngine() { return *m_engine; }
  World& GetWorld() { return m_engine->GetWorld(); }
  const fs::path& PrefsPath() const { return m_prefsPath; }
  const fs::path& Dir() const { return m_dir.Path(); }

  // Loads the first scene (by name; empty: build index 0). Fails the test if it cannot.
  void Start(std::string_view scene = {});
  void StepFrames(int frames);
  // Frames of 1/72 s until `seconds` of unscaled time have passed.
  void Simulate(double seconds);
  // A key pressed and released before the next frame.
  void Tap(Key key);

  SceneObject* Find(std::string_view path) { return GetWorld().FindByPath(path); }
  template <class T>
  T* FindComponent(std::string_view path) {
    SceneObject* o = Find(path);
    return o ? o->Find<T>() : nullptr;
  }
  // The captured log lines of a level, texts only, in order.
  std::vector<std::string> Lines(LogLevel level) const;
  std::vector<std::string> Lines() const;
  std::size_t Count(std::string_view text) const { return m_engine->Log().Count(text); }
  // The whole captured log, for failure messages.
  std::string LogText() const;

 private:
  void Init(TestGameOptions options);

  TempDir m_dir;
  fs::path m_prefsPath;
  std::unique_ptr<SceneSource> m_scenes;
  std::unique_ptr<Engine> m_engine;
};

inline constexpr double kFrame = 1.0 / 72.0;

}  // namespace eva::test
