#pragma once
// WavySprite: a texture on a generated grid mesh that the "Custom/WavySprite" shader bends.
//
// When enabled it gives its object a mesh filter and a mesh renderer if it lacks them, makes once
// a mesh "WavySpriteMesh" and a material "WavySpriteMaterial" of the shader (replacing what they
// drew) and builds a flat grid of (divisionsX + 2) x (divisionsY + 2) vertices, texture
// coordinates 0 to 1, centred on X and standing on Y = 0, 1 unit along the texture's longer
// side and by its aspect along the other (square without a texture). In every frame in which a
// tunable field differs from the copy last applied, the grid is rebuilt and the values passed to
// the material: "_MainTex", "_Color", "_WaveDirection" (0 vertical, 1 horizontal),
// "_StaticSide" (1 top, 2 right, 3 bottom, 4 left, 0 none), "_WaveFrequency", "_WaveForce",
// "_WaveSpeed". The renderer has no sorting layers: `sortingLayer` and `orderInLayer` are kept
// for scene data and snapshots, and the sprite is drawn in the transparent pass by distance.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"

namespace eva {

class Registry;
class Mesh;
class Material;

enum class waveDirections { Vertical = 0, Horizontal = 1 };
enum class objSides { Top = 0, Right = 1, Bottom = 2, Left = 3, None = 4 };

template <>
struct EnumTraits<waveDirections> {
  static constexpr std::string_view kName = "waveDirections";
  static constexpr std::array kMembers{
      std::pair{waveDirections::Vertical, std::string_view("Vertical")},
      std::pair{waveDirections::Horizontal, std::string_view("Horizontal")}};
};
template <>
struct EnumTraits<objSides> {
  static constexpr std::string_view kName = "objSides";
  static constexpr std::array kMembers{std::pair{objSides::Top, std::string_view("Top")},
                                       std::pair{objSides::Right, std::string_view("Right")},
                                       std::pair{objSides::Bottom, std::string_view("Bottom")},
                                       std::pair{objSides::Left, std::string_view("Left")},
                                       std::pair{objSides::None, std::string_view("None")}};
};

class WavySprite : public Component {
 public:
  static constexpr std::string_view kTypeName = "WavySprite";
  static constexpr std::string_view kShader = "Custom/WavySprite";

  static constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
  // Tunable; each has a hidden copy of the value last applied (`_texture`, ...).
#define EVA_WAVY_SPRITE_FIELDS(X)                            \
  X(std::string, texture, )                                  \
  X(Color, tint, kWhite)                                     \
  X(int, divisionsX, 10)                                     \
  X(int, divisionsY, 10)                                     \
  X(waveDirections, waveDirection, waveDirections::Vertical) \
  X(objSides, staticSide, objSides::Bottom)                  \
  X(float, waveFrequency, 10.0f)                             \
  X(float, waveForce, 0.03f)                                 \
  X(float, waveSpeed, 1.0f)                                  \
  X(std::string, sortingLayer, "Default")                    \
  X(int, orderInLayer, 0)
#define EVA_WAVY_SPRITE_MEMBER(type, name, init) \
  type name{init};                               \
  type _##name{init};
  EVA_WAVY_SPRITE_FIELDS(EVA_WAVY_SPRITE_MEMBER)
#undef EVA_WAVY_SPRITE_MEMBER

  void OnEnable() override;
  void OnFrame() override;

  // The grid for `columns` x `rows` divisions and a texture of this aspect (width / height).
  static std::shared_ptr<Mesh> BuildGrid(int divisionsX, int divisionsY, float aspect);
  // "_StaticSide" for a side: 1 top, 2 right, 3 bottom, 4 left, 0 none.
  static float StaticSideValue(objSides side);

  static void Register(Registry& r);

 private:
  void Apply();
  bool Changed() const;
  std::shared_ptr<Material> m_material;
  bool m_built = false;
};

}  // namespace eva
