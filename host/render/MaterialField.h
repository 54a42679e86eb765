#pragma once
// Scene data for a renderer's materials: each entry is the path of a material file (relative to
// the scene folder) or a material written inline.
//
//   "materials": ["materials/floor.json", {"shader": "Unlit/Color", "color": [1, 0, 0, 1]}]
//
// Both are checked while the scene is read: an unknown shader is a load error at the JSON path
// (and, for a file, naming the file); files are shared assets (host/render/RenderAssetFiles.h).
// A path set at run time is read when the renderer first draws.

#include <memory>
#include <string>

#include "host/core/FieldCodec.h"
#include "host/render/Material.h"
#include "host/render/RenderAssetFiles.h"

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

// A MeshFilter's mesh: a primitive by name ("cube", ...) or a glTF file (a shared asset, read
// while the scene is read); empty: none. A name set at run time is looked up when first drawn.
struct MeshName {
  MeshName() = default;
  MeshName(std::string n) : name(std::move(n)) {}  // NOLINT: set from a name in code
  MeshName(const char* n) : name(n) {}             // NOLINT
  std::string name;
  std::shared_ptr<const Mesh> mesh;  // resolved while the scene was read, or nullptr
  friend bool operator==(const MeshName& a, const MeshName& b) { return a.name == b.name; }
};

template <>
struct FieldCodec<MeshName> {
  static std::string TypeName() { return "mesh"; }
  static Json Schema() {
    return {{"type", "string"},
            {"description",
             "a primitive (cube, plane, quad, sphere, capsule, cylinder) or a glTF file"}};
  }
  static std::shared_ptr<Asset> LoadFile(const std::filesystem::path& file, std::string& error) {
    return MeshFile::Load(file, error);
  }
  static std::optional<std::string> Decode(const Json& j, MeshName& out, RefResolver& r) {
    if (!j.is_string())
      return fmt::format("expected a primitive name or a glTF file, got {}", JsonTypeName(j));
    MeshName m(j.get<std::string>());
    if (m.name.empty() || IsPrimitiveMesh(m.name)) {
      m.mesh = PrimitiveMesh(m.name);
    } else {
      std::shared_ptr<const Asset> asset;
      if (auto e = r.ResolveAsset(m.name, typeid(MeshFile), MeshFile::kAssetTypeName, &LoadFile,
                                  asset)) {
        if (e->find("does not exist") != std::string::npos)
          *e += " (and is no primitive: cube, plane, quad, sphere, capsule, cylinder)";
        return e;
      }
      m.mesh = std::static_pointer_cast<const MeshFile>(asset)->mesh;
    }
    out = std::move(m);
    return std::nullopt;
  }
  static Json Encode(const MeshName& v) { return v.name; }
};

template <>
struct FieldCodec<MaterialSlot> {
  static std::string TypeName() { return "material"; }
  static Json Schema() {
    return {{"type", Json::array({"string", "object"})},
            {"description", "path of a material file, or a material inline"}};
  }
  static std::shared_ptr<Asset> LoadFile(const std::filesystem::path& file, std::string& error) {
    return MaterialFile::Load(file, error);
  }
  static std::optional<std::string> Decode(const Json& j, MaterialSlot& out, RefResolver& r) {
    if (j.is_string()) {
      std::shared_ptr<const Asset> asset;
      if (auto e = r.ResolveAsset(j.get_ref<const std::string&>(), typeid(MaterialFile),
                                  MaterialFile::kAssetTypeName, &LoadFile, asset))
        return e;
      out = MaterialSlot{j.get<std::string>(),
                         std::static_pointer_cast<const MaterialFile>(asset)->material, nullptr};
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
    if (!v.path.empty()) return v.path;
    if (v.inline_) return v.source;
    return nullptr;
  }
};

}  // namespace eva
