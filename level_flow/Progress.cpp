/*
 * Keeps progress as one integer in the preferences store: the build index of the active scene.
 * Saving and loading take a plain Component, which they need only to reach the engine, so the
 * button-driven and start-driven kinds share the same code.
 */
#include "level_flow/Progress.h"

#include "host/core/Engine.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/prefs/Preferences.h"

namespace eva {

void SaveProgress(Component& self) {
  Engine& engine = self.GetEngine();
  Preferences& prefs = engine.RequireService<Preferences>();
  prefs.SetInt(kProgressKey, engine.ActiveSceneIndex());
  // Saying "saved" after a failed flush would tell a lie; the store has logged why it failed.
  if (prefs.Flush()) engine.Log().Info("Game saved!");
}

void LoadProgress(Component& self) {
  Engine& engine = self.GetEngine();
  const int index = engine.RequireService<Preferences>().GetInt(kProgressKey, 0);
  // This only files a request, so the log line below is written while the old scene is still
  // running.
  engine.RequestLoad(index);
  engine.Log().Info("Game loaded!");
}

void RegisterProgressKinds(Registry& registry) {
  // The operation names are the strings scene data calls by.
  registry.Add<Savegame>("Savegame", "Saves progress when its SaveGame operation is called")
      .Operation("SaveGame", &Savegame::SaveGame);
  registry.Add<Savegame2>("Savegame2", "Saves progress when its object starts");
  registry.Add<Loadgame>("Loadgame", "Loads the saved level when its LoadGame operation is called")
      .Operation("LoadGame", &Loadgame::LoadGame);
  registry.Add<Loadgame2>("Loadgame2", "Loads the saved level when its object starts");
}

}  // namespace eva
