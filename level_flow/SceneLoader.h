#pragma once
// Scene loaders: one kind per scene of the level chain ("Eva1" ... "Controls"). A loader sits on
// an object that scene data keeps inactive until something (a trigger switch, a timer, a bound
// control) activates it; its start-up hook then asks for its scene, which replaces the running
// one before the next frame. The rest of the frame runs as usual. A loader that is active when
// its scene starts passes the scene straight through; one that names its own scene restarts it.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Engine.h"

namespace eva {

class Registry;

// A scene name as a template argument: SceneLoader<"Eva1">.
template <std::size_t N>
struct SceneName {
  constexpr SceneName(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT
  constexpr std::string_view View() const { return {text, N - 1}; }
  char text[N]{};
};

template <SceneName Scene>
class SceneLoader final : public Component {
 public:
  static constexpr std::string_view kScene = Scene.View();

  void OnStart() override { GetEngine().RequestLoad(kScene); }
};

// Registers the seventeen loaders, each under its scene's name.
void RegisterSceneLoaders(Registry& registry);

}  // namespace eva
