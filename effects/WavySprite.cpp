/*
 * Builds a flat textured grid and feeds a material the wave settings that its shader reads.
 * OnEnable prepares the components and the material, then runs Apply; OnFrame runs Apply again
 * only when Changed finds a difference. Apply ends by storing the applied values, which Changed
 * compares against in later frames. One field list macro drives the comparison, the storing and
 * the registration, so a field added there joins all three, but Apply must pass it on by hand.
 */
#include "effects/WavySprite.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/render/Material.h"
#include "host/render/Mesh.h"
#include "host/render/RenderAssets.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"

namespace eva {

float WavySprite::StaticSideValue(objSides side) {
  // Not the enum's own number: Left is stored as 3 but yields 4, and None is stored as 4 but
  // yields 0.
  switch (side) {
    case objSides::Top:
      return 1.0f;
    case objSides::Right:
      return 2.0f;
    case objSides::Bottom:
      return 3.0f;
    case objSides::Left:
      return 4.0f;
    case objSides::None:
      break;
  }
  return 0.0f;
}

std::shared_ptr<Mesh> WavySprite::BuildGrid(int divisionsX, int divisionsY, float aspect) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "WavySpriteMesh";
  // Divisions are inner cuts, so 10 give 11 cells and 12 vertices along an axis; negative counts
  // act as 0 and leave one cell.
  const int columns = std::max(0, divisionsX) + 1, rows = std::max(0, divisionsY) + 1;
  // Aspect 2 gives a grid 1 by 0.5, aspect 0.5 gives 0.5 by 1. The negated test also sends NaN
  // down the wide branch.
  const bool wide = !(aspect < 1.0f);
  const float width = wide ? 1.0f : aspect, height = wide ? 1.0f / aspect : 1.0f;
  std::vector<Vec3> vertices, normals;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(columns);
      const float v = static_cast<float>(j) / static_cast<float>(rows);
      vertices.push_back({(u - 0.5f) * width, v * height, 0.0f});
      normals.push_back({0.0f, 0.0f, -1.0f});  // facing a camera that looks along +z
      mesh->uv.push_back({u, v});
    }
  std::vector<std::uint32_t> triangles;
  // Must match the push order above: row by row, columns + 1 vertices in each.
  const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (columns + 1) + i); };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)  // clockwise seen from -z: the front
      triangles.insert(triangles.end(), {at(i, j), at(i, j + 1), at(i + 1, j), at(i, j + 1),
                                         at(i + 1, j + 1), at(i + 1, j)});
  mesh->SetVertices(std::move(vertices));
  mesh->SetNormals(std::move(normals));
  mesh->SetTriangles(0, std::move(triangles));
  mesh->RecalculateBounds();
  return mesh;
}

void WavySprite::OnEnable() {
  // Later enablings keep the same material and only apply the fields again.
  if (!m_built) {
    SceneObject& self = GetObject();
    if (self.Find<MeshFilter>() == nullptr) GetWorld().AddComponent<MeshFilter>(self);
    if (self.Find<MeshRenderer>() == nullptr) GetWorld().AddComponent<MeshRenderer>(self);
    const ShaderInfo* shader = FindShader(kShader);
    m_material = std::make_shared<Material>(shader != nullptr ? *shader : FallbackShader());
    m_material->name = "WavySpriteMaterial";
    m_material->blend = BlendMode::Alpha;
    m_built = true;
  }
  Apply();
}

void WavySprite::OnFrame() {
  if (Changed()) Apply();
}

bool WavySprite::Changed() const {
#define EVA_WAVY_SPRITE_DIFFERS(type, name, init) \
  if (!(name == _##name)) return true;
  EVA_WAVY_SPRITE_FIELDS(EVA_WAVY_SPRITE_DIFFERS)
#undef EVA_WAVY_SPRITE_DIFFERS
  return false;
}

void WavySprite::Apply() {
  float aspect = 1.0f;
  // An image that is absent or has a zero side leaves the aspect at 1, which also avoids a
  // division by zero.
  if (!texture.empty())
    if (auto* render = GetEngine().FindService<RenderService>())
      if (auto image = render->Assets().GetImage(texture);
          image != nullptr && image->width > 0 && image->height > 0)
        aspect = static_cast<float>(image->width) / static_cast<float>(image->height);
  if (auto* filter = FindComponent<MeshFilter>())
    filter->SetMesh(BuildGrid(divisionsX, divisionsY, aspect));
  // Needs the material from OnEnable, so Apply must not run before it.
  Material& m = *m_material;
  m.SetTexture("_MainTex", texture);
  m.SetColor("_Color", tint);
  m.SetFloat("_WaveDirection", static_cast<float>(waveDirection));
  m.SetFloat("_StaticSide", StaticSideValue(staticSide));
  m.SetFloat("_WaveFrequency", waveFrequency);
  m.SetFloat("_WaveForce", waveForce);
  m.SetFloat("_WaveSpeed", waveSpeed);
  if (auto* renderer = FindComponent<MeshRenderer>()) renderer->SetMaterial(m_material, 0);
// Without this copy Changed would stay true and the grid would be rebuilt in every frame.
#define EVA_WAVY_SPRITE_KEEP(type, name, init) _##name = name;
  EVA_WAVY_SPRITE_FIELDS(EVA_WAVY_SPRITE_KEEP)
#undef EVA_WAVY_SPRITE_KEEP
}

void WavySprite::Register(Registry& r) {
  auto b =
      r.Add<WavySprite>("WavySprite", "A texture on a generated grid that a wave shader bends");
#define EVA_WAVY_SPRITE_FIELD(type, name, init) b.Field(#name, &WavySprite::name);
  EVA_WAVY_SPRITE_FIELDS(EVA_WAVY_SPRITE_FIELD)
#undef EVA_WAVY_SPRITE_FIELD
#define EVA_WAVY_SPRITE_COPY(type, name, init) \
  b.Field("_" #name, &WavySprite::_##name, FieldAccess::Hidden);
  EVA_WAVY_SPRITE_FIELDS(EVA_WAVY_SPRITE_COPY)
#undef EVA_WAVY_SPRITE_COPY
}

}  // namespace eva
