#pragma once
// What every game process sets up: the component kinds of all folders and the engine's services.
// The `eva` executable, the tests and the benchmarks all start the game through here.

#include <filesystem>
#include <optional>
#include <string>

#include "host/core/Engine.h"
#include "host/core/Registry.h"

namespace eva {

struct GameOptions {
  // Simulated headset: "go", "rift" or "none"; "openxr": the OpenXR runtime's headset, on the GL
  // context of the window (without a runtime or a window: one warning line, then "none").
  std::string headset = "none";
  // false: the desktop does not stand in for the simulated headset's controllers and head (an
  // input timeline recorded on a real headset says so).
  bool desktopStandIn = true;
  // Preferences store; empty: the default store in the user's data directory.
  std::filesystem::path prefsPath;
  // Audio backend: "openal", "wave:PATH" or "none" (host/audio/AudioBackend.h). A backend that
  // does not open falls back to none with one warning line.
  std::string audio = "none";
  // Every start and stop of a sound is an info line in the engine log.
  bool logAudio = false;
  // Rendering: "null" (headless, draws nothing), "window" (an SDL window on the display) or
  // "offscreen" (the same GL renderer on SDL's offscreen driver, for screenshots).
  std::string render = "null";
  int width = 1280, height = 720;
  bool fullscreen = false;
  bool vsync = true;
  bool debugDraw = false;
  // The scene folder: where meshes, materials, textures and fonts named by scene data are found.
  std::filesystem::path assetRoot = ".";
};

// Registers every component kind of the engine and the game.
void RegisterAllKinds(Registry& registry);
// The registry with every kind, built once.
const Registry& GameRegistry();
// Adds the engine's services to an engine: InstallMotionServices, then InstallSystemServices.
void InstallServices(Engine& engine, const GameOptions& options);
// The services that need no library, device or file: the constant-motion pass and the tween layer.
void InstallMotionServices(Engine& engine);
// The others: physics, navigation, preferences, headset runtime, audio, rendering, GUI.
void InstallSystemServices(Engine& engine, const GameOptions& options);

}  // namespace eva
