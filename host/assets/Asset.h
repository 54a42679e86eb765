#pragma once
// Files that scene data names by path: sound clips now, meshes, textures and materials later.
//
// An asset field holds a path relative to the scene folder (the folder of the scene list), and
// the path must stay inside that folder, like template files. The loader validates it while the
// scene is read: a missing file, an unreadable one or one of the wrong kind is an error naming
// the scene file, the JSON path and the asset path, and nothing of the scene is built.
//
// Each file is loaded once per path and shared (AssetCache): every field that names it, every
// copy made by instantiate and every scene that uses it holds the same decoded asset. The cache
// keeps an asset while anything holds it; a parsed scene holds the assets it validated, so
// building never reads a file again.
//
// A new asset type is a class derived from Asset with
//   static constexpr std::string_view kAssetTypeName;   // "sound clip", in errors and the schema
//   static std::shared_ptr<T> Load(const std::filesystem::path& file, std::string& error);
// and fields of type AssetRef<T> (host/assets/AssetField.h). A type whose files name other files
// (a model's buffers) takes the scene folder too, and keeps those files inside it:
//   static std::shared_ptr<T> Load(const std::filesystem::path& file,
//                                  const std::filesystem::path& folder, std::string& error);
// A loader that throws (a library's std::out_of_range, std::bad_alloc) fails like one that
// returns nullptr: the exception is caught where the cache calls it and becomes the error.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "host/core/AssetKind.h"

namespace eva {

class Asset {
 public:
  virtual ~Asset() = default;
  // The path as scene data writes it (relative to the scene folder), for logs and snapshots.
  const std::string& Path() const { return m_path; }

 private:
  friend class AssetCache;
  std::string m_path;
};

// A shared, read-only asset named by a field. Empty when the field is not set.
template <class T>
class AssetRef {
 public:
  AssetRef() = default;
  explicit AssetRef(std::shared_ptr<const T> asset) : m_asset(std::move(asset)) {}
  const T* Get() const { return m_asset.get(); }
  const T* operator->() const { return m_asset.get(); }
  const T& operator*() const { return *m_asset; }
  explicit operator bool() const { return m_asset != nullptr; }
  const std::shared_ptr<const T>& Shared() const { return m_asset; }
  friend bool operator==(const AssetRef& a, const AssetRef& b) { return a.m_asset == b.m_asset; }

 private:
  std::shared_ptr<const T> m_asset;
};

// The loader of T, whichever of the two forms of Load it has.
template <class T>
constexpr AssetLoader AssetLoaderOf() {
  return [](const std::filesystem::path& file, const std::filesystem::path& folder,
            std::string& error) -> std::shared_ptr<Asset> {
    if constexpr (requires { T::Load(file, folder, error); })
      return T::Load(file, folder, error);
    else
      return T::Load(file, error);
  };
}

// `path` in canonical form (".." and symbolic links followed) when that lies inside `folder`
// (canonical already), else nullopt. The one confinement rule of every file scene data names,
// directly or through another file.
std::optional<std::filesystem::path> PathInsideFolder(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path);

// Loaded assets by type and canonical file path. One per process (assets are read-only). Safe to
// use from several threads (the scene preloader decodes the next scenes' files on a worker,
// host/scene_io/ScenePreloader.h): the map is locked, a file is decoded outside the lock, and when
// two threads decode the same file at once the first to finish is the one shared. It is the one
// place where a path named by scene data (or set at run time) is resolved and confined to its
// folder, and the one cache of decoded files: the scene loader and the renderer's run-time lookups
// (host/render/RenderAssets.h) share what it holds.
class AssetCache {
 public:
  static AssetCache& Shared();

  // Why a load failed, for callers that word their own messages.
  enum class Failure {
    None,
    Path,        // empty, absolute or outside the folder (`error` says which)
    Missing,     // no such file
    Unreadable,  // a folder, not a plain file, or the loader refused it (`detail` says why)
  };

  // The asset at `relative` inside `root`, loaded on first use. On failure returns nullptr and
  // sets `error` to a sentence that names the path as written, `failure` (when given) to the
  // kind of failure and `detail` (when given) to the reason alone.
  std::shared_ptr<const Asset> Load(const std::filesystem::path& root, std::string_view relative,
                                    std::type_index type, std::string_view typeName,
                                    AssetLoader loader, std::string& error,
                                    Failure* failure = nullptr, std::string* detail = nullptr);
  template <class T>
  std::shared_ptr<const T> Load(const std::filesystem::path& root, std::string_view relative,
                                std::string_view typeName, std::string& error,
                                Failure* failure = nullptr, std::string* detail = nullptr) {
    return std::static_pointer_cast<const T>(
        Load(root, relative, typeid(T), typeName, AssetLoaderOf<T>(), error, failure, detail));
  }
  // Number of assets alive in the cache.
  std::size_t Size();
  // How many times a file was read and decoded (tests check the sharing).
  std::size_t LoadCount() const { return m_loads; }

 private:
  std::mutex m_mutex;  // guards m_assets
  std::map<std::pair<std::type_index, std::string>, std::weak_ptr<const Asset>> m_assets;
  std::atomic<std::size_t> m_loads = 0;
};

}  // namespace eva
