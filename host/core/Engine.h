#pragma once
// The engine: the world, time, log, input, the scene list and the services, and the frame loop
// that drives them. One Engine per running game; it outlives its scenes.
//
// One frame (Step), top to bottom:
//   1. time: the frame's length is clamped, scaled, added to the game clock
//   2. input for this frame, then control bindings
//   3. start-up hooks that are due
//   4. fixed steps (accumulator of scaled time, at most maxFixedSteps): physics-step hooks, then
//      each service's fixed step (physics: the simulation step and its events)
//   5. start-up hooks that became due during the fixed steps
//   6. frame hooks
//   7. due routines, delayed and repeating calls, delayed destroys; then services' after-routines
//      phase (constant motion), then the tween phase (host/tween)
//   8. late-frame hooks
//   9. render (services), post-render hooks, GUI hooks (once per GUI event where a service runs
//      them), then the services' present phase (the frame is drawn)
//  10. routines waiting for the end of the frame
//  11. destroys requested during the frame
//  12. a requested scene switch
//  13. the frame-end observer (snapshots), then a requested quit ends the run

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "host/core/Errors.h"
#include "host/core/FieldCodec.h"
#include "host/core/Log.h"
#include "host/core/Math.h"
#include "host/core/Random.h"
#include "host/core/Time.h"
#include "host/core/World.h"
#include "host/input/Input.h"

namespace eva {

class Registry;
class Engine;

struct EngineOptions {
  float fixedStep = 0.02f;
  int maxFixedSteps = 8;
  float maxFrameTime = 1.0f / 3.0f;  // longer frames are clamped (a debugger pause, a hitch)
  std::uint32_t randomSeed = 1;
  // Writes an info line for each activation, deactivation, enable, disable and destroy (see
  // docs/engine-rules.md, "Following activity").
  bool logActivity = false;
};

// Fog: a fragment at distance d keeps a share f of its colour and takes the rest from the fog
// colour: Linear f = (end - d) / (end - start), Exponential f = exp(-density * d),
// ExponentialSquared (the default) f = exp(-(density * d)^2); f is clamped to 0..1.
enum class FogMode { Linear, Exponential, ExponentialSquared };
struct FogSettings {
  bool enabled = false;
  Color color{0.5f, 0.5f, 0.5f, 1.0f};
  FogMode mode = FogMode::ExponentialSquared;
  float density = 0.01f;
  float start = 0.0f;  // Linear: where the fog begins
  float end = 300.0f;  // Linear: where it hides everything
};

// The navigation mesh of a scene: agent dimensions it is built for and the named areas beyond
// the built-in "Walkable" (0) and "Not Walkable" (1). docs/navigation.md has the defaults.
struct NavigationSettings {
  struct Area {
    std::string name;
    float cost = 1.0f;
  };
  bool enabled = true;
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float maxClimb = 0.4f;
  float maxSlope = 45.0f;  // degrees
  float cellSize = 0.0f;   // 0: a third of agentRadius
  std::vector<Area> areas;
};

struct SceneSettings {
  Vec3 gravity{0.0f, -9.81f, 0.0f};
  FogSettings fog;
  NavigationSettings navigation;
};

// Something the engine drives in fixed phases of the frame: physics, navigation, audio, the
// headset runtime, rendering. Services live as long as the engine.
class EngineService {
 public:
  virtual ~EngineService() = default;
  virtual void OnSceneLoaded(const SceneSettings& /*settings*/) {}
  virtual void OnSceneUnloading() {}
  virtual void OnFrameBegin() {}
  virtual void OnFixedStep(float /*dt*/) {}
  virtual void OnAfterRoutines() {}
  // The tween phase, after every service's after-routines phase: the tween layer sets the
  // transforms it animates (host/tween/Tweens.h).
  virtual void OnTweens() {}
  virtual void OnRender() {}
  // The GUI pass: a service that runs the GUI hooks itself (once per GUI event, see
  // host/render/Gui.h) does so here and returns true; without one the engine runs them once.
  virtual bool RunGui(World& /*world*/) { return false; }
  // After the post-render and GUI hooks: the renderer submits the frame.
  virtual void OnPresent() {}
};

// The scene list: names by build index and a way to build each scene.
class SceneSource {
 public:
  virtual ~SceneSource() = default;
  virtual int Count() const = 0;
  virtual std::string NameAt(int index) const = 0;
  virtual int IndexOf(std::string_view name) const = 0;  // -1 when not in the list
  // Reads and validates a scene. On success returns what builds it into the engine's (empty)
  // world; on failure sets `error` and returns an empty function.
  virtual std::function<void(Engine&)> Prepare(int index, std::string& error) = 0;
};

// A control connected to an action in scene data (docs/scene-format.md, "Bindings").
struct Binding {
  enum class ControlType { Key, Button, Gui };
  // Activate, Deactivate, Toggle: the target object's own active flag. Enable, Disable: the
  // component's enabled flag (Component::SetEnabled). Call: a public operation of the component.
  enum class ActionType { Activate, Deactivate, Toggle, Call, Enable, Disable };
  ControlType control = ControlType::Key;
  std::string controlName;  // key name, controller button name or on-screen button label
  Key key = Key::None;
  ActionType action = ActionType::Activate;
  ObjectRef target;
  Ref<Component> component;  // Call, Enable, Disable
  int operation = -1;        // Call: index into the component kind's operations
  FieldValue argument;       // Call: the operation's argument, when it takes one
};

class Engine {
 public:
  explicit Engine(const Registry& registry, EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const Registry& GetRegistry() const { return m_registry; }
  World& GetWorld() { return *m_world; }
  const Time& GetTime() const { return m_time; }
  EngineLog& Log() { return m_log; }
  Input& GetInput() { return m_input; }
  // The game's random numbers, seeded by `options.randomSeed`.
  eva::Random& GetRandom() { return m_random; }
  const EngineOptions& Options() const { return m_options; }

  // 0 freezes scaled time: frame time reads 0, no fixed steps run, timed waits do not advance.
  // Values outside [0, 100] are clamped, with a warning.
  void SetTimeScale(float scale);

  // --- scenes ---------------------------------------------------------------------------------
  void SetSceneSource(SceneSource* source) { m_scenes = source; }
  SceneSource* Scenes() const { return m_scenes; }
  // Loads a scene at once (the first scene of a run). False, with an error line, if it fails.
  bool LoadNow(int index);
  // Load requests take effect at the end of the frame. The last request of a frame wins; a name
  // or index not in the scene list writes an error line and leaves the running scene alone.
  void RequestLoad(std::string_view name);
  void RequestLoad(int index);
  int ActiveSceneIndex() const { return m_activeIndex; }
  const std::string& ActiveSceneName() const { return m_activeName; }
  // Called by scene builders before they create objects.
  void BeginScene(const SceneSettings& settings);
  const SceneSettings& Settings() const { return m_settings; }
  void SetBindings(std::vector<Binding> bindings) { m_bindings = std::move(bindings); }
  const std::vector<Binding>& Bindings() const { return m_bindings; }

  // Ends the run after the frame in which it was asked for.
  void Quit();
  bool QuitRequested() const { return m_quit; }

  // --- services -------------------------------------------------------------------------------
  template <class T>
  T& AddService(std::unique_ptr<T> service) {
    T& ref = *service;
    m_services.push_back({typeid(T), std::move(service)});
    return ref;
  }
  template <class T>
  T* FindService() const {
    for (const auto& s : m_services)
      if (s.type == typeid(T)) return static_cast<T*>(s.service.get());
    return nullptr;
  }
  // The same for code that cannot go on without the service: a missing one is a failed engine
  // call (EngineError), which ends the current hook with one error line. T names itself in that
  // line through T::kServiceName.
  template <class T>
  T& RequireService() const {
    if (T* s = FindService<T>()) return *s;
    ThrowEngineError(fmt::format("no {} is installed in this engine", T::kServiceName));
  }

  // --- the frame loop ---------------------------------------------------------------------------
  // Runs one frame that lasted `seconds` of unscaled time.
  void Step(double seconds);
  // Called at the very end of every frame (after destroys and a scene switch).
  std::function<void()> onFrameEnd;

 private:
  struct ServiceEntry {
    std::type_index type;
    std::unique_ptr<EngineService> service;
  };
  void AdvanceTime(double seconds);
  void RunBindings();
  void RunBinding(const Binding& b);
  void SwitchScene();
  bool LoadScene(int index);
  template <class F>
  void ForEachService(F&& f) {
    for (std::size_t i = 0; i < m_services.size(); ++i) f(*m_services[i].service);
  }

  const Registry& m_registry;
  EngineOptions m_options;
  EngineLog m_log;
  Time m_time;
  Input m_input;
  eva::Random m_random;
  std::unique_ptr<World> m_world;
  std::vector<ServiceEntry> m_services;
  SceneSource* m_scenes = nullptr;
  SceneSettings m_settings;
  std::vector<Binding> m_bindings;
  std::optional<int> m_pendingLoad;
  int m_activeIndex = -1;
  std::string m_activeName;
  double m_accumulator = 0.0;
  bool m_quit = false;
};

}  // namespace eva
