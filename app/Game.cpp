/*
 * Gathers the component kinds into one registry and equips an Engine with its services, turning
 * the strings in GameOptions into concrete backends. InstallServices adds the motion services
 * first, then the system services. Within the latter, the render backend is created early because
 * the headset may need its GL context, yet it is handed to RenderService only near the end. A
 * renderer, headset or audio device that cannot be had is logged as a warning and replaced by a
 * null or simulated one, so setup carries on.
 */
#include "app/Game.h"

#include "effects/Kinds.h"
#include "hazards/Kinds.h"
#include "host/audio/AudioKinds.h"
#include "host/audio/AudioService.h"
#include "host/motion/ConstantMotion.h"
#include "host/motion/MotionKinds.h"
#include "host/navigation/NavMeshGeometry.h"
#include "host/navigation/NavigationService.h"
#include "host/physics/PhysicsKinds.h"
#include "host/physics/PhysicsService.h"
#include "host/prefs/SqlitePreferences.h"
#include "host/render/Camera.h"
#include "host/render/GlBackend.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"
#include "host/tween/Tweens.h"
#include "host/xr/OpenXrHeadset.h"
#include "host/xr/SimulatedHeadset.h"
#include "level_flow/Kinds.h"
#include "locomotion/Kinds.h"
#include "player/Kinds.h"
#include "world_triggers/Kinds.h"

namespace eva {

// A folder whose call is missing here is unknown to GameRegistry(), and so to the scene loading,
// checking and schema output built on it.
void RegisterAllKinds(Registry& registry) {
  // The engine's own components first, then the game's folders (the order `eva kinds` lists).
  RegisterPhysicsKinds(registry);
  RegisterMotionKinds(registry);
  RegisterAudioKinds(registry);
  RegisterNavigationKinds(registry);
  RegisterRenderKinds(registry);
  RegisterLevelFlowKinds(registry);
  RegisterWorldTriggersKinds(registry);
  RegisterEffectsKinds(registry);
  RegisterPlayerKinds(registry);
  RegisterHazardsKinds(registry);
  RegisterLocomotionKinds(registry);
}

// Built on the first call; C++ makes the initialisation of a local static thread-safe. The lambda
// lets the registry be filled and still be const afterwards, and the reference stays valid until
// static destruction at exit.
const Registry& GameRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    return r;
  }();
  return registry;
}

// The order of installation matters only for scene loads and unloads; in the frame, each service
// runs where its phases and order keys put it (docs/engine-rules.md, "Service phases").
void InstallServices(Engine& engine, const GameOptions& options) {
  InstallMotionServices(engine);
  InstallSystemServices(engine, options);
}

void InstallMotionServices(Engine& engine) {
  AddConstantMotionPass(engine);
  engine.AddService(std::make_unique<Tweens>(engine.GetTime()));
}

void InstallSystemServices(Engine& engine, const GameOptions& options) {
  engine.AddService(std::make_unique<PhysicsService>(engine));
  engine.AddService(std::make_unique<NavigationService>(engine));
  const auto prefsPath = options.prefsPath.empty() ? DefaultPrefsPath() : options.prefsPath;
  engine.AddService<Preferences>(std::make_unique<SqlitePreferences>(prefsPath, engine.Log()));
  // The renderer's window comes first: an OpenXR headset renders on its GL context.
  std::unique_ptr<RenderBackend> backend;
  const bool openxr = options.headset == "openxr";
  if (options.render == "window" || options.render == "offscreen") {
    WindowOptions w;
    w.width = options.width;
    w.height = options.height;
    w.fullscreen = options.fullscreen;
    // The headset's runtime paces the frames (xrWaitFrame): the window does not wait as well.
    w.vsync = options.vsync && !openxr;
    w.offscreen = options.render == "offscreen";
    std::string error;
    // On failure `backend` stays null, which the later steps read as "no window"; the NullBackend
    // is filled in further down.
    backend = GlBackend::Create(w, engine.Log(), error);
    if (!backend)
      engine.Log().Warning("no {} renderer: {}; drawing nothing", options.render, error);
  } else if (options.render != "null") {
    engine.Log().Warning("unknown renderer \"{}\" (expected null, window or offscreen)",
                         options.render);
  }
  // Non-owning, and null when there is no GL renderer. It remains usable after `backend` is moved
  // into RenderService, since the move transfers ownership and leaves the object where it is.
  auto* gl = dynamic_cast<GlBackend*>(backend.get());
  std::unique_ptr<HeadsetRuntime> runtime;
  if (openxr) {
    // This text reaches the warning only when `gl` is null; otherwise Create receives the string
    // for its own reason.
    std::string problem = "no window to render from";
    if (gl != nullptr) runtime = OpenXrHeadset::Create(engine, problem);
    if (!runtime)
      engine.Log().Warning(
          "headset: no OpenXR headset: {}; choose a runtime with XR_RUNTIME_JSON=<its manifest> "
          "or make one active (/etc/xdg/openxr/1/active_runtime.json); playing in the window "
          "with the desktop stand-in",
          problem);
  }
  // The window was created with vsync off for OpenXR. With no runtime to pace the frames, the
  // requested setting is put back: vsync = true gave w.vsync = false, and becomes true here.
  if (openxr && !runtime && gl != nullptr) gl->SetVsync(options.vsync);  // the desktop's pace
  if (!runtime) {
    // A failed "openxr" maps straight to None, so the unknown-headset warning below is kept for
    // names that HeadsetTypeFromOption does not recognise.
    auto headset = openxr ? HeadsetType::None : HeadsetTypeFromOption(options.headset);
    if (!headset)
      engine.Log().Warning(
          "unknown headset \"{}\" (expected go, rift, none or openxr); running without one",
          options.headset);
    runtime = std::make_unique<SimulatedHeadset>(headset.value_or(HeadsetType::None), engine.Log(),
                                                 &engine.GetInput(), options.desktopStandIn);
  }
  // Registered under the base type, so FindService<HeadsetRuntime>() finds whichever headset was
  // chosen; main.cpp then casts the result to tell a simulated one apart.
  engine.AddService<HeadsetRuntime>(std::move(runtime));
  std::string error;
  auto audio = MakeAudioBackend(options.audio, error);
  if (!audio) {
    engine.Log().Warning("audio: {}; running without sound (--audio none)", error);
    audio = MakeNullAudioBackend();
  }
  AudioOptions audioOptions;
  audioOptions.logPlays = options.logAudio;
  engine.AddService(std::make_unique<AudioService>(engine, std::move(audio), audioOptions));
  // Covers "null", an unknown renderer name and a failed window alike.
  if (!backend) backend = std::make_unique<NullBackend>(options.width, options.height);
  RenderOptions ro;
  ro.assetRoot = options.assetRoot;
  ro.debugDraw = options.debugDraw;
  engine.AddService(std::make_unique<RenderService>(engine, std::move(backend), ro));
  GuiLayer& gui = engine.AddService(std::make_unique<GuiLayer>(engine));
  if (gl != nullptr) gui.AttachWindow(*gl);
}

}  // namespace eva
