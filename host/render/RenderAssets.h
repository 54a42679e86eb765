#pragma once
// What a scene's renderers look up while they draw: meshes (primitives by name, glTF files by
// path), materials (JSON files), images (PNG, JPEG) and fonts (TTF) named by a path relative to
// the scene folder. The files come from the shared asset cache (host/assets/Asset.h), which
// resolves the path, keeps it inside the folder and reads each file once per process, so a file
// named both by scene data and at run time is one asset. A file that cannot be had is reported
// once, as one error line naming it and what is wrong with it, and reads as missing from then on
// (the renderer draws what it can: the fallback material, no mesh, no text).

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "host/render/Material.h"
#include "host/render/Mesh.h"
#include "host/render/RenderAssetFiles.h"

namespace eva {

class EngineLog;

class RenderAssets {
 public:
  RenderAssets(std::filesystem::path root, EngineLog& log) : m_root(std::move(root)), m_log(log) {}

  void SetRoot(std::filesystem::path root);
  const std::filesystem::path& Root() const { return m_root; }

  // nullptr (with one error line the first time) when the asset cannot be had.
  std::shared_ptr<const Mesh> GetMesh(std::string_view name);
  std::shared_ptr<const Material> GetMaterial(std::string_view path);
  std::shared_ptr<const Image> GetImage(std::string_view path);
  std::shared_ptr<const FontFile> GetFont(std::string_view path);

  // The same without the log: the error text instead (for `eva check` and tests).
  std::shared_ptr<const Mesh> LoadMesh(std::string_view name, std::string& error);
  std::shared_ptr<const Material> LoadMaterial(std::string_view path, std::string& error);
  std::shared_ptr<const Image> LoadImage(std::string_view path, std::string& error);
  std::shared_ptr<const FontFile> LoadFont(std::string_view path, std::string& error);

 private:
  template <class T>
  std::shared_ptr<const T> Looked(std::string_view path,
                                  std::shared_ptr<const T> (RenderAssets::*load)(std::string_view,
                                                                                 std::string&));

  std::filesystem::path m_root;
  EngineLog& m_log;
  // What this scene folder's paths gave (nullptr: reported), held while the renderer lives.
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>, std::less<>>
      m_looked;
};

}  // namespace eva
