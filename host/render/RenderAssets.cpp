#include "host/render/RenderAssets.h"

#include <fmt/core.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "host/core/Log.h"
#include "host/scene_io/DataFile.h"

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
    const char* why = stbi_failure_reason();
    error = fmt::format("is not a readable PNG or JPEG image ({})", why ? why : "unknown format");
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

bool RenderAssets::Resolve(std::string_view path, fs::path& out, std::string& error) const {
  const fs::path rel(path);
  if (rel.is_absolute()) {
    out = rel;
    return true;
  }
  const fs::path full = (m_root / rel).lexically_normal();
  const fs::path root = m_root.lexically_normal();
  const auto [r, f] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
  if (r != root.end() && !r->empty()) {
    error = "lies outside the scene folder";
    return false;
  }
  out = full;
  return true;
}

template <class T, class F>
std::shared_ptr<const T> RenderAssets::Cached(
    std::map<std::string, std::shared_ptr<const T>, std::less<>>& m, std::string_view key,
    F&& load) {
  auto it = m.find(key);
  if (it != m.end()) return it->second;
  std::string error;
  std::shared_ptr<const T> v = load(error);
  if (!v) m_log.Error("{}", error);
  m.emplace(std::string(key), v);
  return v;
}

std::shared_ptr<const Mesh> RenderAssets::LoadMesh(std::string_view name, std::string& error) {
  if (auto p = PrimitiveMesh(name)) return p;
  fs::path file;
  if (!Resolve(name, file, error)) {
    error = fmt::format("mesh \"{}\" {}", name, error);
    return nullptr;
  }
  if (!fs::exists(file)) {
    error = fmt::format(
        "mesh \"{}\": no such primitive (cube, plane, quad, sphere, capsule, "
        "cylinder) and no such file",
        name);
    return nullptr;
  }
  std::string why;
  auto mesh = LoadGltfMesh(file.string(), why);
  if (!mesh) {
    error = fmt::format("mesh \"{}\": {}", name, why);
    return nullptr;
  }
  mesh->name = std::string(name);
  return mesh;
}

std::shared_ptr<const Material> RenderAssets::LoadMaterial(std::string_view path,
                                                           std::string& error) {
  fs::path file;
  if (!Resolve(path, file, error)) {
    error = fmt::format("material \"{}\" {}", path, error);
    return nullptr;
  }
  std::string why;
  const auto text = ReadDataFile(file, why);
  if (!text) {
    error = fmt::format("material \"{}\": the file cannot be opened", path);
    return nullptr;
  }
  auto m = ParseMaterial(*text, fmt::format("material \"{}\"", path), error);
  if (m && m->name.empty()) m->name = std::string(path);
  return m;
}

std::shared_ptr<const Image> RenderAssets::LoadImage(std::string_view path, std::string& error) {
  fs::path file;
  if (!Resolve(path, file, error)) {
    error = fmt::format("image \"{}\" {}", path, error);
    return nullptr;
  }
  std::string why;
  auto image = LoadImageFile(file, why);
  if (!image) error = fmt::format("image \"{}\" {}", path, why);
  return image;
}

std::shared_ptr<const Mesh> RenderAssets::GetMesh(std::string_view name) {
  if (auto p = PrimitiveMesh(name)) return p;
  return Cached(m_meshes, name, [&](std::string& e) { return LoadMesh(name, e); });
}

std::shared_ptr<const Material> RenderAssets::GetMaterial(std::string_view path) {
  return Cached(m_materials, path, [&](std::string& e) { return LoadMaterial(path, e); });
}

std::shared_ptr<const Image> RenderAssets::GetImage(std::string_view path) {
  return Cached(m_images, path, [&](std::string& e) { return LoadImage(path, e); });
}

}  // namespace eva
