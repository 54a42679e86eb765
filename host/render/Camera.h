#pragma once
// Camera: the view the renderer draws from, carried by the player's head object. The main camera
// is the live camera with the highest `depth` (the first in scene order among equals). The frame
// is cleared to `backgroundColor`; a headset swaps the single view for its two eyes
// (HeadsetRuntime::EyeViews) without changing the cameras.
//
// Light: a directional, point or spot light. The forward renderer uses the brightest live
// directional light for every object and up to 8 point and spot lights per object (those whose
// range reaches the object's bounds, nearest and brightest first).
//
// Text: a text element on the screen-space canvas: drawn from the top-left corner of its anchor
// rectangle (fractions of the screen, 0 at the bottom-left, 1 at the top-right), wrapped at its
// right edge, in `font` (a TTF file; empty: the engine's font) at `fontSize` pixels.

#include <string>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"
#include "host/render/MaterialField.h"
#include "host/render/RenderListed.h"

namespace eva {

class Registry;

// Registers the render kinds: Camera, MeshFilter, MeshRenderer, LineRenderer, Light, Text.
void RegisterRenderKinds(Registry& registry);

class Camera final : public RenderListed {
 public:
  static constexpr std::string_view kTypeName = "Camera";
  static void Register(Registry& r);
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
  float depth = 0.0f;
};

enum class LightType { Spot, Directional, Point };
template <>
struct EnumTraits<LightType> {
  static constexpr std::string_view kName = "LightType";
  static constexpr std::array kMembers{
      std::pair{LightType::Spot, std::string_view("Spot")},
      std::pair{LightType::Directional, std::string_view("Directional")},
      std::pair{LightType::Point, std::string_view("Point")}};
};

class Light final : public RenderListed {
 public:
  static constexpr std::string_view kTypeName = "Light";
  static void Register(Registry& r);
  LightType type = LightType::Point;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  float intensity = 1.0f;
  float range = 10.0f;      // point and spot
  float spotAngle = 30.0f;  // spot: full cone angle, degrees
};

class Text final : public RenderListed {
 public:
  static constexpr std::string_view kTypeName = "Text";
  static void Register(Registry& r);
  std::string text;
  FontName font;  // a TTF file relative to the scene folder; empty: the engine's font
  int fontSize = 14;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  Vec2 anchorMin{0.0f, 0.0f};
  Vec2 anchorMax{1.0f, 1.0f};
};

}  // namespace eva
