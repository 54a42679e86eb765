/*
 * Converts asset fields between JSON and shared assets with one class for every asset type. What
 * is particular to a type comes in through the AssetKind and the two access functions, so the code
 * here handles only untyped pointers and base Asset pointers.
 */
#include "host/assets/AssetField.h"

#include "host/core/FieldCodecJson.h"

namespace eva {

namespace {

class AssetType final : public FieldType {
 public:
  AssetType(std::string_view fieldType, const AssetKind& kind, const ValueOps& ops,
            AssetRefAccess access)
      : FieldType(ops), m_fieldType(fieldType), m_kind(kind), m_access(access) {}
  std::string Name() const override { return m_fieldType; }
  Json Schema() const override {
    return {{"type", Json::array({"string", "null"})},
            {"description",
             fmt::format("path of a {} file, relative to the scene folder", m_kind.typeName)}};
  }
  // A null out means the value is only checked; the asset is still resolved, so a bad path is
  // reported either way.
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const override {
    if (j.is_null()) {
      if (out != nullptr) m_access.set(out, nullptr);
      return std::nullopt;
    }
    if (!j.is_string())
      return fmt::format("expected the path of a {} file, got {}", m_kind.typeName,
                         JsonTypeName(j));
    std::shared_ptr<const Asset> asset;
    // An error returns before the field is set, so a failed decode leaves its old value.
    if (auto e = r.ResolveAsset(j.get_ref<const std::string&>(), m_kind, asset)) return e;
    if (out != nullptr) m_access.set(out, std::move(asset));
    return std::nullopt;
  }
  Json Encode(const void* value) const override {
    const std::shared_ptr<const Asset> asset = m_access.get(value);
    // An empty reference becomes JSON null, which Decode reads back as empty.
    if (!asset) return nullptr;
    return asset->Path();
  }

 private:
  std::string m_fieldType;
  AssetKind m_kind;
  AssetRefAccess m_access;
};

}  // namespace

std::unique_ptr<FieldType> MakeAssetType(std::string_view fieldType, const AssetKind& kind,
                                         const ValueOps& ops, AssetRefAccess access) {
  return std::make_unique<AssetType>(fieldType, kind, ops, access);
}

}  // namespace eva
