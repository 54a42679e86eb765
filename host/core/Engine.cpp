/*
 * Runs the game frame by frame and switches scenes. Step advances the clock, then takes input,
 * bindings, start-ups, fixed steps, component hooks, routines and drawing in a fixed order, and
 * ends with destroys and any scene switch. Services join in through per-phase lists that Install
 * fills, sorted by order. RequestLoad only records an index in m_pendingLoad, which SwitchScene
 * uses at the end of Step; LoadNow goes straight to LoadScene. Both routes clear the old scene's
 * objects, bindings and leftover fixed-step time before building the new one.
 */
#include "host/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/core/Registry.h"

namespace eva {

Engine::Engine(const Registry& registry, EngineOptions options)
    : m_registry(registry), m_options(options), m_random(options.randomSeed) {
  m_time.m_fixedStep = options.fixedStep;
  // At least one tick: Step subtracts this from the accumulator and divides by it, so zero would
  // make no progress and divide by zero.
  m_time.m_fixedStepTicks = std::max<Ticks>(1, ToTicks(options.fixedStep));
  m_world = std::make_unique<World>(*this);
  m_world->SetLogActivity(options.logActivity);
}

std::string_view PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Input:
      return "input";
    case Phase::FrameBegin:
      return "frame begin";
    case Phase::FixedStep:
      return "fixed step";
    case Phase::AfterPhysics:
      return "after physics";
    case Phase::AfterRoutines:
      return "after routines";
    case Phase::Render:
      return "render";
    case Phase::Gui:
      return "GUI";
    case Phase::Present:
      return "present";
  }
  return "?";
}

// The reset loop fixes the order in which services die; clearing the vector alone would leave that
// order to the library.
Engine::~Engine() {
  // Components may call services from their disable and destroy hooks: the world goes first.
  EndRun();
  m_world.reset();
  // Then the services, in the order they were added (the game's: the preferences store, the
  // audio device, the window).
  for (ServiceEntry& s : m_services) s.service.reset();
  m_services.clear();
}

void Engine::SetTimeScale(float scale) {
  // Written as a negation so that NaN, for which both comparisons are false, is caught too. NaN
  // becomes 1, -2 becomes 0 and 250 becomes 100.
  if (!(scale >= 0.0f && scale <= 100.0f)) {
    const float clamped = std::isnan(scale) ? 1.0f : std::clamp(scale, 0.0f, 100.0f);
    m_log.Warning("time scale {} is outside [0, 100]; using {}", scale, clamped);
    scale = clamped;
  }
  m_time.m_timeScale = scale;
}

// Takes ownership of a service and enters it in the list of each phase it declares.
// `definedPhases` has one bit per phase: with bits 0, 1 and 2 defined but only 0 and 2 declared,
// bit 1 remains and phase 1 is named in the exception, before anything is stored.
void Engine::Install(std::type_index type, std::string_view name,
                     std::unique_ptr<EngineService> service, std::uint32_t definedPhases) {
  std::uint32_t declared = 0;
  for (const PhaseSlot& slot : service->Phases())
    declared |= 1u << static_cast<unsigned>(slot.phase);
  for (std::size_t p = 0; p < kPhaseCount; ++p)
    if ((definedPhases & ~declared) >> p & 1u)
      throw std::logic_error(fmt::format(
          "the {} defines the {} phase's function but does not declare the phase in Phases(), "
          "so the engine would never call it",
          name, PhaseName(static_cast<Phase>(p))));
  EngineService* s = service.get();
  m_services.push_back({type, std::move(service)});
  for (const PhaseSlot& slot : s->Phases()) {
    auto& list = m_phases[static_cast<std::size_t>(slot.phase)];
    // upper_bound places a service after those of equal order, so ties stay in installation order:
    // adding 0 to a list of 0 and 10 puts the new one second.
    const auto at = std::upper_bound(list.begin(), list.end(), slot.order,
                                     [](int order, const auto& e) { return order < e.first; });
    list.insert(at, {slot.order, s});
  }
}

// --- scenes -------------------------------------------------------------------------------------

void Engine::RequestLoad(std::string_view name) {
  if (m_world->TearingDown()) return;
  const int index = m_scenes ? m_scenes->IndexOf(name) : -1;
  if (index < 0) {
    m_log.Error("cannot load scene \"{}\": it is not in the scene list", name);
    return;
  }
  RequestLoad(index);
}

void Engine::RequestLoad(int index) {
  if (m_world->TearingDown()) return;
  if (m_scenes == nullptr || index < 0 || index >= m_scenes->Count()) {
    m_log.Error("cannot load scene with build index {}: the scene list has {} scenes", index,
                m_scenes ? m_scenes->Count() : 0);
    return;
  }
  if (m_pendingLoad && *m_pendingLoad != index)
    m_log.Warning("load of scene \"{}\" replaces the load of \"{}\" requested earlier this frame",
                  m_scenes->NameAt(index), m_scenes->NameAt(*m_pendingLoad));
  m_pendingLoad = index;
}

bool Engine::LoadNow(int index) {
  // Drops an earlier request, which would otherwise replace this scene at the end of the next
  // Step.
  m_pendingLoad.reset();
  return LoadScene(index);
}

bool Engine::LoadScene(int index) {
  if (m_scenes == nullptr || index < 0 || index >= m_scenes->Count()) {
    m_log.Error("cannot load scene with build index {}: the scene list has {} scenes", index,
                m_scenes ? m_scenes->Count() : 0);
    return false;
  }
  std::string error;
  // Prepare comes before anything is torn down, so a scene that cannot be prepared leaves the
  // current one running.
  std::function<void(Engine&)> build = m_scenes->Prepare(index, error);
  if (!build) {
    m_log.Error("cannot load scene \"{}\": {}", m_scenes->NameAt(index), error);
    return false;
  }
  // Services are told while the old scene's objects still exist.
  if (m_activeIndex >= 0) ForEachService([](EngineService& s) { s.OnSceneUnloading(); });
  m_world->Clear();
  m_log.CloseRepeats();  // the old scene's repeat summaries come before the new scene's lines
  m_bindings.clear();
  m_accumulator = 0;
  m_time.m_stepFraction = 0.0f;
  m_activeIndex = index;
  m_activeName = m_scenes->NameAt(index);
  ++m_sceneLoads;
  m_log.Info("Loaded scene \"{}\" (build index {})", m_activeName, index);
  m_world->PauseActivityLog(true);  // the scene's authored state, not activity
  build(*this);
  m_world->PauseActivityLog(false);
  return true;
}

void Engine::BeginScene(const SceneSettings& settings) {
  m_settings = settings;
  ForEachService([&](EngineService& s) { s.OnSceneLoaded(settings); });
}

void Engine::SwitchScene() {
  if (!m_pendingLoad) return;
  const int index = *m_pendingLoad;
  // Cleared before loading, so a request made while the new scene is built is kept for the end of
  // the next Step, and a failed load is not retried.
  m_pendingLoad.reset();
  LoadScene(index);
}

void Engine::Quit() {
  // Only sets a flag: the current Step runs to its end, and repeated calls log once.
  if (!m_quit) m_log.Info("Quit requested");
  m_quit = true;
}

// --- bindings -----------------------------------------------------------------------------------

void Engine::RunBindings() {
  for (std::size_t i = 0; i < m_bindings.size(); ++i) {
    const Binding& b = m_bindings[i];
    bool fired = false;
    switch (b.control) {
      case Binding::ControlType::Key:
        fired = m_input.GetKeyDown(b.key);
        break;
      case Binding::ControlType::Button:
        fired = m_input.GetControllerButtonDown(b.controlName);
        break;
      case Binding::ControlType::Gui:
        fired = m_input.GuiClicked(b.controlName);
        break;
    }
    if (fired) RunBinding(b);
    if (m_world->TearingDown()) return;
  }
}

// Call, Enable and Disable act on a component and return inside the switch; Activate, Deactivate
// and Toggle break out to the object code below it.
void Engine::RunBinding(const Binding& b) {
  switch (b.action) {
    case Binding::ActionType::Call:
    case Binding::ActionType::Enable:
    case Binding::ActionType::Disable: {
      Component* c = b.component.TryGet();
      if (c == nullptr) {
        m_log.Error("binding {}: its component no longer exists", b.controlName);
        return;
      }
      if (b.action != Binding::ActionType::Call) {
        c->SetEnabled(b.action == Binding::ActionType::Enable);
        return;
      }
      const OperationInfo& op = c->Kind().operations[static_cast<std::size_t>(b.operation)];
      m_world->Guard(*c, "binding", [&] {
        if (op.argument != nullptr)
          op.callWith(*c, b.argument.Data());
        else
          op.call(*c);
      });
      return;
    }
    case Binding::ActionType::Activate:
    case Binding::ActionType::Deactivate:
    case Binding::ActionType::Toggle:
      break;
  }
  SceneObject* o = b.target.TryGet();
  if (o == nullptr) {
    m_log.Error("binding {}: its object no longer exists", b.controlName);
    return;
  }
  if (b.action == Binding::ActionType::Toggle)
    o->SetActive(!o->ActiveSelf());
  else
    o->SetActive(b.action == Binding::ActionType::Activate);
}

// --- frame loop ---------------------------------------------------------------------------------

void Engine::AdvanceTime(double seconds) {
  // Negative and NaN durations count as zero. The cap applies to the unscaled clock as well: with
  // a maxFrameTime of 0.1, a stall of 3 seconds advances both clocks by 0.1 at scale 1.
  if (!(seconds >= 0.0)) seconds = 0.0;
  const Ticks unscaled = ToTicks(std::min(seconds, static_cast<double>(m_options.maxFrameTime)));
  // A scale of 1 (or 0) keeps the frame's ticks exact; others round to the nearest tick.
  const Ticks scaled =
      m_time.m_timeScale == 1.0f
          ? unscaled
          : std::llround(static_cast<double>(unscaled) * static_cast<double>(m_time.m_timeScale));
  m_time.m_unscaledFrameTime = static_cast<float>(ToSeconds(unscaled));
  m_time.m_frameTime = static_cast<float>(ToSeconds(scaled));
  m_time.m_unscaledFrameTicks = unscaled;
  m_time.m_frameTicks = scaled;
  m_time.m_unscaledClock += unscaled;
  m_time.m_clock += scaled;
  ++m_time.m_frameCount;
  // Moves a fifth of the way to the new value: 0.010 followed by a 0.020 frame gives 0.012. The
  // first frame has no predecessor and is taken as it is.
  m_time.m_smoothedFrameTime =
      m_time.m_frameCount == 1
          ? m_time.m_frameTime
          : m_time.m_smoothedFrameTime + 0.2f * (m_time.m_frameTime - m_time.m_smoothedFrameTime);
  // Scaled ticks, so slow motion gives fewer fixed steps, not shorter ones.
  m_accumulator += scaled;
  m_log.SetStamp(m_time.m_frameCount, m_time.Clock(), m_time.UnscaledClock());
}

FrameTimer& Engine::EnableFrameTimings() {
  if (!m_timer) m_timer = std::make_unique<FrameTimer>();
  return *m_timer;
}

void Engine::Step(double seconds) {
  World& world = *m_world;
  if (m_timer) [[unlikely]]
    m_timer->Begin(m_time.m_frameCount + 1);
  AdvanceTime(seconds);
  world.GetScheduler().SetNow(m_time.m_clock);

  RunPhase(Phase::Input, [](EngineService& s) { s.OnInput(); });
  m_input.BeginFrame(m_time.m_unscaledFrameTime);
  RunPhase(Phase::FrameBegin, [](EngineService& s) { s.OnFrameBegin(); });
  Mark(FramePhase::Input);
  RunBindings();
  Mark(FramePhase::Bindings);

  world.RunStartups();
  Mark(FramePhase::Startups);

  const Ticks step = m_time.m_fixedStepTicks;
  int steps = 0;
  // With a step of 20 and 50 in the accumulator, two steps run, 10 remain and m_stepFraction
  // becomes 0.5. The scale is tested each time round, so a hook that sets it to 0 stops further
  // steps in this frame.
  while (m_accumulator >= step && m_time.m_timeScale > 0.0f) {
    if (steps == m_options.maxFixedSteps) {
      m_accumulator = 0;  // too far behind: drop the rest rather than spiral
      break;
    }
    m_accumulator -= step;
    ++steps;
    m_time.m_inFixedStep = true;
    world.Dispatch(Hook::PhysicsStep);
    RunPhase(Phase::FixedStep, [&](EngineService& s) { s.OnFixedStep(m_options.fixedStep); });
    m_time.m_inFixedStep = false;
  }
  m_time.m_stepFraction =
      static_cast<float>(static_cast<double>(m_accumulator) / static_cast<double>(step));
  RunPhase(Phase::AfterPhysics, [](EngineService& s) { s.OnAfterPhysics(); });
  Mark(FramePhase::Physics);

  world.RunStartups();
  Mark(FramePhase::Startups);
  world.Dispatch(Hook::Frame);
  Mark(FramePhase::Frame);

  world.GetScheduler().RunDue();
  Mark(FramePhase::Routines);
  RunPhase(Phase::AfterRoutines, [](EngineService& s) { s.OnAfterRoutines(); });
  Mark(FramePhase::Tweens);

  world.Dispatch(Hook::LateFrame);
  Mark(FramePhase::Late);

  // Components added or enabled since the frame hooks start here, so that their post-render
  // and GUI hooks run in this frame (a fade added by a routine covers the frame it was added).
  world.RunStartups();
  Mark(FramePhase::Startups);
  RunPhase(Phase::Render, [](EngineService& s) { s.OnRender(); });
  world.Dispatch(Hook::PostRender);
  Mark(FramePhase::Render);
  // Once a service reports that it ran the GUI, the short circuit keeps later ones from being
  // asked; if none does, the hooks are dispatched here.
  bool guiRun = false;
  RunPhase(Phase::Gui, [&](EngineService& s) { guiRun = guiRun || s.RunGui(world); });
  if (!guiRun) world.Dispatch(Hook::Gui);
  Mark(FramePhase::Gui);
  RunPhase(Phase::Present, [](EngineService& s) { s.OnPresent(); });
  Mark(FramePhase::Render);  // the backend's drawing is carved out (FramePhase::Draw)

  world.GetScheduler().RunEndOfFrame();
  Mark(FramePhase::Routines);
  world.FlushDestroys();
  Mark(FramePhase::End);
  // A requested load waits until the frame's hooks, routines and destroys are done, so none of
  // them loses its scene halfway.
  SwitchScene();
  Mark(FramePhase::Load);
  m_log.EndFrame();  // the frame's lines reach the reader before its snapshot
  Mark(FramePhase::End);
  if (m_timer) [[unlikely]]
    m_timer->End();
  // Runs after the timer has stopped and after a scene switch, so it is left out of the timings
  // and sees the new scene.
  if (onFrameEnd) onFrameEnd();
}

}  // namespace eva
