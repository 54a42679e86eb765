#pragma once
// The engine: the world, time, log, input, the scene list and the services, and the frame loop
// that drives them. One Engine per running game; it outlives its scenes.
//
// One frame (Step), top to bottom. Services run in the phases they declare (EngineService::
// Phases), in the order of their keys:
//   1. time: the frame's length is clamped, scaled, added to the game clock (in ticks, Time.h)
//   2. input: the Input phase (devices write raw input: the input timeline), the input state of
//      the frame is latched, the FrameBegin phase (the headset runtime reads its controllers and
//      tracking), then control bindings
//   3. start-up hooks that are due
//   4. fixed steps (accumulator of scaled time, at most maxFixedSteps): physics-step hooks, then
//      the FixedStep phase (physics: the simulation step and its events); what is left in the
//      accumulator is the fixed-step fraction (Time::FixedStepFraction)
//   5. the AfterPhysics phase, once after the frame's fixed steps
//   6. start-up hooks that became due during the fixed steps
//   7. frame hooks
//   8. due routines, delayed and repeating calls, delayed destroys; then the AfterRoutines phase
//      (navigation's crowd, constant motion, tweens)
//   9. late-frame hooks
//  10. start-up hooks that became due since step 6; the Render phase, post-render hooks, GUI hooks
//      (once per GUI event where a service of the Gui phase runs them), then the Present phase
//      (the frame is drawn)
//  11. routines waiting for the end of the frame
//  12. destroys requested during the frame
//  13. a requested scene switch
//  14. the log writes out the frame's lines, then the frame-end observer (snapshots), then a
//      requested quit ends the run

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "host/core/Errors.h"
#include "host/core/FieldCodec.h"
#include "host/core/FrameTimings.h"
#include "host/core/Input.h"
#include "host/core/Log.h"
#include "host/core/Math.h"
#include "host/core/Random.h"
#include "host/core/Settings.h"
#include "host/core/Time.h"
#include "host/core/World.h"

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

// The phases of a frame in which services run, in frame order (the frame above says when).
enum class Phase : std::uint8_t {
  Input,          // before the frame's input is latched: devices write raw input
  FrameBegin,     // after input is latched, before bindings and hooks
  FixedStep,      // each fixed step, after the physics-step hooks
  AfterPhysics,   // once after the frame's fixed steps, before start-up and frame hooks
  AfterRoutines,  // after due routines, delayed calls and delayed destroys
  Render,         // before the post-render hooks
  Gui,            // the GUI pass (EngineService::RunGui)
  Present,        // after the post-render and GUI hooks
};
inline constexpr std::size_t kPhaseCount = 8;
std::string_view PhaseName(Phase phase);

// Where a service runs: a phase and its place in it. In a phase, services run by rising order
// key; services with equal keys run in the order they were installed.
struct PhaseSlot {
  Phase phase;
  int order = 0;
};

// Something the engine drives in phases of the frame: physics, navigation, audio, the headset
// runtime, rendering. Services live as long as the engine. A service says in Phases() which
// phases it runs in, with an order key for each; the engine reads that once, when the service is
// installed, and calls the service's function of each phase it named (OnInput for Phase::Input,
// ...) and no other. Scene loads and unloads reach every service, in the order of installation.
class EngineService {
 public:
  virtual ~EngineService() = default;
  virtual std::vector<PhaseSlot> Phases() const { return {}; }
  virtual void OnSceneLoaded(const SceneSettings& /*settings*/) {}
  virtual void OnSceneUnloading() {}
  virtual void OnInput() {}
  virtual void OnFrameBegin() {}
  virtual void OnFixedStep(float /*dt*/) {}
  virtual void OnAfterPhysics() {}
  virtual void OnAfterRoutines() {}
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
  // How many scenes the run has loaded so far, the first one included.
  std::uint64_t SceneLoadCount() const { return m_sceneLoads; }
  // Called by scene builders before they create objects.
  void BeginScene(const SceneSettings& settings);
  const SceneSettings& Settings() const { return m_settings; }
  void SetBindings(std::vector<Binding> bindings) { m_bindings = std::move(bindings); }
  const std::vector<Binding>& Bindings() const { return m_bindings; }

  // Ends the run after the frame in which it was asked for.
  void Quit();
  // The end of a run: the scene is torn down (its components' disable and destroy hooks run)
  // while the services are still there, so what they say of it comes before the run's last
  // line. The destructor does it when nobody did.
  void EndRun() { m_world->Clear(); }
  bool QuitRequested() const { return m_quit; }

  // --- services -------------------------------------------------------------------------------
  // Installs a service in the phases it declares (EngineService::Phases). A service defines a
  // phase's function only for a phase it declares: one that defines another is refused here
  // (std::logic_error naming the service and the phase), since the engine would never call that
  // function. T is the type installed: a function defined only in a class derived from it (a
  // headset runtime's backend installed as HeadsetRuntime) is not seen.
  template <class T>
  T& AddService(std::unique_ptr<T> service) {
    T& ref = *service;
    std::string_view name = typeid(T).name();
    if constexpr (requires { T::kServiceName; }) name = T::kServiceName;
    Install(typeid(T), name, std::move(service), DefinedPhases<T>());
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
  // Frame timings (host/core/FrameTimings.h): off until first asked for, then every frame is
  // measured; Timings()->Last() is the last frame's by the time onFrameEnd runs.
  FrameTimer& EnableFrameTimings();
  FrameTimer* Timings() const { return m_timer.get(); }

 private:
  struct ServiceEntry {
    std::type_index type;
    std::unique_ptr<EngineService> service;
  };
  // The phases whose function T (or a class between it and EngineService) defines, a bit per
  // Phase: a function T does not define names EngineService's own, whatever T's access.
  template <class T>
  static constexpr std::uint32_t DefinedPhases() {
    using S = EngineService;
    const auto bit = [](bool defined, Phase p) {
      return defined ? 1u << static_cast<unsigned>(p) : 0u;
    };
    return bit(!std::is_same_v<decltype(&T::OnInput), void (S::*)()>, Phase::Input) |
           bit(!std::is_same_v<decltype(&T::OnFrameBegin), void (S::*)()>, Phase::FrameBegin) |
           bit(!std::is_same_v<decltype(&T::OnFixedStep), void (S::*)(float)>, Phase::FixedStep) |
           bit(!std::is_same_v<decltype(&T::OnAfterPhysics), void (S::*)()>, Phase::AfterPhysics) |
           bit(!std::is_same_v<decltype(&T::OnAfterRoutines), void (S::*)()>,
               Phase::AfterRoutines) |
           bit(!std::is_same_v<decltype(&T::OnRender), void (S::*)()>, Phase::Render) |
           bit(!std::is_same_v<decltype(&T::RunGui), bool (S::*)(World&)>, Phase::Gui) |
           bit(!std::is_same_v<decltype(&T::OnPresent), void (S::*)()>, Phase::Present);
  }
  void Install(std::type_index type, std::string_view name, std::unique_ptr<EngineService> service,
               std::uint32_t definedPhases);
  void AdvanceTime(double seconds);
  void RunBindings();
  void RunBinding(const Binding& b);
  void SwitchScene();
  bool LoadScene(int index);
  void Mark(FramePhase phase) {
    if (m_timer) [[unlikely]]
      m_timer->Mark(phase);
  }
  template <class F>
  void ForEachService(F&& f) {
    for (std::size_t i = 0; i < m_services.size(); ++i) f(*m_services[i].service);
  }
  template <class F>
  void RunPhase(Phase phase, F&& f) {
    for (const auto& entry : m_phases[static_cast<std::size_t>(phase)]) f(*entry.second);
  }

  const Registry& m_registry;
  EngineOptions m_options;
  EngineLog m_log;
  Time m_time;
  Input m_input;
  eva::Random m_random;
  std::unique_ptr<World> m_world;
  std::vector<ServiceEntry> m_services;
  // Per phase: (order key, service), sorted by key, stable in installation order.
  std::array<std::vector<std::pair<int, EngineService*>>, kPhaseCount> m_phases;
  SceneSource* m_scenes = nullptr;
  SceneSettings m_settings;
  std::vector<Binding> m_bindings;
  std::optional<int> m_pendingLoad;
  int m_activeIndex = -1;
  std::string m_activeName;
  std::uint64_t m_sceneLoads = 0;
  Ticks m_accumulator = 0;  // scaled ticks not yet taken by fixed steps
  bool m_quit = false;
  std::unique_ptr<FrameTimer> m_timer;  // null: no timings asked for
};

}  // namespace eva
