#include "host/assets/Asset.h"

#include <algorithm>
#include <system_error>

#include <fmt/core.h>

namespace eva {

namespace fs = std::filesystem;

AssetCache& AssetCache::Shared() {
  static AssetCache cache;
  return cache;
}

std::shared_ptr<const Asset> AssetCache::Load(const fs::path& root, std::string_view relative,
                                              std::type_index type, std::string_view typeName,
                                              AssetLoader loader, std::string& error) {
  if (relative.empty()) {
    error = fmt::format("expected the path of a {} file (use null for none)", typeName);
    return nullptr;
  }
  const fs::path rel{std::string(relative)};
  if (rel.is_absolute()) {
    error = fmt::format("{} \"{}\": a path is relative to the scene folder", typeName, relative);
    return nullptr;
  }
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (base.filename().empty()) base = base.parent_path();
  const fs::path file = fs::weakly_canonical(base / rel, ec);
  const auto [baseEnd, fileIt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  if (ec || baseEnd != base.end() || fileIt == file.end()) {
    error = fmt::format("{} \"{}\" lies outside the scene folder", typeName, relative);
    return nullptr;
  }
  const auto key = std::make_pair(type, file.string());
  if (auto it = m_assets.find(key); it != m_assets.end())
    if (auto alive = it->second.lock()) return alive;
  if (!fs::exists(file, ec)) {
    error = fmt::format("{} \"{}\" does not exist", typeName, relative);
    return nullptr;
  }
  if (fs::is_directory(file, ec)) {
    error = fmt::format("{} \"{}\" is a folder, not a file", typeName, relative);
    return nullptr;
  }
  // A pipe or a device would block or never end: only plain files are read.
  if (!fs::is_regular_file(file, ec)) {
    error = fmt::format("{} \"{}\" is not a plain file", typeName, relative);
    return nullptr;
  }
  std::string why;
  std::shared_ptr<Asset> asset = loader(file, why);
  ++m_loads;
  if (!asset) {
    error = fmt::format("{} \"{}\": {}", typeName, relative, why);
    return nullptr;
  }
  asset->m_path = std::string(relative);
  m_assets[key] = asset;
  return asset;
}

std::size_t AssetCache::Size() {
  std::erase_if(m_assets, [](const auto& e) { return e.second.expired(); });
  return m_assets.size();
}

}  // namespace eva
