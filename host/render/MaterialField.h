#pragma once
// Scene data for a renderer's materials: each entry is the path of a material file (relative to
// the scene folder) or a material written inline.
//
//   "materials": ["materials/floor.json", {"shader": "Unlit/Color", "color": [1, 0, 0, 1]}]
//
// Inline materials are checked while the scene is read (an unknown shader is a load error at
// their JSON path); files are read when the renderer first draws.

#include <memory>
#include <string>

#include "host/core/FieldCodec.h"
#include "host/render/Material.h"

namespace eva {

struct MaterialSlot {
  std::string path;                         // a material file, or empty
  std::shared_ptr<const Material> inline_;  // an inline material, or nullptr
  Json source;                              // the inline JSON, for snapshots
  friend bool operator==(const MaterialSlot& a, const MaterialSlot& b) {
    return a.path == b.path && a.inline_ == b.inline_;
  }
};

// Reads a material from a JSON value; `error` is "<JSON path below the value>: <what>".
std::shared_ptr<Material> ParseMaterialJson(const Json& j, std::string& error);

template <>
struct FieldCodec<MaterialSlot> {
  static std::string TypeName() { return "material"; }
  static Json Schema() {
    return {{"type", Json::array({"string", "object"})},
            {"description", "path of a material file, or a material inline"}};
  }
  static std::optional<std::string> Decode(const Json& j, MaterialSlot& out, RefResolver&) {
    if (j.is_string()) {
      out = MaterialSlot{j.get<std::string>(), nullptr, nullptr};
      return std::nullopt;
    }
    if (!j.is_object())
      return fmt::format("expected a material file path or a material object, got {}",
                         JsonTypeName(j));
    std::string error;
    auto m = ParseMaterialJson(j, error);
    if (!m) return error;
    out = MaterialSlot{{}, std::move(m), j};
    return std::nullopt;
  }
  static Json Encode(const MaterialSlot& v) {
    if (v.inline_) return v.source;
    return v.path;
  }
};

}  // namespace eva
