/*
 * Finds meshes, materials, images and fonts by path under the root folder. The Load functions ask
 * the shared asset cache and report failure through `error`. The Get functions go through Looked,
 * which remembers the outcome by type and path and logs a failure once. SetRoot has to come before
 * lookups that depend on the folder.
 */
#include "host/render/RenderAssets.h"

#include <fmt/core.h>

#include "host/assets/Asset.h"
#include "host/core/Log.h"

namespace eva {

namespace {

using Failure = AssetCache::Failure;

// Each lookup returns a pointer that holds its file, so the cache shares the file for as long as
// anything draws with it.
// The asset of type T at `path`, with the error worded by what went wrong: `missing` for no such
// file, "<type> \"<path>\" <detail>" (or with a colon, `colon`) for a file that cannot be read.
template <class T>
std::shared_ptr<const T> Fetch(const std::filesystem::path& root, std::string_view path,
                               std::string_view typeName, std::string_view missing, bool colon,
                               std::string& error) {
  Failure failure = Failure::None;
  std::string detail;
  auto asset = AssetCache::Shared().Load<T>(root, path, typeName, error, &failure, &detail);
  // Only the two failures tested here are reworded; for others `error` keeps what the cache's Load
  // left in it.
  if (failure == Failure::Missing) error = std::string(missing);
  // With the detail "cannot be opened" and no colon this gives: font "a.ttf" cannot be opened.
  if (failure == Failure::Unreadable)
    error = fmt::format("{} \"{}\"{} {}", typeName, path, colon ? ":" : "", detail);
  return asset;
}

}  // namespace

void RenderAssets::SetRoot(std::filesystem::path root) {
  m_root = std::move(root);
  // Paths are relative to the root, so outcomes found under the old one, failures included, no
  // longer hold.
  m_looked.clear();
}

std::shared_ptr<const Mesh> RenderAssets::LoadMesh(std::string_view name, std::string& error) {
  if (auto p = PrimitiveMesh(name)) return p;
  const std::string missing = fmt::format(
      "mesh \"{}\": no such primitive (cube, plane, quad, sphere, capsule, cylinder) and no such "
      "file",
      name);
  auto file = Fetch<MeshFile>(m_root, name, "mesh", missing, true, error);
  return file ? std::shared_ptr<const Mesh>(file, file->mesh.get()) : nullptr;
}

std::shared_ptr<const Material> RenderAssets::LoadMaterial(std::string_view path,
                                                           std::string& error) {
  const std::string missing = fmt::format("material \"{}\": the file cannot be opened", path);
  auto file = Fetch<MaterialFile>(m_root, path, "material", missing, true, error);
  return file ? std::shared_ptr<const Material>(file, file->material.get()) : nullptr;
}

std::shared_ptr<const Image> RenderAssets::LoadImage(std::string_view path, std::string& error) {
  const std::string missing = fmt::format("image \"{}\" cannot be opened", path);
  auto file = Fetch<ImageFile>(m_root, path, "image", missing, false, error);
  // `image` is held by value, so the pointer goes into the file object itself and shares ownership
  // of it.
  return file ? std::shared_ptr<const Image>(file, &file->image) : nullptr;
}

std::shared_ptr<const FontFile> RenderAssets::LoadFont(std::string_view path, std::string& error) {
  const std::string missing = fmt::format("font \"{}\" cannot be opened", path);
  return Fetch<FontFile>(m_root, path, "font", missing, false, error);
}

template <class T>
std::shared_ptr<const T> RenderAssets::Looked(
    std::string_view path,
    std::shared_ptr<const T> (RenderAssets::*load)(std::string_view, std::string&)) {
  // The type is part of the key, since one path may be asked for as two kinds of asset, and the
  // cast below relies on it.
  auto key = std::make_pair(std::type_index(typeid(T)), std::string(path));
  if (auto it = m_looked.find(key); it != m_looked.end())
    return std::static_pointer_cast<const T>(it->second);
  std::string error;
  std::shared_ptr<const T> v = (this->*load)(path, error);
  if (!v) m_log.Error("{}", error);
  // A null result is stored too, so a missing file is neither looked for nor logged again until
  // SetRoot clears the map. A good result is kept alive here for as long.
  m_looked.emplace(std::move(key), v);
  return v;
}

std::shared_ptr<const Mesh> RenderAssets::GetMesh(std::string_view name) {
  // Primitives have their own cache and do not depend on the root, so they stay out of the map.
  if (auto p = PrimitiveMesh(name)) return p;
  return Looked<Mesh>(name, &RenderAssets::LoadMesh);
}

std::shared_ptr<const Material> RenderAssets::GetMaterial(std::string_view path) {
  return Looked<Material>(path, &RenderAssets::LoadMaterial);
}

std::shared_ptr<const Image> RenderAssets::GetImage(std::string_view path) {
  return Looked<Image>(path, &RenderAssets::LoadImage);
}

std::shared_ptr<const FontFile> RenderAssets::GetFont(std::string_view path) {
  return Looked<FontFile>(path, &RenderAssets::LoadFont);
}

}  // namespace eva
