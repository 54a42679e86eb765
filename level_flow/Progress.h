#pragma once
// Progress save and load: the build index of the level reached, under the preferences key
// "Level". `Savegame` and `Loadgame` act when scene data calls their operation (a bound control);
// `Savegame2` and `Loadgame2` act in their start-up hook, so activating their object saves or
// loads, like a scene loader.
//
// Saving stores the running scene's build index and flushes the store before it returns, then
// logs "Game saved!"; a flush that fails is reported by the store and logs no "Game saved!".
// Loading asks for the saved build index (0 when nothing was saved) and logs "Game loaded!" at
// once; the switch comes before the next frame, and an index outside the scene list leaves the
// running scene alone (the engine reports it).

#include <string_view>

#include "host/core/Component.h"

namespace eva {

class Registry;

inline constexpr std::string_view kProgressKey = "Level";

void SaveProgress(Component& self);
void LoadProgress(Component& self);

class Savegame final : public Component {
 public:
  void SaveGame() { SaveProgress(*this); }
};

class Savegame2 final : public Component {
 public:
  void OnStart() override { SaveProgress(*this); }
};

class Loadgame final : public Component {
 public:
  void LoadGame() { LoadProgress(*this); }
};

class Loadgame2 final : public Component {
 public:
  void OnStart() override { LoadProgress(*this); }
};

void RegisterProgressKinds(Registry& registry);

}  // namespace eva
