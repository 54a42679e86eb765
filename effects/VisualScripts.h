#pragma once
// Small visual scripts: ScrollUV scrolls its renderer's texture, ReverseNormals turns its mesh
// inside out (seen and collided with from inside), randomParticleRotation gives its object a
// random turn each time it is enabled. docs/effects.md has the rules.

#include <string_view>

#include "host/core/Component.h"

namespace eva {

class Registry;

// Each frame: the main texture offset of the renderer's own material (its private copy) =
// game clock x (scrollSpeed_X, scrollSpeed_Y). No renderer: nothing.
class ScrollUV : public Component {
 public:
  static constexpr std::string_view kTypeName = "ScrollUV";
  float scrollSpeed_X = 0.5f;
  float scrollSpeed_Y = 0.5f;
  void OnFrame() override;
  static void Register(Registry& r);
};

// Once, at start-up: the filter's own copy of its mesh gets every normal negated and every
// triangle's first two indices swapped, and the mesh collider on the object is shaped from it.
// No filter: nothing; no mesh collider: only the mesh is reversed.
class ReverseNormals : public Component {
 public:
  static constexpr std::string_view kTypeName = "ReverseNormals";
  void OnStart() override;
  static void Register(Registry& r);
};

// Each enabling, for each flagged axis in the order X, Y, Z: a turn of 0 to 360 degrees (the
// engine's seeded generator) about the object's own axis, added to its orientation.
// NOLINTNEXTLINE(readability-identifier-naming): the kind's name in scene data
class randomParticleRotation : public Component {
 public:
  static constexpr std::string_view kTypeName = "randomParticleRotation";
  bool x = false;
  bool y = false;
  bool z = false;
  void OnEnable() override;
  static void Register(Registry& r);
};

}  // namespace eva
