#pragma once
// The host test context: one engine over TestRegistry() (every kind of the game plus the test
// kinds of support/TestKinds.h), the scenes it runs, the services it was given, and the helpers
// tests drive it with. HostTest is the context as a gtest fixture; a test that needs several
// engines (one per table row) makes a HostContext per row.
//
//   services    by default the ones that need no library or device (InstallMotionServices: the
//               constant-motion pass and the tween layer) beside the world, time, log and input.
//               UseServices() starts the others through InstallSystemServices, as the eva
//               executable does: real Bullet physics (`physics` then points at it), navigation
//               on Recast/Detour (tests/navigation/NavTest.h adds a pointer to it), the SQLite
//               preferences store at PrefsPath() in a fresh temporary folder, the simulated
//               headset (GameOptions picks its type), the audio service on GameOptions' backend
//               (`none` unless a test listens; `audio` then points at it). A new service is wired
//               once, in InstallServices (app/Game.cpp) with its backend choice in GameOptions:
//               every test that calls UseServices() gets it; a pointer like `physics` is added here
//               only if many tests need one. Services that note what they were asked are observed
//               that way: the headset's lines in the log, the preferences in their file
//               (level_flow/SqliteProbe.h).
//   scenes      Load(json) and LoadFixture(path) build one scene at once (a scene given as text
//               finds the files it names, templates and sound clips, in Dir()); UseScenes(texts)
//               and UseSceneFolder(path) give a scene list that Start(name) opens (scene switches
//               then work as in the game). Fixture paths are relative to tests/fixtures; a scene
//               with errors fails the test. SceneErrors(json) gives the errors of a bad one.
//   stepping    StepFrames(n) at 72 fps (or the fps given), Simulate(seconds) of unscaled time,
//               RunUntil(seconds) of the game clock, PhysicsSteps(n) until n more fixed steps
//               have run, PhysicsStepCount() fixed steps so far, Frame() the frame count.
//   input       Tap(key) presses and releases a key before the next frame; PlayTimeline(path)
//               plays an input timeline fixture; engine.GetInput() for the rest.
//   events      Raise(hook, id, other) raises a trigger event on every component of object `id`,
//               Raise(id, collision) a collision enter, Raise(id, hit) a capsule hit, the way
//               the physics service dispatches them, without physics.
//   objects     Obj(id) / Exists(id) by scene id, Find(path) / FindComponent<T>(path) by path,
//               Get<T>(id), Comp(id, kind), Col(id), FieldOf<M>(component, field name).
//   recorders   AddRecorder(object, label) and Take(): the Recorder trace since the last Take.
//   log         every line is captured: Lines(level), Lines(), Count(text), Errors(),
//               ErrorsContaining(part), LogText() (the whole log, for failure messages).
//   files       Dir() a temporary folder of this context, removed with it; FixturePath(path).

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/World.h"
#include "support/TestKinds.h"

namespace eva {
class ParsedScene;
class PhysicsService;
class AudioService;
}  // namespace eva

namespace eva::test {

namespace fs = std::filesystem;

// A path under tests/fixtures.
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

inline constexpr double kFps = 72.0;
inline constexpr double kFrame = 1.0 / kFps;

// How a context made from a scene list starts: as a small game, with the game's services.
struct HostOptions {
  std::string headset = "none";  // the simulated headset: "go", "rift" or "none"
  bool services = true;          // false: only the motion services (the test adds others)
};

class HostContext {
 public:
  using SceneTexts = std::vector<std::pair<std::string, std::string>>;

  // An engine with no services and no scenes.
  HostContext();
  // A small game: scenes as (name, JSON text) in build-index order, and the game's services
  // unless `options` says otherwise. Start() opens the first scene.
  explicit HostContext(SceneTexts scenes, HostOptions options = {});
  HostContext(std::initializer_list<std::pair<std::string, std::string>> scenes,
              HostOptions options = {})
      : HostContext(SceneTexts(scenes), std::move(options)) {}
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;
  ~HostContext();

  // --- services (before the first scene) -----------------------------------------------------
  // The game's services; the preferences store at PrefsPath() unless `options` names one.
  void UseServices(GameOptions options = {});
  // Where UseServices puts the preferences store: in Dir().
  fs::path PrefsPath();

  // --- scenes ---------------------------------------------------------------------------------
  void Load(std::string_view json);
  void LoadFixture(std::string_view path);
  static std::string SceneErrors(std::string_view json);
  void UseScenes(SceneTexts scenes);
  void UseSceneFolder(std::string_view path);
  // Loads a scene of the list (by name; empty: build index 0). Fails the test if it cannot.
  void Start(std::string_view scene = {});
  // The game's services over the demo in scenes/ (its files found there), and its `scene`.
  void StartDemo(std::string_view scene, GameOptions options = {});

  // --- stepping -------------------------------------------------------------------------------
  void StepFrames(int n, double fps = kFps);
  void Simulate(double seconds);
  void RunUntil(double seconds, double fps = kFps);
  void PhysicsSteps(int n);
  int PhysicsStepCount() const { return m_fixedSteps; }
  std::int64_t Frame() const { return engine.GetTime().FrameCount(); }

  // --- input ----------------------------------------------------------------------------------
  void Tap(Key key) { engine.GetInput().TapKey(key); }
  void PlayTimeline(std::string_view path);

  // --- events raised by hand ------------------------------------------------------------------
  void Raise(Hook hook, std::string_view id, Collider& other);
  void Raise(std::string_view id, const Collision& collision);
  void Raise(std::string_view id, const CapsuleHit& hit);

  // --- objects --------------------------------------------------------------------------------
  World& world() { return engine.GetWorld(); }
  SceneObject& Obj(std::string_view id);
  bool Exists(std::string_view id) { return world().FindById(id) != nullptr; }
  SceneObject* Find(std::string_view path) { return world().FindByPath(path); }
  template <class T>
  T* FindComponent(std::string_view path) {
    SceneObject* o = Find(path);
    return o ? o->Find<T>() : nullptr;
  }
  template <class T>
  T& Get(std::string_view id) {
    T* c = Obj(id).Find<T>();
    if (c == nullptr) throw std::runtime_error(std::string(id) + " lacks a component");
    return *c;
  }
  Component& Comp(std::string_view id, std::string_view kind);
  Collider& Col(std::string_view id) { return Get<Collider>(id); }
  // A field of a component by its registered name, for kinds whose class a test does not name.
  template <class M>
  M& FieldOf(Component& c, std::string_view name) {
    return *static_cast<M*>(FieldAddress(c, name));
  }

  // --- recorders ------------------------------------------------------------------------------
  Recorder& AddRecorder(SceneObject& o, std::string label);
  // The trace since the last call; physics-step entries only when asked for, since how many
  // fixed steps a frame holds depends on the frame rate.
  std::vector<std::string> Take(bool withPhysics = false);

  // --- log ------------------------------------------------------------------------------------
  std::vector<std::string> Lines(LogLevel level);
  std::vector<std::string> Lines();
  std::size_t Count(std::string_view text) { return engine.Log().Count(text); }
  std::size_t Errors() { return engine.Log().ErrorCount(); }
  std::size_t ErrorsContaining(std::string_view part) {
    return engine.Log().CountContaining(LogLevel::Error, part);
  }
  std::string LogText();

  // --- files ----------------------------------------------------------------------------------
  const fs::path& Dir();

 private:
  static void* FieldAddress(Component& c, std::string_view name);
  void Build(const std::shared_ptr<ParsedScene>& scene);

  // Declared before the engine, which goes first: the store closes before its folder goes.
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<SceneSource> m_scenes;
  int m_fixedSteps = 0;

 public:
  Engine engine;
  PhysicsService* physics = nullptr;  // set by UseServices
  AudioService* audio = nullptr;      // set by UseServices
};

// The context as a gtest fixture.
class HostTest : public ::testing::Test, public HostContext {};

}  // namespace eva::test
