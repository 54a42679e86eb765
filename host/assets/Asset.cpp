/*
 * Turns a path written in scene data into a decoded asset that its users share. Load confines the
 * path to the scene folder, asks the cache, checks what kind of file it is, and only then runs the
 * type's loader, outside the lock. It looks in the cache again before storing, since another
 * thread may have been faster. The map holds weak pointers, so an asset nobody holds leaves an
 * expired entry behind until a later Load replaces it or Size sweeps it.
 */
#include "host/assets/Asset.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

#include <fmt/core.h>

#include "host/core/Excerpt.h"

namespace eva {

namespace fs = std::filesystem;

std::optional<fs::path> PathInsideFolder(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(path, ec);
  // Compares whole path components, not characters: for the folder /a/b the file /a/bc/x differs
  // at "bc" and is refused, although its text starts the same way.
  const auto [folderEnd, fileIt] =
      std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  // The file iterator at its end means the path is the folder itself, which is refused too.
  if (ec || folderEnd != folder.end() || fileIt == file.end()) return std::nullopt;
  return file;
}

AssetCache& AssetCache::Shared() {
  static AssetCache cache;
  return cache;
}

std::shared_ptr<const Asset> AssetCache::Load(const fs::path& root, std::string_view relative,
                                              std::type_index type, std::string_view typeName,
                                              AssetLoader loader, std::string& error,
                                              Failure* failure, std::string* detail) {
  Failure none = Failure::None;
  std::string ignored;
  Failure& why = failure != nullptr ? *failure : none;
  std::string& reason = detail != nullptr ? *detail : ignored;
  // Set before the checks so that the early returns below report it; later stages overwrite it as
  // the load gets further.
  why = Failure::Path;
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
  // A trailing separator leaves an empty last component, which would match no component of a file
  // below the folder.
  if (base.filename().empty()) base = base.parent_path();
  const std::optional<fs::path> inside = ec ? std::nullopt : PathInsideFolder(base, base / rel);
  if (!inside) {
    error = fmt::format("{} \"{}\" lies outside the scene folder", typeName, relative);
    return nullptr;
  }
  const fs::path& file = *inside;
  // The type is part of the key: one file loaded as two types gives two assets, so the typed Load
  // can cast the result statically.
  const auto key = std::make_pair(type, file.string());
  {
    std::lock_guard lock(m_mutex);
    if (auto it = m_assets.find(key); it != m_assets.end()) {
      if (auto alive = it->second.lock()) {
        why = Failure::None;
        return alive;
      }
    }
  }
  if (!fs::exists(file, ec)) {
    why = Failure::Missing;
    error = fmt::format("{} \"{}\" does not exist", typeName, relative);
    return nullptr;
  }
  why = Failure::Unreadable;
  if (fs::is_directory(file, ec)) {
    reason = "is a folder, not a file";
    error = fmt::format("{} \"{}\" {}", typeName, relative, reason);
    return nullptr;
  }
  // A pipe or a device would block or never end: only plain files are read.
  if (!fs::is_regular_file(file, ec)) {
    reason = "is not a plain file";
    error = fmt::format("{} \"{}\" {}", typeName, relative, reason);
    return nullptr;
  }
  // Libraries a loader calls may throw on input they did not foresee (a range check, an
  // allocation): that is this file's error like any other, and the load goes on.
  std::shared_ptr<Asset> asset;
  try {
    asset = loader(file, base, reason);
  } catch (const std::bad_alloc&) {
    reason = "cannot be read: there is not enough memory for what it describes";
  } catch (const std::exception& e) {
    reason = fmt::format("cannot be read: its reader failed ({})", Excerpt(e.what(), 240));
  }
  // Counts failed decodes as well, but no cache hits.
  ++m_loads;
  if (!asset) {
    error = fmt::format("{} \"{}\": {}", typeName, relative, reason);
    return nullptr;
  }
  why = Failure::None;
  // Written before the asset is shared. When two spellings lead to one file, Path() keeps the
  // spelling of the load that stored it.
  asset->m_path = std::string(relative);
  std::lock_guard lock(m_mutex);
  // Another thread may have decoded the same file meanwhile: the first one stays the shared one.
  if (auto it = m_assets.find(key); it != m_assets.end())
    if (auto alive = it->second.lock()) return alive;
  m_assets[key] = asset;
  return asset;
}

std::size_t AssetCache::Size() {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_assets, [](const auto& e) { return e.second.expired(); });
  return m_assets.size();
}

}  // namespace eva
