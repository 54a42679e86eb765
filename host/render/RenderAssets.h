#pragma once
// The files a scene's renderers name: meshes (primitives by name, glTF files by path),
// materials (JSON files) and images (PNG, JPEG), each read once per path and shared. Paths are
// relative to the scene folder and must stay inside it. A file that cannot be read is reported
// once, as one error line naming the file and what is wrong with it, and reads as missing from
// then on (the renderer draws what it can: the fallback material, no mesh).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/Material.h"
#include "host/render/Mesh.h"

namespace eva {

class EngineLog;

// RGBA8 pixels, rows bottom to top (as GL reads them).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes a PNG or JPEG file. nullptr with `error` set on failure.
std::shared_ptr<Image> LoadImageFile(const std::filesystem::path& file, std::string& error);
// Writes RGBA8 pixels (rows bottom to top) as a PNG. False on failure.
bool WritePng(const std::filesystem::path& file, const Image& image);

class RenderAssets {
 public:
  RenderAssets(std::filesystem::path root, EngineLog& log) : m_root(std::move(root)), m_log(log) {}

  void SetRoot(std::filesystem::path root) { m_root = std::move(root); }
  const std::filesystem::path& Root() const { return m_root; }

  // nullptr (with one error line the first time) when the asset cannot be had.
  std::shared_ptr<const Mesh> GetMesh(std::string_view name);
  std::shared_ptr<const Material> GetMaterial(std::string_view path);
  std::shared_ptr<const Image> GetImage(std::string_view path);

  // The same without the log: the error text instead (for `eva check` and tests).
  std::shared_ptr<const Mesh> LoadMesh(std::string_view name, std::string& error);
  std::shared_ptr<const Material> LoadMaterial(std::string_view path, std::string& error);
  std::shared_ptr<const Image> LoadImage(std::string_view path, std::string& error);

 private:
  bool Resolve(std::string_view path, std::filesystem::path& out, std::string& error) const;
  template <class T, class F>
  std::shared_ptr<const T> Cached(std::map<std::string, std::shared_ptr<const T>, std::less<>>& m,
                                  std::string_view key, F&& load);

  std::filesystem::path m_root;
  EngineLog& m_log;
  std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> m_meshes;
  std::map<std::string, std::shared_ptr<const Material>, std::less<>> m_materials;
  std::map<std::string, std::shared_ptr<const Image>, std::less<>> m_images;
};

}  // namespace eva
