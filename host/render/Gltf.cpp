// glTF 2.0 meshes through tinygltf (Debian's shared build). glTF is right-handed with +Z towards
// the viewer; the engine is left-handed with +Z forward, so positions and normals have z negated
// and every triangle's winding is reversed.
//
// A model may come from a download, a mod or an exporter gone wrong, so the library reads only
// what has been checked first (docs/scene-format.md, "Limits"):
//   - the model's bytes come through the bounded data-file reader, and its JSON (the whole .gltf,
//     or the JSON chunk of a .glb) is parsed under the nesting limit before the library's own
//     recursive reader sees it; the library is then handed the members this reader uses only
//     (buffers, views, accessors, meshes, nodes, scenes), not images, materials or animations;
//   - every file the model names is resolved relative to the model and must lie inside the scene
//     folder (".." and symbolic links followed) and be a regular file; buffer files are read
//     through the bounded reader (the library's file-system callbacks are ours), images never;
//   - a .glb's chunks are checked against its length before the library reads them;
//   - accessors are checked in 64-bit arithmetic that cannot overflow: every element lies inside
//     its buffer view, every view inside its buffer;
//   - the node graph is expanded with bounded depth, node visits and vertices, since a node named
//     twice as a child is drawn twice (a graph of a few hundred bytes can name 2^40 copies).

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>

#include <tiny_gltf.h>

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "host/assets/Asset.h"
#include "host/core/DataFile.h"
#include "host/render/Mesh.h"

namespace eva {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The buffer files of one model hold at most as much as one .glb may: a model that names the
// same large file a thousand times is refused, not read a thousand times.
constexpr std::uintmax_t kMaxBufferFileBytes = kMaxDataFileBytes;
constexpr int kMaxNodeDepth = 64;
constexpr std::size_t kMaxNodeVisits = 100'000;
constexpr std::size_t kMaxVertices = 4'000'000;
constexpr std::size_t kMaxIndices = 3 * kMaxVertices;

std::string SizeText(std::uintmax_t bytes) {
  return fmt::format("{} MiB", bytes >> 20);
}

bool IsDataUri(std::string_view uri) {
  return uri.substr(0, 5) == "data:";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URI's file name as the library decodes it ("%20" and "+" are spaces).
std::string DecodedUri(std::string_view uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && i + 2 < uri.size() && HexDigit(uri[i + 1]) >= 0 &&
               HexDigit(uri[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(uri[i + 1]) * 16 + HexDigit(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// What the library may read: files inside the scene folder, named relative to the model, and no
// more than kMaxBufferFileBytes of them in all.
struct ModelFiles {
  fs::path dir;     // the model's folder (canonical)
  fs::path folder;  // the scene folder (canonical)
  std::uintmax_t bytes = 0;
};

// The file a path given to the library names, when the model may read it. The library joins
// names to the folder it was given (absolute) and then tries them relative to the current
// directory, which is never allowed.
std::optional<fs::path> Confined(const ModelFiles& files, const std::string& path) {
  const fs::path p(path);
  if (path.find('\0') != std::string::npos || !p.is_absolute()) return std::nullopt;
  return PathInsideFolder(files.folder, p);
}

bool FileExists(const std::string& path, void* user) {
  const auto file = Confined(*static_cast<ModelFiles*>(user), path);
  std::error_code ec;
  return file && fs::exists(*file, ec);
}

std::string ExpandFilePath(const std::string& path, void*) {
  return path;
}

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                   void* user) {
  ModelFiles& files = *static_cast<ModelFiles*>(user);
  const auto file = Confined(files, path);
  if (!file) {
    *err = "it lies outside the scene folder";
    return false;
  }
  std::string why;
  const auto bytes = ReadDataFile(*file, why);
  if (!bytes) {
    *err = why;
    return false;
  }
  if (bytes->size() > kMaxBufferFileBytes - files.bytes) {
    *err = fmt::format("the model's buffer files hold more than {} in all",
                       SizeText(kMaxBufferFileBytes));
    return false;
  }
  files.bytes += bytes->size();
  out->assign(bytes->begin(), bytes->end());
  return true;
}

bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                    void*) {
  *err = "models are only read";
  return false;
}

// Returning true reports every image as loaded, so a model does not fail over textures that nobody
// reads here.
bool NoImages(tinygltf::Image*, const int, std::string*, std::string*, int, int,
              const unsigned char*, int, void*) {
  return true;
}

// Checks the files the model names before the library reads any: each lies inside the scene
// folder and is a regular file; buffer files exist, each within the data-file limit and all
// within kMaxBufferFileBytes. Images are not read, so a missing one is no error.
std::optional<std::string> CheckNamedFiles(const Json& doc, const ModelFiles& files) {
  std::uintmax_t total = 0;
  for (const bool buffers : {true, false}) {
    const char* member = buffers ? "buffers" : "images";
    const auto list = doc.find(member);
    if (list == doc.end() || !list->is_array()) continue;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& entry = (*list)[i];
      if (!entry.is_object()) continue;
      if (buffers) {
        const auto length = entry.find("byteLength");
        if (length == entry.end() || !length->is_number_unsigned() ||
            length->get<std::uint64_t>() < 1)
          return fmt::format("/buffers/{}/byteLength: expected a whole number of bytes, at least 1",
                             i);
      }
      const auto uri = entry.find("uri");
      if (uri == entry.end() || !uri->is_string()) continue;
      const std::string& text = uri->get_ref<const std::string&>();
      if (IsDataUri(text)) continue;
      const std::string where = fmt::format("/{}/{}/uri: {} file \"{}\"", member, i,
                                            buffers ? "buffer" : "image", Excerpt(text));
      const std::string name = DecodedUri(text);
      if (name.empty() || name.find('\0') != std::string::npos)
        return where + " is not a file name";
      if (fs::path(name).is_absolute()) return where + ": a path is relative to the model";
      const auto file = PathInsideFolder(files.folder, files.dir / name);
      if (!file) return where + " lies outside the scene folder";
      std::error_code ec;
      if (!fs::exists(*file, ec)) {
        if (buffers) return where + " does not exist";
        continue;
      }
      if (const auto kind = NonRegularKind(*file))
        return fmt::format("{} is {}, not a regular file", where, *kind);
      if (!buffers) continue;
      const std::uintmax_t size = fs::file_size(*file, ec);
      if (ec) return where + " cannot be read";
      if (size > kMaxDataFileBytes)
        return fmt::format("{} is larger than {}, the limit for a data file", where,
                           SizeText(kMaxDataFileBytes));
      total += size;
      if (total > kMaxBufferFileBytes)
        return fmt::format("{}: the model's buffer files hold more than {} in all", where,
                           SizeText(kMaxBufferFileBytes));
    }
  }
  return std::nullopt;
}

// The members the mesh reader uses; the rest (images, materials, animations, ...) never reaches
// the library.
Json UsedMembers(Json& doc) {
  Json used = Json::object();
  for (const char* key : {"asset", "extensionsUsed", "extensionsRequired", "buffers", "bufferViews",
                          "accessors", "meshes", "nodes", "scenes", "scene"})
    if (auto it = doc.find(key); it != doc.end()) used[key] = std::move(*it);
  return used;
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

constexpr std::uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kChunkBin = 0x004E4942;   // "BIN\0"

// The JSON and BIN chunks of a .glb, each checked to lie inside the file and its stated length.
std::optional<std::string> SplitGlb(std::string_view bytes, std::string_view& json,
                                    std::optional<std::string_view>& bin) {
  if (bytes.size() < 20) return "a binary glTF file shorter than its 20-byte header";
  const std::uint32_t version = Le32(bytes, 4);
  const std::uint64_t length = Le32(bytes, 8);
  const std::uint64_t jsonLength = Le32(bytes, 12);
  if (version != 2) return fmt::format("binary glTF version {}; only version 2 is read", version);
  if (length > bytes.size())
    return fmt::format("its header gives a length of {} bytes, but the file holds {}", length,
                       bytes.size());
  if (Le32(bytes, 16) != kChunkJson) return "its first chunk is not JSON";
  if (20 + jsonLength > length) return "its JSON chunk runs past the end of the file";
  json = bytes.substr(20, jsonLength);
  const std::uint64_t next = 20 + jsonLength;
  if (next == length) return std::nullopt;
  if (next + 8 > length) return "its second chunk's header is cut short";
  const std::uint64_t binLength = Le32(bytes, next);
  if (Le32(bytes, next + 4) != kChunkBin) return "its second chunk is not BIN";
  if (next + 8 + binLength > length) return "its BIN chunk runs past the end of the file";
  bin = bytes.substr(next + 8, binLength);
  return std::nullopt;
}

std::string TrimmedLibraryError(std::string err) {
  for (char& c : err)
    if (c == '\n') c = ' ';
  while (!err.empty() && err.back() == ' ') err.pop_back();
  return err.empty() ? "not a glTF 2.0 file" : Excerpt(err, 240);
}

// --- from the parsed model to the mesh ----------------------------------------------------------

bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::size_t ComponentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// An accessor's elements, checked to lie inside its view and its view inside its buffer.
struct Elements {
  const unsigned char* first = nullptr;
  std::size_t count = 0;
  std::size_t stride = 0;
};

class MeshBuilder {
 public:
  MeshBuilder(const tinygltf::Model& model, Mesh& mesh) : m_model(model), m_mesh(mesh) {}

  bool AddScene(const tinygltf::Scene& scene) {
    for (int n : scene.nodes)
      if (!AddNode(n, Mat4(1.0f), 0)) return false;
    return true;
  }
  bool AddMeshes() {
    for (std::size_t m = 0; m < m_model.meshes.size(); ++m)
      if (!AddMesh(static_cast<int>(m), Mat4(1.0f))) return false;
    return true;
  }
  std::string error;

 private:
  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  bool ElementsOf(int index, std::size_t components, Elements& out) {
    const tinygltf::Accessor& acc = m_model.accessors[static_cast<std::size_t>(index)];
    const std::size_t part = ComponentSize(acc.componentType);
    if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(m_model.bufferViews.size()))
      return Fail(fmt::format("/accessors/{}: no buffer view holds its data", index));
    const tinygltf::BufferView& view =
        m_model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(m_model.buffers.size()))
      return Fail(
          fmt::format("/bufferViews/{}: buffer {} does not exist", acc.bufferView, view.buffer));
    const auto& data = m_model.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
      return Fail(fmt::format(
          "/bufferViews/{}: {} bytes from byte {} run past the end of buffer {} ({} bytes)",
          acc.bufferView, view.byteLength, view.byteOffset, view.buffer, data.size()));
    const std::size_t size = part * components;
    if (size == 0) return Fail(fmt::format("/accessors/{}: components of an unknown type", index));
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : size;
    if (stride < size)
      return Fail(
          fmt::format("/bufferViews/{}: a stride of {} bytes is less than the {}-byte "
                      "elements of accessor {}",
                      acc.bufferView, stride, size, index));
    // (count - 1) * stride + size <= available, without a product that could overflow.
    const std::size_t available =
        acc.byteOffset <= view.byteLength ? view.byteLength - acc.byteOffset : 0;
    if (acc.byteOffset > view.byteLength ||
        (acc.count > 0 && (available < size || acc.count - 1 > (available - size) / stride)))
      return Fail(
          fmt::format("/accessors/{}: {} elements of {} bytes from byte {} run past the "
                      "end of buffer view {} ({} bytes)",
                      index, acc.count, size, acc.byteOffset, acc.bufferView, view.byteLength));
    out.first = data.data() + view.byteOffset + acc.byteOffset;
    out.count = acc.count;
    out.stride = stride;
    return true;
  }

  // Accessor `index` as `components` floats per element.
  bool ReadFloats(int index, int type, std::vector<float>& out) {
    const tinygltf::Accessor& acc = m_model.accessors[static_cast<std::size_t>(index)];
    const auto components = static_cast<std::size_t>(type == TINYGLTF_TYPE_VEC2 ? 2 : 3);
    if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.type != type)
      return Fail(fmt::format("/accessors/{}: expected {} floats per element", index, components));
    Elements e;
    if (!ElementsOf(index, components, e)) return false;
    out.resize(e.count * components);
    for (std::size_t i = 0; i < e.count; ++i)
      std::memcpy(&out[i * components], e.first + i * e.stride, sizeof(float) * components);
    return true;
  }

  bool ReadIndices(int index, std::vector<std::uint32_t>& out) {
    const tinygltf::Accessor& acc = m_model.accessors[static_cast<std::size_t>(index)];
    const std::size_t size = ComponentSize(acc.componentType);
    if (acc.type != TINYGLTF_TYPE_SCALAR ||
        (acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
      return Fail(fmt::format("/accessors/{}: indices of an unsupported type", index));
    Elements e;
    if (!ElementsOf(index, 1, e)) return false;
    out.resize(e.count);
    for (std::size_t i = 0; i < e.count; ++i) {
      const unsigned char* p = e.first + i * e.stride;
      std::uint32_t v = p[0];
      if (size == 2) v = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
      if (size == 4) std::memcpy(&v, p, 4);
      out[i] = v;
    }
    return true;
  }

  const tinygltf::Accessor* AccessorAt(int i) const {
    return i >= 0 && i < static_cast<int>(m_model.accessors.size())
               ? &m_model.accessors[static_cast<std::size_t>(i)]
               : nullptr;
  }

  // A triangle primitive's data, read and checked once however many nodes place it.
  struct Primitive {
    std::vector<float> p, n, t;
    std::vector<std::uint32_t> idx;  // local to the primitive, winding reversed
    int positions = -1;              // the POSITION accessor
  };

  bool Decode(int meshIndex, int primIndex, const std::string& where, Primitive& out) {
    const tinygltf::Primitive& prim = m_model.meshes[static_cast<std::size_t>(meshIndex)]
                                          .primitives[static_cast<std::size_t>(primIndex)];
    const auto pos = prim.attributes.find("POSITION");
    const tinygltf::Accessor* pa = AccessorAt(pos->second);
    if (pa == nullptr)
      return Fail(
          fmt::format("{}/attributes/POSITION: accessor {} does not exist", where, pos->second));
    out.positions = pos->second;
    if (!ReadFloats(pos->second, TINYGLTF_TYPE_VEC3, out.p)) return false;
    for (const char* name : {"NORMAL", "TEXCOORD_0"}) {
      const auto it = prim.attributes.find(name);
      if (it == prim.attributes.end()) continue;
      const tinygltf::Accessor* a = AccessorAt(it->second);
      if (a == nullptr || a->count != pa->count)
        return Fail(fmt::format("{}/attributes/{}: does not match POSITION ({} elements)", where,
                                name, pa->count));
      const bool normal = std::strcmp(name, "NORMAL") == 0;
      if (!ReadFloats(it->second, normal ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC2,
                      normal ? out.n : out.t))
        return false;
    }
    if (prim.indices >= 0) {
      if (AccessorAt(prim.indices) == nullptr)
        return Fail(fmt::format("{}/indices: accessor {} does not exist", where, prim.indices));
      if (!ReadIndices(prim.indices, out.idx)) return false;
    } else {
      out.idx.resize(pa->count);
      for (std::size_t i = 0; i < out.idx.size(); ++i) out.idx[i] = static_cast<std::uint32_t>(i);
    }
    if (out.idx.size() % 3 != 0)
      return Fail(fmt::format("{}: {} indices are not whole triangles", where, out.idx.size()));
    for (std::size_t i = 0; i < out.idx.size(); i += 3) {
      for (std::size_t k = 0; k < 3; ++k)
        if (out.idx[i + k] >= pa->count)
          return Fail(fmt::format("{}: index {} is out of range ({} vertices)", where,
                                  out.idx[i + k], pa->count));
      std::swap(out.idx[i], out.idx[i + 1]);
    }
    return true;
  }

  bool AddPrimitive(int meshIndex, int primIndex, const Mat4& m) {
    const tinygltf::Primitive& prim = m_model.meshes[static_cast<std::size_t>(meshIndex)]
                                          .primitives[static_cast<std::size_t>(primIndex)];
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) return true;  // lines, points
    if (prim.attributes.find("POSITION") == prim.attributes.end()) return true;
    const auto where = [&] {
      return fmt::format("/meshes/{}/primitives/{}", meshIndex, primIndex);
    };
    auto [it, fresh] = m_decoded.try_emplace({meshIndex, primIndex});
    if (fresh && !Decode(meshIndex, primIndex, where(), it->second)) return false;
    const Primitive& d = it->second;
    const std::size_t count = d.p.size() / 3;
    if (count > kMaxVertices - m_mesh.vertices.size() || d.idx.size() > kMaxIndices - m_indices)
      return Fail(
          fmt::format("{}: the model would have more than {} vertices or {} triangles "
                      "(each node naming this mesh places another copy)",
                      where(), kMaxVertices, kMaxIndices / 3));
    m_indices += d.idx.size();
    const auto base = static_cast<std::uint32_t>(m_mesh.vertices.size());
    std::vector<std::uint32_t> idx(d.idx);
    for (std::uint32_t& i : idx) i += base;
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (std::size_t i = 0; i < count; ++i) {
      const Vec3 v = Vec3(m * Vec4(d.p[i * 3], d.p[i * 3 + 1], d.p[i * 3 + 2], 1.0f));
      if (!Finite(v))
        return Fail(
            fmt::format("{}: vertex {} is not at a finite position (accessor {}, with "
                        "the transforms of the nodes above it)",
                        where(), i, d.positions));
      m_mesh.vertices.emplace_back(v.x, v.y, -v.z);
      if (!d.n.empty()) {
        Vec3 nn = glm::normalize(nm * Vec3(d.n[i * 3], d.n[i * 3 + 1], d.n[i * 3 + 2]));
        if (!Finite(nn)) nn = Vec3(0.0f, 1.0f, 0.0f);
        m_mesh.normals.emplace_back(nn.x, nn.y, -nn.z);
      }
      // glTF puts the texture origin top-left; the engine's is bottom-left.
      Vec2 uv = d.t.empty() ? Vec2(0.0f) : Vec2(d.t[i * 2], 1.0f - d.t[i * 2 + 1]);
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) uv = Vec2(0.0f);
      m_mesh.uv.push_back(uv);
    }
    m_mesh.subMeshes.push_back(std::move(idx));
    return true;
  }

  bool AddMesh(int index, const Mat4& m) {
    const auto& prims = m_model.meshes[static_cast<std::size_t>(index)].primitives;
    for (std::size_t i = 0; i < prims.size(); ++i)
      if (!AddPrimitive(index, static_cast<int>(i), m)) return false;
    return true;
  }

  // A double as a float; one beyond a float's range becomes infinite (and is refused with the
  // vertices it moves) rather than an undefined conversion.
  static float Narrow(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
  }
  static Vec3 Narrow3(const std::vector<double>& v) {
    return Vec3(Narrow(v[0]), Narrow(v[1]), Narrow(v[2]));
  }

  static Mat4 NodeMatrix(const tinygltf::Node& n) {
    Mat4 m(1.0f);
    if (n.matrix.size() == 16) {
      for (std::size_t i = 0; i < 16; ++i) glm::value_ptr(m)[i] = Narrow(n.matrix[i]);
      return m;
    }
    if (n.translation.size() == 3) m = glm::translate(m, Narrow3(n.translation));
    if (n.rotation.size() == 4)
      m *= glm::mat4_cast(Quat(Narrow(n.rotation[3]), Narrow(n.rotation[0]), Narrow(n.rotation[1]),
                               Narrow(n.rotation[2])));
    if (n.scale.size() == 3) m = glm::scale(m, Narrow3(n.scale));
    return m;
  }

  bool AddNode(int index, const Mat4& parent, int depth) {
    if (index < 0 || index >= static_cast<int>(m_model.nodes.size()))
      return Fail(
          fmt::format("/nodes/{}: no such node (the model has {})", index, m_model.nodes.size()));
    if (depth >= kMaxNodeDepth)
      return Fail(
          fmt::format("/nodes/{}: nodes nest deeper than {} levels (is a node its own "
                      "descendant?)",
                      index, kMaxNodeDepth));
    if (++m_visits > kMaxNodeVisits)
      return Fail(
          fmt::format("/nodes: the scene places more than {} nodes (a node named as a "
                      "child more than once is placed once each time)",
                      kMaxNodeVisits));
    const tinygltf::Node& node = m_model.nodes[static_cast<std::size_t>(index)];
    const Mat4 m = parent * NodeMatrix(node);
    if (node.mesh >= 0) {
      if (node.mesh >= static_cast<int>(m_model.meshes.size()))
        return Fail(fmt::format("/nodes/{}/mesh: mesh {} does not exist", index, node.mesh));
      if (!AddMesh(node.mesh, m)) return false;
    }
    for (int child : node.children)
      if (!AddNode(child, m, depth + 1)) return false;
    return true;
  }

  const tinygltf::Model& m_model;
  Mesh& m_mesh;
  std::map<std::pair<int, int>, Primitive> m_decoded;
  std::size_t m_visits = 0;
  std::size_t m_indices = 0;
};

std::shared_ptr<Mesh> ReadModel(std::string_view bytes, const fs::path& dir, const fs::path& folder,
                                std::string& error) {
  const bool binary = bytes.substr(0, 4) == "glTF";
  std::string_view jsonText = bytes;
  std::optional<std::string_view> bin;
  if (binary) {
    if (auto e = SplitGlb(bytes, jsonText, bin)) {
      error = *e;
      return nullptr;
    }
  }
  Json doc;
  if (auto e = ParseJsonLimited(jsonText, &doc)) {
    error = e->path.empty() ? e->message : fmt::format("{}: {}", e->path, e->message);
    if (binary) error = "in the JSON chunk: " + error;
    return nullptr;
  }
  if (!doc.is_object()) {
    error = "not a glTF 2.0 file (its JSON is not an object)";
    return nullptr;
  }
  ModelFiles files{dir, folder, 0};
  if (auto e = CheckNamedFiles(doc, files)) {
    error = *e;
    return nullptr;
  }
  std::string text = UsedMembers(doc).dump();
  doc = Json();
  if (binary) {  // the same file around the reduced JSON
    while (text.size() % 4 != 0) text += ' ';
    std::string glb = "glTF";
    PutLe32(glb, 2);
    PutLe32(glb, static_cast<std::uint32_t>(20 + text.size() + (bin ? 8 + bin->size() : 0)));
    PutLe32(glb, static_cast<std::uint32_t>(text.size()));
    PutLe32(glb, kChunkJson);
    glb += text;
    if (bin) {
      PutLe32(glb, static_cast<std::uint32_t>(bin->size()));
      PutLe32(glb, kChunkBin);
      glb += *bin;
    }
    text = std::move(glb);
  }
  if (text.size() > std::numeric_limits<unsigned int>::max()) {
    error = "too large for the glTF reader";
    return nullptr;
  }

  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&NoImages, nullptr);
  loader.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &files});
  tinygltf::Model model;
  std::string err, warn;
  const auto size = static_cast<unsigned int>(text.size());
  const bool ok =
      binary ? loader.LoadBinaryFromMemory(&model, &err, &warn,
                                           reinterpret_cast<const unsigned char*>(text.data()),
                                           size, dir.string())
             : loader.LoadASCIIFromString(&model, &err, &warn, text.data(), size, dir.string());
  if (!ok) {
    error = TrimmedLibraryError(std::move(err));
    return nullptr;
  }
  text = {};

  auto mesh = std::make_shared<Mesh>();
  MeshBuilder builder(model, *mesh);
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  const bool built = scene < static_cast<int>(model.scenes.size()) &&
                             !model.scenes[static_cast<std::size_t>(scene)].nodes.empty()
                         ? builder.AddScene(model.scenes[static_cast<std::size_t>(scene)])
                         : builder.AddMeshes();  // no scene: every mesh as it is
  if (!built) {
    error = std::move(builder.error);
    return nullptr;
  }
  if (mesh->subMeshes.empty() || mesh->vertices.empty()) {
    error = "the file holds no triangles";
    return nullptr;
  }
  if (mesh->normals.size() != mesh->vertices.size()) mesh->RecalculateNormals();
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace

std::shared_ptr<Mesh> ReadGltfMesh(std::string_view bytes, const fs::path& dir,
                                   const fs::path& folder, std::string& error) {
  // The library throws on some inputs it does not foresee (a range check): that is this model's
  // error like any other.
  try {
    return ReadModel(bytes, dir, folder, error);
  } catch (const std::bad_alloc&) {
    error = "there is not enough memory for what it describes";
  } catch (const std::exception& e) {
    error = fmt::format("the glTF reader failed ({})", Excerpt(e.what(), 240));
  }
  return nullptr;
}

std::shared_ptr<Mesh> LoadGltfMesh(const fs::path& file, const fs::path& folder,
                                   std::string& error) {
  std::string why;
  const auto bytes = ReadDataFile(file, why);
  if (!bytes) {
    error = why;
    return nullptr;
  }
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(file, ec).parent_path();
  if (ec) dir = file.parent_path();
  auto mesh = ReadGltfMesh(*bytes, dir, folder, error);
  if (mesh) mesh->name = file.string();
  return mesh;
}

}  // namespace eva
