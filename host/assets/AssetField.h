#pragma once
// Scene data for asset fields: a path relative to the scene folder, or null for none.
//
//   "clip": "sounds/door.ogg"
//
// Snapshots write the path back as scene data wrote it; instantiate shares the asset. The field
// type of AssetRef<T> is built once per T from what T says of itself; its decoding is out of line
// (AssetField.cpp), like every field type's (host/core/FieldCodec.h).

#include <memory>
#include <string_view>
#include <typeindex>

#include "host/assets/Asset.h"
#include "host/core/FieldCodec.h"

namespace eva {

struct AssetRefAccess {
  std::shared_ptr<const Asset> (*get)(const void* ref);
  void (*set)(void* ref, std::shared_ptr<const Asset> asset);
};
// `fieldType` is the type's name in `eva kinds` and errors (T::kAssetFieldType).
std::unique_ptr<FieldType> MakeAssetType(std::string_view fieldType, const AssetKind& kind,
                                         const ValueOps& ops, AssetRefAccess access);

template <class T>
const FieldType& FieldTypeOf(FieldTag<AssetRef<T>>) {
  static const std::unique_ptr<FieldType> type = [] {
    using R = AssetRef<T>;
    const AssetRefAccess access{[](const void* r) -> std::shared_ptr<const Asset> {
                                  return static_cast<const R*>(r)->Shared();
                                },
                                [](void* r, std::shared_ptr<const Asset> a) {
                                  *static_cast<R*>(r) =
                                      R(std::static_pointer_cast<const T>(std::move(a)));
                                }};
    const AssetKind kind{typeid(T), T::kAssetTypeName, AssetLoaderOf<T>()};
    return MakeAssetType(T::kAssetFieldType, kind, ValueOpsOf<R>(), access);
  }();
  return *type;
}

}  // namespace eva
