#include "host/render/RenderAssetFiles.h"

#include "host/scene_io/DataFile.h"

namespace eva {

std::shared_ptr<MeshFile> MeshFile::Load(const std::filesystem::path& file, std::string& error) {
  auto mesh = LoadGltfMesh(file.string(), error);
  if (!mesh) return nullptr;
  mesh->name = file.filename().string();
  auto out = std::make_shared<MeshFile>();
  out->mesh = std::move(mesh);
  return out;
}

std::shared_ptr<MaterialFile> MaterialFile::Load(const std::filesystem::path& file,
                                                 std::string& error) {
  std::string why;
  const auto text = ReadDataFile(file, why);
  if (!text) {
    error = "the file cannot be opened";
    return nullptr;
  }
  auto m = ParseMaterial(*text, "", why);
  if (!m) {
    error = why;
    return nullptr;
  }
  if (m->name.empty()) m->name = file.filename().string();
  auto out = std::make_shared<MaterialFile>();
  out->material = std::move(m);
  return out;
}

}  // namespace eva
