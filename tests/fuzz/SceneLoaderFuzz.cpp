// libFuzzer target: any bytes given to the scene loader give either errors or a scene that
// builds and runs a few frames, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/scene_io/SceneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const eva::Registry& registry = eva::GameRegistry();
  std::vector<eva::SceneError> errors;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scene = eva::ParseSceneText(registry, text, "fuzz.json", "/nonexistent-eva-fuzz", errors);
  if (!scene) return 0;
  eva::Engine engine(registry);
  eva::BuildScene(*scene, engine);
  for (int i = 0; i < 3; ++i) engine.Step(1.0 / 72.0);
  return 0;
}
