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
#include "host/xr/SimulatedHeadset.h"
#include "level_flow/Kinds.h"
#include "locomotion/Kinds.h"
#include "player/Kinds.h"
#include "world_triggers/Kinds.h"

namespace eva {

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
  engine.AddService(std::make_unique<NavigationService>(engine))
      .SetBakeFolder(options.assetRoot / "navmesh");
  const auto prefsPath = options.prefsPath.empty() ? DefaultPrefsPath() : options.prefsPath;
  engine.AddService<Preferences>(std::make_unique<SqlitePreferences>(prefsPath, engine.Log()));
  auto headset = HeadsetTypeFromOption(options.headset);
  if (!headset)
    engine.Log().Warning("unknown headset \"{}\" (expected go, rift or none); running without one",
                         options.headset);
  engine.AddService<HeadsetRuntime>(std::make_unique<SimulatedHeadset>(
      headset.value_or(HeadsetType::None), engine.Log(), &engine.GetInput()));
  std::string error;
  auto audio = MakeAudioBackend(options.audio, error);
  if (!audio) {
    engine.Log().Warning("audio: {}; running without sound (--audio none)", error);
    audio = MakeNullAudioBackend();
  }
  AudioOptions audioOptions;
  audioOptions.logPlays = options.logAudio;
  engine.AddService(std::make_unique<AudioService>(engine, std::move(audio), audioOptions));
  std::unique_ptr<RenderBackend> backend;
  if (options.render == "window" || options.render == "offscreen") {
    WindowOptions w;
    w.width = options.width;
    w.height = options.height;
    w.fullscreen = options.fullscreen;
    w.vsync = options.vsync;
    w.offscreen = options.render == "offscreen";
    std::string error;
    backend = GlBackend::Create(w, engine.Log(), error);
    if (!backend)
      engine.Log().Warning("no {} renderer: {}; drawing nothing", options.render, error);
  } else if (options.render != "null") {
    engine.Log().Warning("unknown renderer \"{}\" (expected null, window or offscreen)",
                         options.render);
  }
  if (!backend) backend = std::make_unique<NullBackend>(options.width, options.height);
  RenderOptions ro;
  ro.assetRoot = options.assetRoot;
  ro.debugDraw = options.debugDraw;
  auto* gl = dynamic_cast<GlBackend*>(backend.get());
  engine.AddService(std::make_unique<RenderService>(engine, std::move(backend), ro));
  GuiLayer& gui = engine.AddService(std::make_unique<GuiLayer>(engine));
  if (gl != nullptr) gui.AttachWindow(*gl);
}

}  // namespace eva
