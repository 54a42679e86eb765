#pragma once
// The renderer's files as assets of the shared cache (host/assets/Asset.h): meshes, materials,
// images and fonts. Scene data that names a mesh or material file is checked while the scene is
// read (a truncated glTF, an index out of range, a material with an unknown shader is a load
// error naming the scene file, the JSON path and the asset), and so is a material's image; fonts
// and paths set at run time come through RenderAssets when first drawn. Each file is read once
// per process and everything naming it shares it. What each may hold: docs/scene-format.md,
// "Limits".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

// A block of pixel bytes from malloc: the decoder's own buffer is adopted as it is, so a decoded
// image is never copied.
class PixelBytes {
 public:
  PixelBytes() = default;
  explicit PixelBytes(std::size_t n);  // zeroed
  PixelBytes(const PixelBytes& o);
  PixelBytes(PixelBytes&& o) noexcept { Swap(o); }
  PixelBytes& operator=(PixelBytes o) noexcept {
    Swap(o);
    return *this;
  }
  ~PixelBytes();
  // Takes `p` (n bytes, released with `release`).
  static PixelBytes Adopt(std::uint8_t* p, std::size_t n, void (*release)(void*));

  void resize(std::size_t n);  // new bytes are zeroed
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::uint8_t* data() { return m_data; }
  const std::uint8_t* data() const { return m_data; }
  std::uint8_t& operator[](std::size_t i) { return m_data[i]; }
  std::uint8_t operator[](std::size_t i) const { return m_data[i]; }

 private:
  void Swap(PixelBytes& o) noexcept;
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  void (*m_release)(void*) = nullptr;
};

// RGBA8 pixels, rows bottom to top (as GL reads them).
struct Image {
  int width = 0;
  int height = 0;
  PixelBytes rgba;
};

// What an image file may hold (docs/scene-format.md, "Limits"): checked from the header, before
// anything is decoded.
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{4096} * 4096;

// Decodes a PNG or JPEG image (told by its signature; nothing else is decoded) held in memory,
// within the limits above. nullptr with `error` set to the reason on failure ("is not a PNG or
// JPEG image", "is 20000 x 20000 pixels; ...").
std::shared_ptr<Image> DecodeImage(std::string_view bytes, std::string& error);
// Reads a file through the bounded data-file reader and decodes it.
std::shared_ptr<Image> LoadImageFile(const std::filesystem::path& file, std::string& error);
// Writes RGBA8 pixels (rows bottom to top) as a PNG. False on failure.
bool WritePng(const std::filesystem::path& file, const Image& image);

class ImageFile final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "image";
  static std::shared_ptr<ImageFile> Load(const std::filesystem::path& file, std::string& error);
  Image image;
};

// A font file's bytes, read through the bounded data-file reader and checked by the font reader
// (host/render/FontAtlas.h) when loaded, so that only a readable font ever reaches a renderer.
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
