/*
 * Reads materials from JSON and looks up the shaders they name in a fixed table. ParseMaterial
 * turns text into JSON and hands it to ParseMaterialJson, which starts from a Standard material
 * and overwrites what the object gives, reading numbers through ReadFloat, ReadFloats and
 * ReadColor. Those helpers return nullopt or a message, which gains a JSON path and then the
 * source's name on its way out. A failed read yields nullptr, so a half-filled material is never
 * handed back.
 */
#include "host/render/Material.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "host/core/DataFile.h"
#include "host/core/FieldCodecJson.h"
#include "host/render/MaterialField.h"

namespace eva {

namespace {

// The flags are lit, textured, blended and wavy, in ShaderInfo's order. Materials keep pointers
// into this table, which lives as long as the program.
constexpr std::array kShaders{
    ShaderInfo{"Standard", true, true, false, false},
    ShaderInfo{"Unlit/Color", false, false, false, false},
    ShaderInfo{"Unlit/Texture", false, true, false, false},
    ShaderInfo{"Unlit/TransparentColor", false, false, true, false},
    ShaderInfo{"Custom/WavySprite", false, true, true, true},
};
// Kept out of kShaders so that ShaderNames does not offer it in error messages; FindShader still
// accepts its name.
constexpr ShaderInfo kFallback{"Hidden/Fallback", false, false, false, false};

// A number a float holds (1e300 would be infinity).
std::optional<std::string> ReadFloat(const Json& j, float& out) {
  if (!j.is_number()) return "expected a number";
  const double d = j.get<double>();
  // Written as a negated <= so that NaN, for which the comparison is false, is refused along with
  // values too large.
  if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
    return fmt::format("{} is beyond the range of a float", JsonExcerpt(j));
  out = static_cast<float>(d);
  return std::nullopt;
}

// Needs out to point at n consecutive floats. Items before a bad one are already written when the
// error returns; the caller then drops the material.
std::optional<std::string> ReadFloats(const Json& j, float* out, int n) {
  if (!j.is_array() || j.size() != static_cast<std::size_t>(n))
    return fmt::format("expected an array of {} numbers", n);
  for (int i = 0; i < n; ++i) {
    if (!j[static_cast<std::size_t>(i)].is_number())
      return fmt::format("expected an array of {} numbers", n);
    if (auto e = ReadFloat(j[static_cast<std::size_t>(i)], out[i]))
      return fmt::format("item {}: {}", i, *e);
  }
  return std::nullopt;
}

// A colour as the shaders take it: each channel in 0..1. Channels outside are clamped, and the
// material's note says so (one warning where it is first drawn).
std::optional<std::string> ReadColor(const Json& j, Color& out, std::string& note) {
  if (!j.is_array() || j.size() != 4) return "expected an array of 4 numbers";
  // Steps through r, g, b and a as four consecutive floats, so it depends on Color storing them in
  // that order.
  float* channel = &out.r;
  double given[4] = {};
  bool clamped = false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!j[i].is_number()) return "expected an array of 4 numbers";
    given[i] = j[i].get<double>();
    // Clamps the double before narrowing: 1e300 becomes 1 here instead of failing as in ReadFloat,
    // and float rounding plays no part in the comparison, so 0.1 does not count as clamped.
    const double c = std::clamp(given[i], 0.0, 1.0);
    clamped = clamped || c != given[i];
    channel[i] = static_cast<float>(c);
  }
  if (clamped)
    note =
        fmt::format("/color: [{}, {}, {}, {}] has channels outside 0..1; drawn as [{}, {}, {}, {}]",
                    given[0], given[1], given[2], given[3], out.r, out.g, out.b, out.a);
  return std::nullopt;
}

}  // namespace

const ShaderInfo* FindShader(std::string_view name) {
  for (const ShaderInfo& s : kShaders)
    if (s.name == name) return &s;
  if (name == kFallback.name) return &kFallback;
  return nullptr;
}

const ShaderInfo& FallbackShader() {
  return kFallback;
}

std::string ShaderNames() {
  std::string out;
  for (const ShaderInfo& s : kShaders) out += (out.empty() ? "" : ", ") + std::string(s.name);
  return out;
}

// Keys left out keep Material's defaults. Reading stops at the first bad key, and error is written
// only on failure.
std::shared_ptr<Material> ParseMaterialJson(const Json& j, std::string& error) {
  if (!j.is_object()) {
    error = fmt::format("expected a material object, got {}", JsonTypeName(j));
    return nullptr;
  }
  // Relies on "Standard" being in kShaders, since the pointer is dereferenced directly.
  auto m = std::make_shared<Material>(*FindShader("Standard"));
  for (const auto& [key, value] : j.items()) {
    std::optional<std::string> e;
    if (key == "shader") {
      if (!value.is_string()) {
        e = "expected a shader name";
      } else if (const ShaderInfo* s = FindShader(value.get<std::string>())) {
        m->shader = s;
      } else {
        e = fmt::format("unknown shader \"{}\" (shaders: {})", value.get<std::string>(),
                        ShaderNames());
      }
    } else if (key == "name") {
      if (value.is_string())
        m->name = value.get<std::string>();
      else
        e = "expected a string";
    } else if (key == "color") {
      e = ReadColor(value, m->color, m->note);
    } else if (key == "mainTexture") {
      // A null is accepted and means no texture, like leaving the key out.
      if (value.is_string())
        m->mainTexture = value.get<std::string>();
      else if (!value.is_null())
        e = "expected the path of an image file";
    } else if (key == "textureOffset") {
      e = ReadFloats(value, &m->textureOffset.x, 2);
    } else if (key == "textureScale") {
      e = ReadFloats(value, &m->textureScale.x, 2);
    } else if (key == "blend") {
      const std::string b = value.is_string() ? value.get<std::string>() : "";
      if (b == "opaque")
        m->blend = BlendMode::Opaque;
      else if (b == "alpha")
        m->blend = BlendMode::Alpha;
      else if (b == "additive")
        m->blend = BlendMode::Additive;
      else
        e = "expected \"opaque\", \"alpha\" or \"additive\"";
    } else if (key == "floats") {
      if (!value.is_object()) {
        e = "expected an object of numbers";
      } else {
        for (const auto& [fk, fv] : value.items()) {
          float f = 0.0f;
          if (auto fe = ReadFloat(fv, f)) {
            // Returns here because the path names the inner key, as in "/floats/_WaveForce:
            // expected a number"; the common error below would add just "/floats".
            error = fmt::format("/floats/{}: {}", Excerpt(fk), *fe);
            return nullptr;
          }
          m->floats[fk] = f;
        }
      }
    } else {
      // An unknown key is an error, so a misspelling such as "colour" is reported rather than
      // ignored.
      e = "unknown material key (keys: shader, name, color, mainTexture, textureOffset, "
          "textureScale, blend, floats)";
    }
    if (e) {
      error = fmt::format("/{}: {}", key, *e);
      return nullptr;
    }
  }
  return m;
}

std::shared_ptr<Material> ParseMaterial(std::string_view text, std::string_view where,
                                        std::string& error) {
  Json j;
  if (auto syntax = ParseJsonLimited(text, &j)) {
    const std::string e = syntax->path.empty()
                              ? syntax->message
                              : fmt::format("{}: {}", syntax->path, syntax->message);
    error = where.empty() ? e : fmt::format("{}: {}", where, e);
    return nullptr;
  }
  std::string e;
  auto m = ParseMaterialJson(j, e);
  if (!m) {
    // With where as "floor.json", a bad colour reads "floor.json: /color: expected an array of 4
    // numbers".
    error = where.empty() ? e : fmt::format("{}: {}", where, e);
    return nullptr;
  }
  return m;
}

// Stores the colour as given; the clamp to 0..1 belongs to reading JSON.
bool Material::SetColor(std::string_view key, const Color& value) {
  if (key != "_Color") return false;
  color = value;
  return true;
}

bool Material::SetTexture(std::string_view key, std::string path) {
  if (key != "_MainTex") return false;
  mainTexture = std::move(path);
  return true;
}

}  // namespace eva
