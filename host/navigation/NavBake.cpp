// Baked navigation meshes: a scene's Detour mesh data written by `eva bake-navigation` next to
// the scene (<scene folder>/navmesh/<Scene>.navmesh) and read at the scene's load instead of
// building it, when the hash of the build's inputs it was made from is the scene's.
//
// The file, all numbers little-endian:
//   "EVANAVM1"                      8 bytes
//   u64 key                         HashNavInputs of the geometry, settings and limits
//   u64 triangles                   input triangles (for the statistics)
//   u32 polygons
//   u32 problem length, problem     why a build made no mesh ("" when it made one)
//   u32 data length, data           Detour's mesh data (empty with a problem)
//   u64 checksum                    FNV-1a of every byte before it
// The data is checked before Detour sees it: the checksum, and the tile's own layout (its
// header's counts must add up to the data's size, and every index must lie in its array), so a
// damaged or hand-made file is refused with a reason instead of reaching Detour's reader.

#include <DetourNavMesh.h>

#include <cstring>
#include <fstream>

#include <fmt/core.h>

#include "host/core/DataFile.h"
#include "host/navigation/NavImpl.h"

namespace eva {

namespace {

constexpr char kMagic[8] = {'E', 'V', 'A', 'N', 'A', 'V', 'M', '1'};

std::uint64_t Fnv(const char* p, std::size_t n) {
  std::uint64_t h = kFnvBasis;
  FnvMix(h, p, n);
  return h;
}

void Put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

class Reader {
 public:
  explicit Reader(std::string_view s) : m_s(s) {}
  bool Get(std::uint64_t& v, int bytes) {
    if (m_s.size() - m_at < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_s[m_at + i])) << (8 * i);
    m_at += static_cast<std::size_t>(bytes);
    return true;
  }
  bool Bytes(std::size_t n, std::string_view& out) {
    if (m_s.size() - m_at < n) return false;
    out = m_s.substr(m_at, n);
    m_at += n;
    return true;
  }
  std::size_t At() const { return m_at; }

 private:
  std::string_view m_s;
  std::size_t m_at = 0;
};

std::size_t Align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Why Detour's tile data cannot be read safely, or "".
std::string CheckTile(const unsigned char* data, std::size_t size) {
  if (size < sizeof(dtMeshHeader)) return "the mesh data is shorter than its header";
  dtMeshHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION)
    return "the mesh data is not Detour's of this version";
  const int counts[] = {h.vertCount,       h.polyCount,      h.maxLinkCount, h.detailMeshCount,
                        h.detailVertCount, h.detailTriCount, h.bvNodeCount,  h.offMeshConCount};
  for (const int c : counts)
    if (c < 0 || c > (1 << 24)) return "the mesh data's counts are out of range";
  const std::size_t expected =
      Align4(sizeof(dtMeshHeader)) + Align4(sizeof(float) * 3 * h.vertCount) +
      Align4(sizeof(dtPoly) * h.polyCount) + Align4(sizeof(dtLink) * h.maxLinkCount) +
      Align4(sizeof(dtPolyDetail) * h.detailMeshCount) +
      Align4(sizeof(float) * 3 * h.detailVertCount) + Align4(4 * h.detailTriCount) +
      Align4(sizeof(dtBVNode) * h.bvNodeCount) +
      Align4(sizeof(dtOffMeshConnection) * h.offMeshConCount);
  if (expected != size)
    return fmt::format("the mesh data holds {} bytes where its header counts {}", size, expected);
  const unsigned char* p =
      data + Align4(sizeof(dtMeshHeader)) + Align4(sizeof(float) * 3 * h.vertCount);
  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly poly;
    std::memcpy(&poly, p + sizeof(dtPoly) * i, sizeof poly);
    if (poly.vertCount > DT_VERTS_PER_POLYGON) return "a polygon has too many corners";
    for (int k = 0; k < poly.vertCount; ++k)
      if (poly.verts[k] >= h.vertCount) return "a polygon names a corner the mesh does not have";
    for (int k = 0; k < poly.vertCount; ++k) {
      const unsigned short n = poly.neis[k];
      if (n != 0 && (n & DT_EXT_LINK) == 0 && n > h.polyCount)
        return "a polygon names a neighbour the mesh does not have";
    }
  }
  p += Align4(sizeof(dtPoly) * h.polyCount) + Align4(sizeof(dtLink) * h.maxLinkCount);
  if (h.detailMeshCount != 0 && h.detailMeshCount != h.polyCount)
    return "the mesh data's detail meshes do not match its polygons";
  const unsigned char* polys =
      data + Align4(sizeof(dtMeshHeader)) + Align4(sizeof(float) * 3 * h.vertCount);
  const unsigned char* tris = p + Align4(sizeof(dtPolyDetail) * h.detailMeshCount) +
                              Align4(sizeof(float) * 3 * h.detailVertCount);
  for (int i = 0; i < h.detailMeshCount; ++i) {
    dtPolyDetail d;
    std::memcpy(&d, p + sizeof(dtPolyDetail) * i, sizeof d);
    if (static_cast<long long>(d.triBase) + d.triCount > h.detailTriCount ||
        static_cast<long long>(d.vertBase) + d.vertCount > h.detailVertCount)
      return "a detail mesh lies outside the mesh data";
    dtPoly poly;
    std::memcpy(&poly, polys + sizeof(dtPoly) * i, sizeof poly);
    for (unsigned t = 0; t < d.triCount; ++t)
      for (int k = 0; k < 3; ++k) {
        const unsigned v = tris[4 * (d.triBase + t) + k];
        if (v >= poly.vertCount && v - poly.vertCount >= d.vertCount)
          return "a detail triangle names a corner the mesh does not have";
      }
  }
  const unsigned char* nodes = tris + Align4(4 * h.detailTriCount);
  for (int i = 0; i < h.bvNodeCount; ++i) {
    dtBVNode n;
    std::memcpy(&n, nodes + sizeof(dtBVNode) * i, sizeof n);
    if (n.i >= h.polyCount) return "the mesh's search tree names a polygon it does not have";
  }
  if (h.offMeshConCount != 0) return "the mesh data has off-mesh links, which eva does not make";
  return "";
}

}  // namespace

std::string EncodeNavBake(const NavBake& bake) {
  std::string out(kMagic, sizeof kMagic);
  Put(out, bake.key, 8);
  Put(out, bake.triangles, 8);
  Put(out, static_cast<std::uint64_t>(bake.polygons), 4);
  Put(out, bake.problem.size(), 4);
  out += bake.problem;
  Put(out, bake.data.size(), 4);
  out.append(reinterpret_cast<const char*>(bake.data.data()), bake.data.size());
  Put(out, Fnv(out.data(), out.size()), 8);
  return out;
}

std::optional<NavBake> DecodeNavBake(std::string_view bytes, std::string& why) {
  if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    why = "it is not a baked navigation mesh of this version";
    return std::nullopt;
  }
  const std::size_t body = bytes.size() - 8;
  Reader tail(bytes.substr(body));
  std::uint64_t checksum = 0;
  tail.Get(checksum, 8);
  if (checksum != Fnv(bytes.data(), body)) {
    why = "it is damaged (its checksum does not match)";
    return std::nullopt;
  }
  Reader r(bytes.substr(sizeof kMagic, body - sizeof kMagic));
  NavBake bake;
  std::uint64_t polygons = 0, problemSize = 0, dataSize = 0;
  std::string_view problem, data;
  if (!r.Get(bake.key, 8) || !r.Get(bake.triangles, 8) || !r.Get(polygons, 4) ||
      !r.Get(problemSize, 4) || !r.Bytes(problemSize, problem) || !r.Get(dataSize, 4) ||
      !r.Bytes(dataSize, data) || r.At() != body - sizeof kMagic) {
    why = "it is truncated or has bytes past its end";
    return std::nullopt;
  }
  bake.polygons = static_cast<int>(polygons);
  bake.problem = problem;
  bake.data.assign(data.begin(), data.end());
  if (!bake.data.empty()) {
    if (std::string bad = CheckTile(bake.data.data(), bake.data.size()); !bad.empty()) {
      why = bad;
      return std::nullopt;
    }
  } else if (bake.problem.empty()) {
    why = "it has neither a mesh nor the reason for none";
    return std::nullopt;
  }
  return bake;
}

std::optional<NavBake> ReadNavBake(const std::filesystem::path& file, std::string& why) {
  auto bytes = ReadDataFile(file, why);
  if (!bytes) return std::nullopt;
  return DecodeNavBake(*bytes, why);
}

}  // namespace eva
