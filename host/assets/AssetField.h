#pragma once
// Scene data for asset fields: a path relative to the scene folder, or null for none.
//
//   "clip": "sounds/door.ogg"
//
// Snapshots write the path back as scene data wrote it; instantiate shares the asset.

#include <fmt/core.h>

#include "host/assets/Asset.h"
#include "host/core/FieldCodec.h"

namespace eva {

template <class T>
struct FieldCodec<AssetRef<T>> {
  static std::string TypeName() { return std::string(T::kAssetFieldType); }
  static Json Schema() {
    return {{"type", Json::array({"string", "null"})},
            {"description",
             fmt::format("path of a {} file, relative to the scene folder", T::kAssetTypeName)}};
  }
  static std::shared_ptr<Asset> Load(const std::filesystem::path& file, std::string& error) {
    return T::Load(file, error);
  }
  static std::optional<std::string> Decode(const Json& j, AssetRef<T>& out, RefResolver& r) {
    if (j.is_null()) {
      out = {};
      return std::nullopt;
    }
    if (!j.is_string())
      return fmt::format("expected the path of a {} file, got {}", T::kAssetTypeName,
                         JsonTypeName(j));
    std::shared_ptr<const Asset> asset;
    if (auto e = r.ResolveAsset(j.get_ref<const std::string&>(), typeid(T), T::kAssetTypeName,
                                &Load, asset))
      return e;
    out = AssetRef<T>(std::static_pointer_cast<const T>(asset));
    return std::nullopt;
  }
  static Json Encode(const AssetRef<T>& v) {
    if (!v) return nullptr;
    return v->Path();
  }
};

}  // namespace eva
