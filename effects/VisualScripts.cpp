/*
 * Three independent components that alter how their object looks: one moves a texture in each
 * frame, one turns the mesh inside out at start-up, and one gives the object a random turn at each
 * enabling.
 */
#include "effects/VisualScripts.h"

#include <vector>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/physics/Colliders.h"
#include "host/render/Renderers.h"

namespace eva {

void ScrollUV::OnFrame() {
  auto* renderer = FindComponent<Renderer>();
  if (renderer == nullptr) return;
  // The offset is computed from the clock itself, not summed frame by frame, so it does not depend
  // on the frame rate: speed 0.5 at clock 3 gives 1.5.
  const double clock = GetTime().Clock();
  renderer->OwnMaterial(0).textureOffset = {static_cast<float>(clock * scrollSpeed_X),
                                            static_cast<float>(clock * scrollSpeed_Y)};
}

void ScrollUV::Register(Registry& r) {
  r.Add<ScrollUV>("ScrollUV", "Scrolls the renderer's main texture with the game clock")
      .Field("scrollSpeed_X", &ScrollUV::scrollSpeed_X)
      .Field("scrollSpeed_Y", &ScrollUV::scrollSpeed_Y);
}

void ReverseNormals::OnStart() {
  auto* filter = FindComponent<MeshFilter>();
  if (filter == nullptr) return;
  Mesh& mesh = filter->EditMesh();
  std::vector<Vec3> normals = mesh.normals;
  for (Vec3& n : normals) n = -n;
  mesh.SetNormals(std::move(normals));
  std::vector<int> all;  // every sub-mesh's triangles, for the collider
  // Negated normals alone would only change the lighting; which side is drawn follows the vertex
  // order. Swapping two corners, (0, 1, 2) to (1, 0, 2), reverses it.
  for (int s = 0; s < static_cast<int>(mesh.subMeshes.size()); ++s) {
    std::vector<std::uint32_t> triangles = mesh.GetTriangles(s);
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
      std::swap(triangles[i], triangles[i + 1]);
    // The indices are copied for the collider before the list is moved into the mesh below.
    for (std::uint32_t i : triangles) all.push_back(static_cast<int>(i));
    mesh.SetTriangles(s, std::move(triangles));
  }
  if (auto* collider = FindComponent<MeshCollider>())
    collider->SetMesh(mesh.vertices, std::move(all));
}

void ReverseNormals::Register(Registry& r) {
  r.Add<ReverseNormals>("ReverseNormals",
                        "Turns the object's mesh inside out, to be seen and collided with from "
                        "inside");
}

void randomParticleRotation::OnEnable() {
  Random& random = GetEngine().GetRandom();
  const bool flags[3] = {x, y, z};
  for (int axis = 0; axis < 3; ++axis) {
    // An unflagged axis draws no number, so the flags affect what later users of the generator
    // get.
    if (!flags[axis]) continue;
    Vec3 around{0.0f};
    around[axis] = 1.0f;
    // Each turn adds to the object's present rotation, and the next axis is taken as already
    // turned, so the order x, y, z matters.
    GetObject().Rotate(around, random.Value() * 360.0f, Space::Self);
  }
}

void randomParticleRotation::Register(Registry& r) {
  r.Add<randomParticleRotation>("randomParticleRotation",
                                "A random turn about the flagged own axes at each enabling")
      .Field("x", &randomParticleRotation::x)
      .Field("y", &randomParticleRotation::y)
      .Field("z", &randomParticleRotation::z);
}

}  // namespace eva
