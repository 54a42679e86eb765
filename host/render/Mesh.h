#pragma once
// Meshes: vertices with normals and texture coordinates, split into sub-meshes of triangle index
// lists (one material each). A mesh asset is shared by every filter that names it; a filter that
// writes to its mesh gets a private copy first (MeshFilter::EditMesh).
//
// The primitives, sized as the physics service's MeshCollider primitives: "cube" (1 m box),
// "plane" (10 x 10 m in XZ, facing up), "quad" (1 x 1 m in XY, facing -z), "sphere" (0.5 m
// radius), "capsule" (0.5 m radius, 2 m high), "cylinder" (0.5 m radius, 2 m high). Other names
// are glTF 2.0 files (.gltf or .glb), loaded through RenderAssets.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Math.h"

namespace eva {

// An axis-aligned box. Empty (min > max) until a point is added.
struct Bounds {
  Vec3 min{1e30f};
  Vec3 max{-1e30f};
  bool Empty() const { return min.x > max.x; }
  Vec3 Center() const { return (min + max) * 0.5f; }
  Vec3 Extents() const { return (max - min) * 0.5f; }
  void Add(const Vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  bool Contains(const Vec3& p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y &&
           p.z <= max.z;
  }
  // The box around this one after a transform.
  Bounds Transformed(const Mat4& m) const;
};

class Mesh {
 public:
  Mesh() = default;
  // A copy is a different mesh: it gets its own id.
  Mesh(const Mesh& o)
      : name(o.name),
        vertices(o.vertices),
        normals(o.normals),
        uv(o.uv),
        subMeshes(o.subMeshes),
        m_bounds(o.m_bounds),
        m_version(o.m_version) {}
  Mesh& operator=(const Mesh&) = delete;

  // Unique for the life of the process: backends key their GPU copies by it.
  std::uint64_t Id() const { return m_id; }

  std::string name;
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;  // one per vertex (or empty: flat, computed by the renderer)
  std::vector<Vec2> uv;       // one per vertex (or empty: zeros)
  std::vector<std::vector<std::uint32_t>> subMeshes;

  const Bounds& GetBounds() const { return m_bounds; }
  void RecalculateBounds();
  // Smooth normals from the triangles (area-weighted).
  void RecalculateNormals();
  // Incremented by every write through the setters below; backends re-upload when it moves.
  std::uint64_t Version() const { return m_version; }
  void MarkChanged() { ++m_version; }

  // The triangle index list of a sub-mesh; throws EngineError for a sub-mesh out of range.
  const std::vector<std::uint32_t>& GetTriangles(int subMesh) const;
  // Replaces a sub-mesh's index list (growing the sub-mesh count to reach it). A list whose
  // length is not a multiple of 3 or that names a vertex out of range is refused with
  // EngineError and the mesh is left as it was.
  void SetTriangles(int subMesh, std::vector<std::uint32_t> indices);
  void SetNormals(std::vector<Vec3> normals);
  void SetVertices(std::vector<Vec3> vertices);

  // Why the mesh cannot be drawn (an index out of range, mismatched attribute counts), or
  // nullopt when it can.
  std::optional<std::string> Validate() const;

 private:
  static std::uint64_t NextId();
  Bounds m_bounds;
  std::uint64_t m_version = 1;
  std::uint64_t m_id = NextId();
};

// A primitive by name, or nullptr for a name that is not one. Shared and immutable.
std::shared_ptr<const Mesh> PrimitiveMesh(std::string_view name);
bool IsPrimitiveMesh(std::string_view name);

// A glTF 2.0 model: every triangle primitive of every mesh, one sub-mesh each, in the file's node
// transforms. `bytes` is JSON text, or binary glTF when it begins with the signature "glTF".
// Buffer files it names are found relative to `dir` and read only when they lie inside `folder`
// (the scene folder), under the limits of docs/scene-format.md ("Limits"); images are not read
// (textures are the materials' business). nullptr with `error` set ("/accessors/3: ...") when
// the model cannot be read or holds no triangles.
std::shared_ptr<Mesh> ReadGltfMesh(std::string_view bytes, const std::filesystem::path& dir,
                                   const std::filesystem::path& folder, std::string& error);
// The same for a file (.gltf with its buffers, or .glb), read through the bounded data-file
// reader.
std::shared_ptr<Mesh> LoadGltfMesh(const std::filesystem::path& file,
                                   const std::filesystem::path& folder, std::string& error);

}  // namespace eva
