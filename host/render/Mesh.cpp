/*
 * Computes what a mesh derives from its vertices and triangles, checks writes to it, and builds
 * the primitives. Vertices come first: SetTriangles and SetNormals check against them, and
 * SetVertices refreshes the bounds. The setters raise the version through MarkChanged, while code
 * that fills the public arrays directly has to call RecalculateBounds itself, as MakePrimitive
 * does. Primitives are put together by Builder, Lathe and Cap on first request and then shared
 * from a cache behind a mutex.
 */
#include "host/render/Mesh.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/core.h>
#include <glm/gtc/constants.hpp>

#include "host/core/Errors.h"

namespace eva {

// Boxes the eight transformed corners, so the result can be larger than the turned shape: a 1 m
// cube turned 45 degrees about y grows to about 1.41 m in x and z.
Bounds Bounds::Transformed(const Mat4& m) const {
  Bounds out;
  // The corners of an empty box, at plus and minus 1e30, would otherwise add up to a huge box that
  // is no longer empty.
  if (Empty()) return out;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the side on each axis: i = 5 takes max.x, min.y and max.z.
    const Vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    out.Add(Vec3(m * Vec4(corner, 1.0f)));
  }
  return out;
}

// Ids start at 1. The copy constructor does not list m_id, so a copy takes a new one through the
// member's initializer.
std::uint64_t Mesh::NextId() {
  static std::atomic<std::uint64_t> next = 0;  // models may be decoded on the preloader's worker
  return ++next;
}

void Mesh::RecalculateBounds() {
  m_bounds = Bounds{};
  for (const Vec3& v : vertices) m_bounds.Add(v);
  MarkChanged();
}

void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), Vec3(0.0f));
  for (const auto& list : subMeshes)
    for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
      const std::uint32_t a = list[i], b = list[i + 1], c = list[i + 2];
      if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
      // The cross product is twice the triangle's area long, so summing it unnormalized gives the
      // area weighting. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
      const Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
      normals[a] += n;
      normals[b] += n;
      normals[c] += n;
    }
  // Vertices that no triangle uses, or whose sums cancel, have length 0 and cannot be normalized;
  // they get kUp.
  for (Vec3& n : normals) n = glm::length(n) > 0.0f ? glm::normalize(n) : kUp;
  MarkChanged();
}

// The reference points into the mesh; a later SetTriangles may change its contents or, by growing
// subMeshes, invalidate it.
const std::vector<std::uint32_t>& Mesh::GetTriangles(int subMesh) const {
  if (subMesh < 0 || static_cast<std::size_t>(subMesh) >= subMeshes.size())
    ThrowEngineError(fmt::format("mesh \"{}\" has {} sub-meshes; sub-mesh {} does not exist", name,
                                 subMeshes.size(), subMesh));
  return subMeshes[static_cast<std::size_t>(subMesh)];
}

void Mesh::SetTriangles(int subMesh, std::vector<std::uint32_t> indices) {
  if (subMesh < 0 || subMesh > 255)
    ThrowEngineError(
        fmt::format("mesh \"{}\": sub-mesh {} is out of range (0 to 255)", name, subMesh));
  if (indices.size() % 3 != 0)
    ThrowEngineError(
        fmt::format("mesh \"{}\": a triangle list of {} indices is not whole "
                    "triangles",
                    name, indices.size()));
  for (std::size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= vertices.size())
      ThrowEngineError(
          fmt::format("mesh \"{}\": index {} at position {} is out of range (the "
                      "mesh has {} vertices)",
                      name, indices[i], i, vertices.size()));
  // Writing sub-mesh 3 of a mesh that has one gives four, with 1 and 2 left empty.
  if (static_cast<std::size_t>(subMesh) >= subMeshes.size())
    subMeshes.resize(static_cast<std::size_t>(subMesh) + 1);
  subMeshes[static_cast<std::size_t>(subMesh)] = std::move(indices);
  MarkChanged();
}

void Mesh::SetNormals(std::vector<Vec3> n) {
  if (n.size() != vertices.size())
    ThrowEngineError(
        fmt::format("mesh \"{}\": {} normals for {} vertices", name, n.size(), vertices.size()));
  normals = std::move(n);
  MarkChanged();
}

void Mesh::SetVertices(std::vector<Vec3> v) {
  vertices = std::move(v);
  // Normals of a different count are dropped, whereas texture coordinates are cut or padded with
  // zeros. The index lists are not touched or checked here.
  if (normals.size() != vertices.size()) normals.clear();
  if (uv.size() != vertices.size()) uv.resize(vertices.size(), Vec2(0.0f));
  RecalculateBounds();
}

// Returns the first problem found. The arrays are public, so the setters' checks alone do not
// ensure these rules. A mesh with no vertices and no sub-meshes passes.
std::optional<std::string> Mesh::Validate() const {
  if (!normals.empty() && normals.size() != vertices.size())
    return fmt::format("{} normals for {} vertices", normals.size(), vertices.size());
  if (!uv.empty() && uv.size() != vertices.size())
    return fmt::format("{} texture coordinates for {} vertices", uv.size(), vertices.size());
  for (std::size_t s = 0; s < subMeshes.size(); ++s) {
    if (subMeshes[s].size() % 3 != 0)
      return fmt::format("sub-mesh {}: {} indices are not whole triangles", s, subMeshes[s].size());
    for (std::size_t i = 0; i < subMeshes[s].size(); ++i)
      if (subMeshes[s][i] >= vertices.size())
        return fmt::format("sub-mesh {}: index {} at position {} is out of range ({} vertices)", s,
                           subMeshes[s][i], i, vertices.size());
  }
  return std::nullopt;
}

// --- primitives ---------------------------------------------------------------------------------

namespace {

// idx refers to a list inside m.subMeshes, so subMeshes must not be resized while a Builder is in
// use.
struct Builder {
  Mesh& m;
  std::vector<std::uint32_t>& idx;
  std::uint32_t Vertex(const Vec3& p, const Vec3& n, const Vec2& t) {
    m.vertices.push_back(p);
    m.normals.push_back(n);
    m.uv.push_back(t);
    return static_cast<std::uint32_t>(m.vertices.size() - 1);
  }
  // A quad a, b, c, d counter-clockwise seen from the side `n` points to.
  void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& n) {
    const std::uint32_t i0 = Vertex(a, n, {0, 0}), i1 = Vertex(b, n, {1, 0}),
                        i2 = Vertex(c, n, {1, 1}), i3 = Vertex(d, n, {0, 1});
    idx.insert(idx.end(), {i0, i1, i2, i0, i2, i3});
  }
};

// A surface of revolution about y through (radius, y) profile points, bottom to top, with
// smooth normals given per profile point.
void Lathe(Builder& b, const std::vector<Vec2>& profile, const std::vector<Vec2>& profileNormals,
           int segments) {
  const auto base = static_cast<std::uint32_t>(b.m.vertices.size());
  const auto seg = static_cast<std::uint32_t>(segments);
  // The last column repeats the first position with u = 1 instead of 0, so the texture does not
  // run backwards across the seam. The division for v means a profile needs at least two points.
  for (std::size_t r = 0; r < profile.size(); ++r)
    for (int s = 0; s <= segments; ++s) {
      const float u = static_cast<float>(s) / static_cast<float>(segments);
      const float a = glm::two_pi<float>() * u;
      const float ca = std::cos(a), sa = std::sin(a);
      const Vec2 p = profile[r], n = profileNormals[r];
      b.Vertex({p.x * ca, p.y, p.x * sa}, glm::normalize(Vec3(n.x * ca, n.y, n.x * sa)),
               {u, static_cast<float>(r) / static_cast<float>(profile.size() - 1)});
    }
  for (std::uint32_t r = 0; r + 1 < profile.size(); ++r)
    for (std::uint32_t s = 0; s < seg; ++s) {
      // c lies directly above a. With base 0, 24 segments, r = 1 and s = 2, a is 27 and c is 52,
      // giving triangles 27, 52, 28 and 28, 52, 53, wound to face outward.
      const std::uint32_t a = base + r * (seg + 1) + s, c = a + seg + 1;
      b.idx.insert(b.idx.end(), {a, c, a + 1, a + 1, c, c + 1});
    }
}

// Adds its own vertices rather than reusing the side's, whose normals point outward, so the rim
// stays a sharp edge.
void Cap(Builder& b, float y, float radius, bool up, int segments) {
  const Vec3 n = up ? kUp : -kUp;
  const std::uint32_t centre = b.Vertex({0, y, 0}, n, {0.5f, 0.5f});
  const auto first = static_cast<std::uint32_t>(b.m.vertices.size());
  for (int s = 0; s <= segments; ++s) {
    const float a = glm::two_pi<float>() * static_cast<float>(s) / static_cast<float>(segments);
    b.Vertex({radius * std::cos(a), y, radius * std::sin(a)}, n,
             {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
  }
  for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
    // Angles run from x towards z, which is clockwise seen from above, so the upward face takes
    // the rim in reverse.
    if (up)
      b.idx.insert(b.idx.end(), {centre, first + s + 1, first + s});
    else
      b.idx.insert(b.idx.end(), {centre, first + s, first + s + 1});
  }
}

std::shared_ptr<Mesh> MakePrimitive(std::string_view name) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = std::string(name);
  mesh->subMeshes.resize(1);
  Builder b{*mesh, mesh->subMeshes[0]};
  constexpr int kSegments = 24;
  if (name == "cube") {
    // Faces share no vertices: 6 quads give 24 vertices and 36 indices, so each face keeps its
    // flat normal.
    const float h = 0.5f;
    b.Quad({-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});
    b.Quad({h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {0, 0, -1});
    b.Quad({h, -h, h}, {h, -h, -h}, {h, h, -h}, {h, h, h}, {1, 0, 0});
    b.Quad({-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-1, 0, 0});
    b.Quad({-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}, {0, 1, 0});
    b.Quad({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});
  } else if (name == "plane") {
    b.Quad({-5, 0, 5}, {5, 0, 5}, {5, 0, -5}, {-5, 0, -5}, kUp);
  } else if (name == "quad") {
    // These corners run counter-clockwise seen from +z, against the normal; the swap below turns
    // Quad's 0, 1, 2, 0, 2, 3 into 1, 0, 2, 2, 0, 3.
    b.Quad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, -1});
    // Seen from -z: swap the winding so the front face looks that way.
    for (std::size_t i = 0; i < b.idx.size(); i += 3) std::swap(b.idx[i], b.idx[i + 1]);
  } else if (name == "sphere") {
    std::vector<Vec2> p, n;
    for (int i = 0; i <= 16; ++i) {
      const float a = -glm::half_pi<float>() + glm::pi<float>() * static_cast<float>(i) / 16.0f;
      n.emplace_back(std::cos(a), std::sin(a));
      p.push_back(n.back() * 0.5f);
    }
    Lathe(b, p, n, kSegments);
  } else if (name == "capsule") {
    std::vector<Vec2> p, n;
    for (int i = 0; i <= 8; ++i) {
      const float a = -glm::half_pi<float>() + glm::half_pi<float>() * static_cast<float>(i) / 8.0f;
      n.emplace_back(std::cos(a), std::sin(a));
      p.emplace_back(0.5f * std::cos(a), -0.5f + 0.5f * std::sin(a));
    }
    // Both quarter circles include their widest ring, at (0.5, -0.5) and (0.5, 0.5); Lathe joins
    // the two into the 1 m straight side.
    for (int i = 0; i <= 8; ++i) {
      const float a = glm::half_pi<float>() * static_cast<float>(i) / 8.0f;
      n.emplace_back(std::cos(a), std::sin(a));
      p.emplace_back(0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
    }
    Lathe(b, p, n, kSegments);
  } else if (name == "cylinder") {
    Lathe(b, {{0.5f, -1.0f}, {0.5f, 1.0f}}, {{1, 0}, {1, 0}}, kSegments);
    Cap(b, 1.0f, 0.5f, true, kSegments);
    Cap(b, -1.0f, 0.5f, false, kSegments);
  } else {
    return nullptr;
  }
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace

// Must list the same names as MakePrimitive's branches: a name accepted here without a branch
// would be cached as nullptr.
bool IsPrimitiveMesh(std::string_view name) {
  return name == "cube" || name == "plane" || name == "quad" || name == "sphere" ||
         name == "capsule" || name == "cylinder";
}

std::shared_ptr<const Mesh> PrimitiveMesh(std::string_view name) {
  static std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> cache;
  static std::mutex mutex;  // scenes may be read on the preloader's worker
  if (!IsPrimitiveMesh(name)) return nullptr;
  // Held while building too, so two threads asking for the same primitive get one mesh with one
  // id.
  std::lock_guard lock(mutex);
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(std::string(name), MakePrimitive(name)).first;
  return it->second;
}

}  // namespace eva
