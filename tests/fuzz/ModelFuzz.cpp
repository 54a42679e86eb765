// libFuzzer target: any bytes given to the model reader as a glTF file (JSON, or binary glTF when
// they begin with "glTF") give either an error or a mesh whose triangles name its own vertices,
// never a crash, a hang or a leak. The model lies in a folder of its own with one buffer file
// ("buffer.bin": twelve floats) that URIs may name; the folder above it holds a file
// ("outside.bin", twelve floats of 12345) that no model may read.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/render/Mesh.h"

namespace {

namespace fs = std::filesystem;
constexpr float kMark = 12345.0f;

struct Folders {
  fs::path root;
  fs::path scene;
  Folders() {
    root = fs::temp_directory_path() / ("eva-model-fuzz-" + std::to_string(::getpid()));
    scene = root / "scene";
    fs::create_directories(scene / "models");
    std::ofstream buffer(scene / "models" / "buffer.bin", std::ios::binary);
    const float floats[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    buffer.write(reinterpret_cast<const char*>(floats), sizeof floats);
    std::ofstream outside(root / "outside.bin", std::ios::binary);
    const float marks[12] = {kMark, kMark, kMark, kMark, kMark, kMark,
                             kMark, kMark, kMark, kMark, kMark, kMark};
    outside.write(reinterpret_cast<const char*>(marks), sizeof marks);
    root = fs::canonical(root);
    scene = fs::canonical(scene);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Folders folders;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto mesh = eva::ReadGltfMesh(bytes, folders.scene / "models", folders.scene, error);
  if (!mesh) {
    if (error.empty()) __builtin_trap();  // every failure says why
    return 0;
  }
  if (mesh->vertices.empty() || mesh->normals.size() != mesh->vertices.size() ||
      mesh->uv.size() != mesh->vertices.size())
    __builtin_trap();
  for (const auto& sub : mesh->subMeshes)
    for (std::uint32_t i : sub)
      if (i >= mesh->vertices.size()) __builtin_trap();
  for (const eva::Vec3& v : mesh->vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || v.x == kMark)
      __builtin_trap();  // not finite, or read from the file outside the scene folder
  return 0;
}
