/*
 * Translates the mesh, font and material entries of scene data between JSON and the values
 * renderers hold. A codec's Decode checks the JSON type, asks the RefResolver for a named file as
 * a shared asset, and assigns out last, so a failed decode leaves the old value in place. Encode
 * writes back the name, path or inline JSON and not the loaded asset, which the next Decode
 * resolves again. The FieldTypeOf overloads hand out one field type per value type.
 */
#include "host/render/MaterialField.h"

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "host/assets/Asset.h"
#include "host/core/FieldCodecJson.h"

namespace eva {

namespace {

struct MeshNameCodec {
  static std::string TypeName() { return "mesh"; }
  static Json Schema() {
    return {{"type", "string"},
            {"description",
             "a primitive (cube, plane, quad, sphere, capsule, cylinder) or a glTF file"}};
  }
  static std::optional<std::string> Decode(const Json& j, MeshName& out, RefResolver& r) {
    if (!j.is_string())
      return fmt::format("expected a primitive name or a glTF file, got {}", JsonTypeName(j));
    MeshName m(j.get<std::string>());
    // A primitive's name wins over a file called the same. An empty name also comes here and gets
    // a null mesh, because PrimitiveMesh knows no such name.
    if (m.name.empty() || IsPrimitiveMesh(m.name)) {
      m.mesh = PrimitiveMesh(m.name);
    } else {
      static const AssetKind kind{typeid(MeshFile), MeshFile::kAssetTypeName,
                                  AssetLoaderOf<MeshFile>()};
      std::shared_ptr<const Asset> asset;
      if (auto e = r.ResolveAsset(m.name, kind, asset)) {
        // The hint depends on the wording of the resolver's message: without the words "does not
        // exist" in it, a misspelled primitive such as "cub" would not get the list of names.
        if (e->find("does not exist") != std::string::npos)
          *e += " (and is no primitive: cube, plane, quad, sphere, capsule, cylinder)";
        return e;
      }
      // The mesh keeps its file alive in the cache, so that later lookups of it share it.
      auto file = std::static_pointer_cast<const MeshFile>(asset);
      // Points at the Mesh but shares ownership of the MeshFile, through shared_ptr's aliasing
      // constructor.
      m.mesh = std::shared_ptr<const Mesh>(file, file->mesh.get());
    }
    out = std::move(m);
    return std::nullopt;
  }
  static Json Encode(const MeshName& v) { return v.name; }
};

struct FontNameCodec {
  static std::string TypeName() { return "font"; }
  static Json Schema() {
    return {{"type", "string"}, {"description", "a TrueType font file; empty: the engine's font"}};
  }
  static std::optional<std::string> Decode(const Json& j, FontName& out, RefResolver& r) {
    if (!j.is_string()) return fmt::format("expected a font file, got {}", JsonTypeName(j));
    FontName f(j.get<std::string>());
    if (!f.name.empty()) {
      static const AssetKind kind{typeid(FontFile), FontFile::kAssetTypeName,
                                  AssetLoaderOf<FontFile>()};
      std::shared_ptr<const Asset> asset;
      if (auto e = r.ResolveAsset(f.name, kind, asset)) return e;
      f.file = std::static_pointer_cast<const FontFile>(asset);
    }
    out = std::move(f);
    return std::nullopt;
  }
  static Json Encode(const FontName& v) { return v.name; }
};

// A material's image is read and decoded with the scene, so that a bad one is a load error at
// the material's JSON path; the slot holds it, so drawing finds it in the cache.
std::optional<std::string> ResolveTexture(const Material& m, RefResolver& r,
                                          std::shared_ptr<const void>& out) {
  // Leaves out as the caller passed it, which is null in both calls below.
  if (m.mainTexture.empty()) return std::nullopt;
  static const AssetKind kind{typeid(ImageFile), ImageFile::kAssetTypeName,
                              AssetLoaderOf<ImageFile>()};
  std::shared_ptr<const Asset> asset;
  if (auto e = r.ResolveAsset(m.mainTexture, kind, asset)) return "/mainTexture: " + *e;
  out = std::move(asset);
  return std::nullopt;
}

struct MaterialSlotCodec {
  static std::string TypeName() { return "material"; }
  static Json Schema() {
    return {{"type", Json::array({"string", "object"})},
            {"description", "path of a material file, or a material inline"}};
  }
  static std::optional<std::string> Decode(const Json& j, MaterialSlot& out, RefResolver& r) {
    if (j.is_string()) {
      static const AssetKind kind{typeid(MaterialFile), MaterialFile::kAssetTypeName,
                                  AssetLoaderOf<MaterialFile>()};
      std::shared_ptr<const Asset> asset;
      if (auto e = r.ResolveAsset(j.get_ref<const std::string&>(), kind, asset)) return e;
      auto file = std::static_pointer_cast<const MaterialFile>(asset);
      // inline_ is filled for a file as well, owned through the MaterialFile; the non-empty path
      // and null source mark the slot as a file's.
      MaterialSlot slot{j.get<std::string>(),
                        std::shared_ptr<const Material>(file, file->material.get()), nullptr,
                        nullptr};
      // The bad path stands in the material file, not in the scene, so the message names that file
      // before "/mainTexture".
      if (auto e = ResolveTexture(*file->material, r, slot.texture))
        return fmt::format("material \"{}\": {}", slot.path, *e);
      out = std::move(slot);
      return std::nullopt;
    }
    if (!j.is_object())
      return fmt::format("expected a material file path or a material object, got {}",
                         JsonTypeName(j));
    std::string error;
    auto m = ParseMaterialJson(j, error);
    if (!m) return error;
    std::shared_ptr<const void> texture;
    if (auto e = ResolveTexture(*m, r, texture)) return e;
    // The JSON is kept as written for Encode: a color of [2, 0, 0, 1] is drawn as [1, 0, 0, 1] but
    // encoded as [2, 0, 0, 1].
    out = MaterialSlot{{}, std::move(m), std::make_shared<const Json>(j), std::move(texture)};
    return std::nullopt;
  }
  // The path is tested first because a file's slot has inline_ set too. A slot with inline_ but no
  // source becomes null, as does an empty one.
  static Json Encode(const MaterialSlot& v) {
    if (!v.path.empty()) return v.path;
    if (v.inline_ && v.source) return *v.source;
    return nullptr;
  }
};

}  // namespace

// The local static is built on the first call, and later calls return the same object; the two
// overloads below work alike.
const FieldType& FieldTypeOf(FieldTag<MeshName>) {
  static const CodecFieldType<MeshName, MeshNameCodec> type;
  return type;
}

const FieldType& FieldTypeOf(FieldTag<FontName>) {
  static const CodecFieldType<FontName, FontNameCodec> type;
  return type;
}

const FieldType& FieldTypeOf(FieldTag<MaterialSlot>) {
  static const CodecFieldType<MaterialSlot, MaterialSlotCodec> type;
  return type;
}

}  // namespace eva
