// glTF 2.0 meshes through tinygltf (Debian's shared build; images are not decoded here: textures
// are the materials' business). glTF is right-handed with +Z towards the viewer; the engine is
// left-handed with +Z forward, so positions and normals have z negated and every triangle's
// winding is reversed.

#include <cstring>

#include <tiny_gltf.h>

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "host/render/Mesh.h"

namespace eva {

namespace {

// Reads accessor element i as floats (count components).
bool ReadFloats(const tinygltf::Model& model, const tinygltf::Accessor& acc, int components,
                std::vector<float>& out, std::string& error) {
  // Integer attributes, which glTF allows for texture coordinates, are refused and not converted.
  // An accessor without a buffer view has index -1 and fails here too.
  if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.bufferView < 0 ||
      acc.bufferView >= static_cast<int>(model.bufferViews.size())) {
    error = "an attribute that is not float data in a buffer";
    return false;
  }
  const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) {
    error = "a buffer view without a buffer";
    return false;
  }
  const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // A stride of 0 means tightly packed elements, so three floats advance by 12 bytes; interleaved
  // data brings its own larger stride.
  const std::size_t stride =
      view.byteStride != 0 ? view.byteStride : sizeof(float) * static_cast<std::size_t>(components);
  const std::size_t start = view.byteOffset + acc.byteOffset;
  // The last element needs only its own bytes, not a whole stride: three positions at stride 32
  // need 64 + 12 = 76 bytes from the start. Testing the count first keeps count - 1 from wrapping
  // round at zero.
  if (acc.count > 0 &&
      start + stride * (acc.count - 1) + sizeof(float) * components > data.size()) {
    error = "an attribute that runs past the end of its buffer";
    return false;
  }
  out.resize(acc.count * static_cast<std::size_t>(components));
  for (std::size_t i = 0; i < acc.count; ++i)
    std::memcpy(&out[i * static_cast<std::size_t>(components)], &data[start + i * stride],
                sizeof(float) * static_cast<std::size_t>(components));
  return true;
}

// Widens indices of one, two or four bytes to 32 bits, with the same bounds rules as ReadFloats.
// The values are not checked against the vertex count here; AddPrimitive does that.
bool ReadIndices(const tinygltf::Model& model, const tinygltf::Accessor& acc,
                 std::vector<std::uint32_t>& out, std::string& error) {
  if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(model.bufferViews.size())) {
    error = "an index list without a buffer view";
    return false;
  }
  const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) {
    error = "a buffer view without a buffer";
    return false;
  }
  const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  std::size_t size = 0;
  switch (acc.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      size = 1;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      size = 2;
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      size = 4;
      break;
    default:
      error = "indices of an unsupported type";
      return false;
  }
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : size;
  const std::size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count > 0 && start + stride * (acc.count - 1) + size > data.size()) {
    error = "an index list that runs past the end of its buffer";
    return false;
  }
  out.resize(acc.count);
  for (std::size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = &data[start + i * stride];
    std::uint32_t v = 0;
    if (size == 1) v = p[0];
    // Two-byte indices are little-endian in the file: the bytes 0x34 0x12 give 0x1234.
    if (size == 2) v = static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    if (size == 4) std::memcpy(&v, p, 4);
    out[i] = v;
  }
  return true;
}

// A full matrix wins over the separate parts. It is copied element by element because glTF and glm
// both store columns first. Otherwise the result is translation * rotation * scale, so scale
// applies to a point first, and a part that is absent counts as identity.
Mat4 NodeMatrix(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Mat4 m(1.0f);
    for (int i = 0; i < 16; ++i)
      glm::value_ptr(m)[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    return m;
  }
  Mat4 m(1.0f);
  if (n.translation.size() == 3)
    m = glm::translate(m, Vec3(n.translation[0], n.translation[1], n.translation[2]));
  // glTF stores a quaternion as x, y, z, w, but the constructor takes w first, hence element 3 in
  // front.
  if (n.rotation.size() == 4)
    m *= glm::mat4_cast(Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                             static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3) m = glm::scale(m, Vec3(n.scale[0], n.scale[1], n.scale[2]));
  return m;
}

// Appends one primitive to the mesh as a submesh of its own. Vertices go in before the indices are
// checked, so a failure leaves the mesh half filled and the caller must drop it, as LoadGltfMesh
// does.
bool AddPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, const Mat4& m,
                  Mesh& mesh, std::string& error) {
  // A mode of -1 is one that was not set, which glTF reads as triangles. Skipped primitives count
  // as success, so the rest of the file still loads.
  if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) return true;  // lines, points
  const auto pos = prim.attributes.find("POSITION");
  if (pos == prim.attributes.end()) return true;
  const auto accessor = [&](int i) -> const tinygltf::Accessor* {
    return i >= 0 && i < static_cast<int>(model.accessors.size())
               ? &model.accessors[static_cast<std::size_t>(i)]
               : nullptr;
  };
  const tinygltf::Accessor* pa = accessor(pos->second);
  if (pa == nullptr) {
    error = "POSITION names an accessor that does not exist";
    return false;
  }
  std::vector<float> p, n, t;
  if (!ReadFloats(model, *pa, 3, p, error)) return false;
  if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
    const tinygltf::Accessor* na = accessor(it->second);
    // The counts must agree because the vertex loop reads all the attributes with the same i.
    // ReadFloats leaves its own message; the fallback text covers the other two cases.
    if (na == nullptr || na->count != pa->count || !ReadFloats(model, *na, 3, n, error)) {
      if (error.empty()) error = "NORMAL does not match POSITION";
      return false;
    }
  }
  if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
    const tinygltf::Accessor* ta = accessor(it->second);
    if (ta == nullptr || ta->count != pa->count || !ReadFloats(model, *ta, 2, t, error)) {
      if (error.empty()) error = "TEXCOORD_0 does not match POSITION";
      return false;
    }
  }
  // File indices start at 0 for each primitive, while the mesh shares one vertex list. If 24
  // vertices are already there, index 0 of this primitive becomes 24.
  const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
  // Normals need the inverse transpose to stay perpendicular under uneven scale: doubling x must
  // halve a normal's x before it is normalised.
  const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
  for (std::size_t i = 0; i < pa->count; ++i) {
    // The node matrix applies in glTF space and z is negated afterwards, so the whole hierarchy
    // can be composed without converting any matrix.
    Vec3 v = Vec3(m * Vec4(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 1.0f));
    mesh.vertices.emplace_back(v.x, v.y, -v.z);
    if (!n.empty()) {
      Vec3 nn = glm::normalize(nm * Vec3(n[i * 3], n[i * 3 + 1], n[i * 3 + 2]));
      mesh.normals.emplace_back(nn.x, nn.y, -nn.z);
    }
    // glTF puts the texture origin top-left; the engine's is bottom-left.
    mesh.uv.push_back(t.empty() ? Vec2(0.0f) : Vec2(t[i * 2], 1.0f - t[i * 2 + 1]));
  }
  std::vector<std::uint32_t> idx;
  if (prim.indices >= 0) {
    const tinygltf::Accessor* ia = accessor(prim.indices);
    if (ia == nullptr || !ReadIndices(model, *ia, idx, error)) {
      if (error.empty()) error = "indices name an accessor that does not exist";
      return false;
    }
  } else {
    // Without an index list the vertices are taken in order, three to a triangle.
    for (std::uint32_t i = 0; i < pa->count; ++i) idx.push_back(i);
  }
  // This has to come before the loop below, which reads idx[i + 1] and idx[i + 2] without a bounds
  // test.
  if (idx.size() % 3 != 0) {
    error = fmt::format("{} indices are not whole triangles", idx.size());
    return false;
  }
  for (std::size_t i = 0; i < idx.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      // The comparison uses the file's own index, so it must happen before base is added.
      if (idx[i + static_cast<std::size_t>(k)] >= pa->count) {
        error = fmt::format("index {} is out of range ({} vertices)",
                            idx[i + static_cast<std::size_t>(k)], pa->count);
        return false;
      }
      idx[i + static_cast<std::size_t>(k)] += base;
    }
    // Mirroring z turns every triangle inside out; swapping two corners, 0 1 2 to 1 0 2, restores
    // its facing.
    std::swap(idx[i], idx[i + 1]);
  }
  mesh.subMeshes.push_back(std::move(idx));
  return true;
}

// Walks the tree depth first and passes the accumulated matrix down. The depth limit also ends a
// cycle, such as a node listed as its own child. A mesh used by two nodes is added twice, once
// under each transform.
bool AddNode(const tinygltf::Model& model, int index, const Mat4& parent, Mesh& mesh,
             std::string& error, int depth) {
  if (index < 0 || index >= static_cast<int>(model.nodes.size()) || depth > 64) {
    error = "a node hierarchy that names a missing node or is too deep";
    return false;
  }
  const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
  const Mat4 m = parent * NodeMatrix(node);
  if (node.mesh >= 0) {
    if (node.mesh >= static_cast<int>(model.meshes.size())) {
      error = fmt::format("node {} names mesh {}, which does not exist", index, node.mesh);
      return false;
    }
    for (const auto& prim : model.meshes[static_cast<std::size_t>(node.mesh)].primitives)
      if (!AddPrimitive(model, prim, m, mesh, error)) return false;
  }
  for (int child : node.children)
    if (!AddNode(model, child, m, mesh, error, depth + 1)) return false;
  return true;
}

// Returning true reports every image as loaded, so a model does not fail over textures that nobody
// reads here.
bool NoImages(tinygltf::Image*, const int, std::string*, std::string*, int, int,
              const unsigned char*, int, void*) {
  return true;
}

}  // namespace

std::shared_ptr<Mesh> LoadGltfMesh(const std::string& path, std::string& error) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&NoImages, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  // The test is case-sensitive: a name ending in .GLB is read as text glTF.
  const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                         : loader.LoadASCIIFromFile(&model, &err, &warn, path);
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    error = err.empty() ? "not a glTF 2.0 file" : err;
    return nullptr;
  }
  auto mesh = std::make_shared<Mesh>();
  mesh->name = path;
  bool added = false;
  // A negative defaultScene means the file names none, and the first scene is used.
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (scene < static_cast<int>(model.scenes.size())) {
    for (int n : model.scenes[static_cast<std::size_t>(scene)].nodes) {
      if (!AddNode(model, n, Mat4(1.0f), *mesh, error, 0)) return nullptr;
      // Set by any root node, even one that brings no geometry, so such a scene ends at the "no
      // triangles" error and not in the pass over all meshes.
      added = true;
    }
  }
  if (!added)  // no scene: every mesh as it is
    for (const auto& m : model.meshes)
      for (const auto& prim : m.primitives)
        if (!AddPrimitive(model, prim, Mat4(1.0f), *mesh, error)) return nullptr;
  if (mesh->subMeshes.empty() || mesh->vertices.empty()) {
    error = "the file holds no triangles";
    return nullptr;
  }
  // Primitives without normals add none, so one of them is enough to make the counts differ. All
  // normals are then computed afresh, including those the file supplied.
  if (mesh->normals.size() != mesh->vertices.size()) mesh->RecalculateNormals();
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace eva
