#pragma once
// Rotar: spins its object about the up axis at 20 degrees per second of scaled time, in its own
// axes when `angle` is 1 and in the world's otherwise (about the world vertical through its own
// position, with the default 90).

#include <string_view>

#include "host/core/Component.h"

namespace eva {

class Registry;

class Rotar final : public Component {
 public:
  static constexpr std::string_view kTypeName = "Rotar";
  static constexpr float kDegreesPerSecond = 20.0f;
  static void Register(Registry& registry);

  int angle = 90;

  void OnFrame() override;
};

}  // namespace eva
