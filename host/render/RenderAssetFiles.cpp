#include "host/render/RenderAssetFiles.h"

#include <fmt/core.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "host/core/DataFile.h"

namespace eva {

namespace fs = std::filesystem;

std::shared_ptr<Image> LoadImageFile(const fs::path& file, std::string& error) {
  std::string why;
  const auto read = ReadDataFile(file, why);
  if (!read) {
    error = "cannot be opened";
    return nullptr;
  }
  const std::string& bytes = *read;
  int w = 0, h = 0, n = 0;
  stbi_set_flip_vertically_on_load(1);
  unsigned char* pixels =
      stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (pixels == nullptr) {
    const char* reason = stbi_failure_reason();
    error =
        fmt::format("is not a readable PNG or JPEG image ({})", reason ? reason : "unknown format");
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = w;
  image->height = h;
  image->rgba.assign(pixels,
                     pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return image;
}

bool WritePng(const fs::path& file, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(file.string().c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

std::shared_ptr<ImageFile> ImageFile::Load(const fs::path& file, std::string& error) {
  auto image = LoadImageFile(file, error);
  if (!image) return nullptr;
  auto out = std::make_shared<ImageFile>();
  out->image = std::move(*image);
  return out;
}

std::shared_ptr<FontFile> FontFile::Load(const fs::path& file, std::string& error) {
  std::string why;
  auto bytes = ReadDataFile(file, why);
  if (!bytes) {
    error = "cannot be opened";
    return nullptr;
  }
  auto out = std::make_shared<FontFile>();
  out->bytes = std::move(*bytes);
  return out;
}

std::shared_ptr<MeshFile> MeshFile::Load(const fs::path& file, const fs::path& folder,
                                         std::string& error) {
  auto mesh = LoadGltfMesh(file, folder, error);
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
    error = why;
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
