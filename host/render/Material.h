#pragma once
// Materials and the shaders they name. A material is an asset (a small JSON file, or an object
// inline in scene data) that every renderer naming it shares; a renderer's "own material" is a
// private copy made on first access, so changing it changes that renderer only.
//
//   {"shader": "Standard", "color": [1, 0.5, 0, 1], "mainTexture": "textures/brick.png",
//    "textureOffset": [0, 0], "textureScale": [1, 1], "blend": "opaque",
//    "floats": {"_WaveFrequency": 10}}
//
// Shaders by name (the backend holds their programs):
//   "Standard"                lit (one directional light, up to 8 point/spot lights), fog,
//                             colour times main texture
//   "Unlit/Color"             one colour, no lighting
//   "Unlit/Texture"           main texture times colour, no lighting
//   "Unlit/TransparentColor"  one colour, alpha-blended, no lighting
//   "Custom/WavySprite"       unlit textured grid bent by a vertex wave: floats _WaveDirection,
//                             _StaticSide, _WaveFrequency, _WaveForce, _WaveSpeed; alpha-blended
// A material that names no known shader draws with the fallback shader ("Hidden/Fallback", unlit
// magenta) so that the fault shows on screen.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Math.h"

namespace eva {

enum class BlendMode { Opaque, Alpha, Additive };

struct ShaderInfo {
  std::string_view name;
  bool lit = false;
  bool textured = false;
  bool blended = false;  // drawn in the transparent pass whatever the material's blend mode
  bool wavy = false;
};

// The shader of that name, or nullptr.
const ShaderInfo* FindShader(std::string_view name);
const ShaderInfo& FallbackShader();
// "Standard, Unlit/Color, ..." for error messages.
std::string ShaderNames();

class Material {
 public:
  Material() = default;
  explicit Material(const ShaderInfo& s) : shader(&s) {}

  std::string name;
  const ShaderInfo* shader = &FallbackShader();
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  std::string mainTexture;  // path relative to the scene folder, or empty
  Vec2 textureOffset{0.0f};
  Vec2 textureScale{1.0f};
  BlendMode blend = BlendMode::Opaque;
  std::map<std::string, float, std::less<>> floats;
  // What reading the material changed to make it drawable ("/color: [2, 0, 0, 1] has channels
  // outside 0..1; ..."), or empty. The first renderer that draws the material logs it as a warning.
  std::string note;
  mutable bool noted = false;

  // Drawn in the transparent pass (sorted back to front).
  bool Transparent() const { return blend != BlendMode::Opaque || shader->blended; }
  float GetFloat(std::string_view key, float fallback = 0.0f) const {
    auto it = floats.find(key);
    return it == floats.end() ? fallback : it->second;
  }
  void SetFloat(std::string_view key, float value) { floats[std::string(key)] = value; }
  // Named parameters as shaders name them: "_Color" is `color` and "_MainTex" `mainTexture`;
  // every other name is a float. False (nothing changed) for a colour or texture of another name.
  bool SetColor(std::string_view key, const Color& value);
  bool SetTexture(std::string_view key, std::string path);
};

// Reads a material from JSON text. On failure returns nullptr and sets `error` to
// "<where>: <JSON path>: <what>", `where` being the file (or scene path) it came from.
std::shared_ptr<Material> ParseMaterial(std::string_view text, std::string_view where,
                                        std::string& error);

}  // namespace eva
