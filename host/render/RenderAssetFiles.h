#pragma once
// The renderer's files as assets of the shared cache (host/assets/Asset.h): meshes, materials,
// images and fonts. Scene data that names a mesh or material file is checked while the scene is
// read (a truncated glTF, an index out of range, a material with an unknown shader is a load
// error naming the scene file, the JSON path and the asset); images, fonts and paths set at run
// time come through RenderAssets when first drawn. Each file is read once per process and
// everything naming it shares it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/assets/Asset.h"
#include "host/render/Material.h"
#include "host/render/Mesh.h"

namespace eva {

class MeshFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "glTF mesh";
  static constexpr std::string_view kAssetFieldType = "mesh";
  // Buffer files the model names must lie inside `folder`, the scene folder.
  static std::shared_ptr<MeshFile> Load(const std::filesystem::path& file,
                                        const std::filesystem::path& folder, std::string& error);
  std::shared_ptr<const Mesh> mesh;
};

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

class ImageFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "image";
  static std::shared_ptr<ImageFile> Load(const std::filesystem::path& file, std::string& error);
  Image image;
};

// A font file's bytes, read through the bounded data-file reader; the GL backend parses them.
class FontFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "font";
  static std::shared_ptr<FontFile> Load(const std::filesystem::path& file, std::string& error);
  std::string bytes;
};

class MaterialFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "material";
  static constexpr std::string_view kAssetFieldType = "material";
  static std::shared_ptr<MaterialFile> Load(const std::filesystem::path& file, std::string& error);
  std::shared_ptr<const Material> material;
};

}  // namespace eva
