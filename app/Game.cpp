#include "app/Game.h"

#include "effects/Kinds.h"
#include "host/audio/AudioKinds.h"
#include "host/audio/AudioService.h"
#include "host/motion/MotionKinds.h"
#include "host/physics/PhysicsKinds.h"
#include "host/physics/PhysicsService.h"
#include "host/prefs/SqlitePreferences.h"
#include "host/xr/SimulatedHeadset.h"
#include "level_flow/Kinds.h"
#include "world_triggers/Kinds.h"

namespace eva {

void RegisterAllKinds(Registry& registry) {
  // The engine's own components first, then the game's folders (the order `eva kinds` lists).
  RegisterPhysicsKinds(registry);
  RegisterMotionKinds(registry);
  RegisterAudioKinds(registry);
  RegisterLevelFlowKinds(registry);
  RegisterWorldTriggersKinds(registry);
  RegisterEffectsKinds(registry);
}

const Registry& GameRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    return r;
  }();
  return registry;
}

void InstallServices(Engine& engine, const GameOptions& options) {
  engine.AddService(std::make_unique<PhysicsService>(engine));
  const auto prefsPath = options.prefsPath.empty() ? DefaultPrefsPath() : options.prefsPath;
  engine.AddService<Preferences>(std::make_unique<SqlitePreferences>(prefsPath, engine.Log()));
  auto headset = HeadsetTypeFromOption(options.headset);
  if (!headset)
    engine.Log().Warning("unknown headset \"{}\" (expected go, rift or none); running without one",
                         options.headset);
  engine.AddService<HeadsetRuntime>(
      std::make_unique<SimulatedHeadset>(headset.value_or(HeadsetType::None), engine.Log()));
  std::string error;
  auto audio = MakeAudioBackend(options.audio, error);
  if (!audio) {
    engine.Log().Warning("audio: {}; running without sound (--audio none)", error);
    audio = MakeNullAudioBackend();
  }
  AudioOptions audioOptions;
  audioOptions.logPlays = options.logAudio;
  engine.AddService(std::make_unique<AudioService>(engine, std::move(audio), audioOptions));
}

}  // namespace eva
