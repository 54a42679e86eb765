#include "host/render/RenderAssetFiles.h"

#include <fstream>
#include <sstream>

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
  std::ifstream in(file);
  if (!in) {
    error = "the file cannot be opened";
    return nullptr;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string why;
  auto m = ParseMaterial(buf.str(), "", why);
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
