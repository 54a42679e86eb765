#pragma once
// Mesh and material files as assets of the shared cache (host/assets/Asset.h): scene data that
// names one is checked while the scene is read (a truncated glTF, an index out of range, a
// material with an unknown shader is a load error naming the scene file, the JSON path and the
// asset), each file is read once per process and every renderer naming it shares it.

#include <filesystem>
#include <memory>
#include <string>

#include "host/assets/Asset.h"
#include "host/render/Material.h"
#include "host/render/Mesh.h"

namespace eva {

class MeshFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "glTF mesh";
  static constexpr std::string_view kAssetFieldType = "mesh";
  static std::shared_ptr<MeshFile> Load(const std::filesystem::path& file, std::string& error);
  std::shared_ptr<const Mesh> mesh;
};

class MaterialFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "material";
  static constexpr std::string_view kAssetFieldType = "material";
  static std::shared_ptr<MaterialFile> Load(const std::filesystem::path& file, std::string& error);
  std::shared_ptr<const Material> material;
};

}  // namespace eva
