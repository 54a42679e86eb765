#include "host/render/Material.h"

#include <array>

#include <fmt/core.h>

#include "host/core/FieldCodecJson.h"
#include "host/render/MaterialField.h"

namespace eva {

namespace {

constexpr std::array kShaders{
    ShaderInfo{"Standard", true, true, false, false},
    ShaderInfo{"Unlit/Color", false, false, false, false},
    ShaderInfo{"Unlit/Texture", false, true, false, false},
    ShaderInfo{"Unlit/TransparentColor", false, false, true, false},
    ShaderInfo{"Custom/WavySprite", false, true, true, true},
};
constexpr ShaderInfo kFallback{"Hidden/Fallback", false, false, false, false};

std::optional<std::string> ReadFloats(const Json& j, float* out, int n) {
  if (!j.is_array() || j.size() != static_cast<std::size_t>(n))
    return fmt::format("expected an array of {} numbers", n);
  for (int i = 0; i < n; ++i) {
    if (!j[static_cast<std::size_t>(i)].is_number())
      return fmt::format("expected an array of {} numbers", n);
    out[i] = j[static_cast<std::size_t>(i)].get<float>();
  }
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

std::shared_ptr<Material> ParseMaterialJson(const Json& j, std::string& error) {
  if (!j.is_object()) {
    error = fmt::format("expected a material object, got {}", JsonTypeName(j));
    return nullptr;
  }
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
      e = ReadFloats(value, &m->color.r, 4);
    } else if (key == "mainTexture") {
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
          if (!fv.is_number()) {
            error = fmt::format("/floats/{}: expected a number", fk);
            return nullptr;
          }
          m->floats[fk] = fv.get<float>();
        }
      }
    } else {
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
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    error = where.empty() ? "not valid JSON" : fmt::format("{}: not valid JSON", where);
    return nullptr;
  }
  std::string e;
  auto m = ParseMaterialJson(j, e);
  if (!m) {
    error = where.empty() ? e : fmt::format("{}: {}", where, e);
    return nullptr;
  }
  return m;
}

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
