#pragma once
// What the scene loader needs to know of an asset type to load a file of it (the asset types and
// their cache are in host/assets/Asset.h). Here because field codecs name it in their errors.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace eva {

class Asset;

// `file` is the canonical path of the file; `folder` the canonical scene folder it lies in.
using AssetLoader = std::shared_ptr<Asset> (*)(const std::filesystem::path& file,
                                               const std::filesystem::path& folder,
                                               std::string& error);

struct AssetKind {
  std::type_index type;
  std::string_view typeName;  // "sound clip"
  AssetLoader loader;
};

}  // namespace eva
