/*
 * Gives scene objects their drawable parts: which mesh and material an object is drawn with, where
 * it lies in the world, and how these kinds and the fog settings are read from scene data. A
 * lookup takes the object's own copy first, then what was read with the scene, then a file named
 * at run time and fetched through the render service's assets, and last a default. Results are
 * cached in the component, so the lookups double as loaders and are not const. RegisterRenderKinds
 * ties it together by adding each kind and the fog setting to the registry.
 */
#include <cmath>

#include <fmt/core.h>

#include "host/core/Excerpt.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/render/Camera.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"

namespace eva {

// --- MeshFilter ---------------------------------------------------------------------------------

const Mesh* MeshFilter::SharedMesh() {
  if (m_own) return m_own.get();
  if (mesh.name.empty()) return nullptr;
  if (mesh.mesh) return mesh.mesh.get();     // read with the scene
  // A failed lookup leaves m_shared null, so it is tried again on the next call, while a success
  // is kept until the name differs from m_loaded. Without a render service only the primitive
  // meshes can be found.
  if (!m_shared || m_loaded != mesh.name) {  // a name set at run time
    m_loaded = mesh.name;
    if (RenderService* s = GetEngine().FindService<RenderService>())
      m_shared = s->Assets().GetMesh(mesh.name);
    else
      m_shared = PrimitiveMesh(mesh.name);
  }
  return m_shared.get();
}

// Copy on first edit: the shared mesh may be in use by other objects, so it is duplicated and only
// the duplicate is handed out. With nothing to copy the object starts from an empty mesh. Later
// calls return the same copy.
Mesh& MeshFilter::EditMesh() {
  if (!m_own) {
    const Mesh* shared = SharedMesh();
    m_own = shared ? std::make_shared<Mesh>(*shared) : std::make_shared<Mesh>();
    if (m_own->name.empty()) m_own->name = GetObject().Name();
    m_own->MarkChanged();
  }
  return *m_own;
}

// A null pointer drops the object's own mesh, and SharedMesh goes back to the named one.
void MeshFilter::SetMesh(std::shared_ptr<Mesh> m) {
  m_own = std::move(m);
}

void MeshFilter::Register(Registry& r) {
  r.Add<MeshFilter>("MeshFilter", "The mesh an object's MeshRenderer draws")
      .Field("mesh", &MeshFilter::mesh)
      // A mesh of its own (EditMesh, SetMesh) replaces the named one.
      .Snapshot([](const MeshFilter& f, OrderedJson& entry) {
        entry["state"] = {{"ownMesh", f.HasOwnMesh()}};
      });
}

// --- Renderer
// -------------------------------------------------------------------------------------

Renderer::Slot& Renderer::SlotAt(int i) {
  // An empty list still counts as one slot, so material 0 can be asked for on each renderer: with
  // no materials 0 passes and 1 throws, with three 0 to 2 pass. m_slots grows to this size but is
  // not shrunk here.
  const std::size_t n = std::max<std::size_t>(1, materials.size());
  if (i < 0 || static_cast<std::size_t>(i) >= n)
    ThrowEngineError(
        fmt::format("{} has {} materials; material {} does not exist", KindName(), n, i));
  if (m_slots.size() < n) m_slots.resize(n);
  return m_slots[static_cast<std::size_t>(i)];
}

const Material& Renderer::DefaultMaterial() const {
  static const Material standard(*FindShader("Standard"));
  if (RenderService* s = GetEngine().FindService<RenderService>()) return s->DefaultMaterial();
  return standard;
}

// Looks in the order own copy, resolved shared material, default. The returned reference points
// into the slot or at a default, so replacing the slot's material can end its life.
const Material& Renderer::SharedMaterial(int i) {
  Slot& slot = SlotAt(i);
  if (slot.own) return *slot.own;
  if (!slot.resolved) {
    // Set before the lookup, so a path that cannot be loaded is tried once and not on each frame.
    // While it stays set, changes to the materials entry are not looked at here.
    slot.resolved = true;
    if (static_cast<std::size_t>(i) < materials.size()) {
      const MaterialSlot& m = materials[static_cast<std::size_t>(i)];
      if (m.inline_) {
        slot.shared = m.inline_;     // inline, or a file read with the scene
      } else if (!m.path.empty()) {  // a path set at run time
        if (RenderService* s = GetEngine().FindService<RenderService>())
          slot.shared = s->Assets().GetMaterial(m.path);
        // A path that gave nothing, or no render service, shows the fallback shader. An entry with
        // neither material nor path leaves shared null and gets DefaultMaterial instead.
        if (!slot.shared) slot.shared = std::make_shared<Material>(FallbackShader());
      }
    }
  }
  // The noted flag lives on the material, not the slot, so a material shared by many renderers is
  // warned about once.
  if (slot.shared && !slot.shared->note.empty() && !slot.shared->noted) {
    slot.shared->noted = true;
    const MaterialSlot& m = materials[static_cast<std::size_t>(i)];
    Log().Warning("{}: material {}: {}", World::Describe(*this),
                  m.path.empty() ? fmt::format("{}", i) : fmt::format("\"{}\"", m.path),
                  slot.shared->note);
  }
  return slot.shared ? *slot.shared : DefaultMaterial();
}

// Unlike SlotAt this neither throws nor grows m_slots, which lets a const snapshot ask about slots
// that were never used.
const Material* Renderer::OwnCopy(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= m_slots.size()) return nullptr;
  return m_slots[static_cast<std::size_t>(i)].own.get();
}

void Renderer::WriteSnapshot(const Renderer& renderer, OrderedJson& entry) {
  OrderedJson list = OrderedJson::array();
  const int n = std::max(1, renderer.MaterialCount());
  for (int i = 0; i < n; ++i) {
    const Material* own = renderer.OwnCopy(i);
    if (own == nullptr) {
      // The null keeps positions aligned with material indices: of three materials with only the
      // second copied, the list is null, object, null.
      list.push_back(nullptr);
      continue;
    }
    list.push_back({{"name", own->name},
                    {"color", ToOrderedJson(EncodeValue(own->color))},
                    {"textureOffset", ToOrderedJson(EncodeValue(own->textureOffset))}});
  }
  entry["state"] = {{"materials", std::move(list)}};
}

Material& Renderer::OwnMaterial(int i) {
  Slot& slot = SlotAt(i);
  if (!slot.own) {
    // SlotAt has already grown m_slots, so the nested call inside SharedMaterial does not resize
    // it and slot stays valid. The copy may come from the default material when the slot names
    // none.
    slot.own = std::make_shared<Material>(SharedMaterial(i));
    slot.own->name += " (Instance)";
  }
  return *slot.own;
}

// An empty list gets one entry first. That does not make room for a higher index, which SlotAt
// still refuses. A null material removes the override.
void Renderer::SetMaterial(std::shared_ptr<Material> m, int i) {
  if (materials.empty()) materials.resize(1);
  SlotAt(i).own = std::move(m);
}

// --- MeshRenderer
// ---------------------------------------------------------------------------------

Bounds MeshRenderer::WorldBounds() {
  // An object without a MeshFilter, or whose filter has no mesh, gives default bounds.
  MeshFilter* f = GetObject().Find<MeshFilter>();
  const Mesh* m = f ? f->SharedMesh() : nullptr;
  if (m == nullptr) return {};
  return m->GetBounds().Transformed(GetObject().LocalToWorld());
}

// The address of a base class member has the type of the base, so the cast turns it into a member
// of the kind being registered.
void MeshRenderer::Register(Registry& r) {
  r.Add<MeshRenderer>("MeshRenderer", "Draws the object's MeshFilter mesh with its materials")
      .Field("materials",
             static_cast<std::vector<MaterialSlot> MeshRenderer::*>(&Renderer::materials))
      .Snapshot([](const MeshRenderer& c, OrderedJson& entry) { WriteSnapshot(c, entry); });
}

// --- LineRenderer
// ---------------------------------------------------------------------------------

void LineRenderer::SetPositionCount(int n) {
  n = std::max(0, n);
  // Growing repeats the last point, so new segments have no length until they are set: two points
  // A, B resized to 4 become A, B, B, B. An empty line grows with points at the origin.
  positions.resize(static_cast<std::size_t>(n), positions.empty() ? Vec3(0.0f) : positions.back());
}

void LineRenderer::SetPosition(int i, const Vec3& p) {
  if (i < 0 || i >= PositionCount())
    ThrowEngineError(
        fmt::format("LineRenderer has {} points; point {} does not exist", PositionCount(), i));
  positions[static_cast<std::size_t>(i)] = p;
}

Vec3 LineRenderer::GetPosition(int i) const {
  if (i < 0 || i >= PositionCount())
    ThrowEngineError(
        fmt::format("LineRenderer has {} points; point {} does not exist", PositionCount(), i));
  return positions[static_cast<std::size_t>(i)];
}

// Points are returned by value in both cases; local ones go through the object's transform on each
// call, so they follow it as it moves.
std::vector<Vec3> LineRenderer::WorldPoints() const {
  if (useWorldSpace) return positions;
  std::vector<Vec3> out;
  out.reserve(positions.size());
  for (const Vec3& p : positions) out.push_back(GetObject().TransformPoint(p));
  return out;
}

Bounds LineRenderer::WorldBounds() {
  Bounds b;
  for (const Vec3& p : WorldPoints()) b.Add(p);
  return b;
}

// Lines fall back to an unlit material where other renderers use the Standard one.
const Material& LineRenderer::DefaultMaterial() const {
  static const Material unlit(*FindShader("Unlit/Color"));
  if (RenderService* s = GetEngine().FindService<RenderService>()) return s->DefaultLineMaterial();
  return unlit;
}

void LineRenderer::Register(Registry& r) {
  r.Add<LineRenderer>("LineRenderer", "Draws a line strip through its points")
      .Field("materials",
             static_cast<std::vector<MaterialSlot> LineRenderer::*>(&Renderer::materials))
      .Field("positions", &LineRenderer::positions)
      .Field("width", &LineRenderer::width)
      .Field("useWorldSpace", &LineRenderer::useWorldSpace)
      .Snapshot([](const LineRenderer& c, OrderedJson& entry) { WriteSnapshot(c, entry); });
}

// --- Camera, Light, Text
// --------------------------------------------------------------------------

void Camera::Register(Registry& r) {
  r.Add<Camera>("Camera", "The view the frame is drawn from (the main camera: highest depth)")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("depth", &Camera::depth);
}

void Light::Register(Registry& r) {
  r.Add<Light>("Light", "A directional, point or spot light")
      .Field("type", &Light::type)
      .Field("color", &Light::color)
      .Field("intensity", &Light::intensity)
      .Field("range", &Light::range)
      .Field("spotAngle", &Light::spotAngle);
}

void Text::Register(Registry& r) {
  r.Add<Text>("Text", "A text element on the screen, in an anchor rectangle")
      .Field("text", &Text::text)
      .Field("font", &Text::font)
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Field("anchorMin", &Text::anchorMin)
      .Field("anchorMax", &Text::anchorMax);
}

namespace {

// "fog": {"enabled": true, "color": [r, g, b, a], "mode": "ExponentialSquared", "density": 0.02,
//         "start": 0, "end": 300}
struct FogCodec {
  static Json Schema() {
    return {{"type", "object"},
            {"additionalProperties", false},
            {"properties",
             {{"enabled", {{"type", "boolean"}}},
              {"color", NumberArraySchema(3, 4)},
              {"mode", {{"enum", {"Linear", "Exponential", "ExponentialSquared"}}}},
              {"density", {{"type", "number"}, {"minimum", 0}}},
              {"start", {{"type", "number"}, {"minimum", 0}}},
              {"end", {{"type", "number"}, {"minimum", 0}}}}}};
  }
  // Keys that are absent keep the value fog came in with. A bad key is reported and the loop goes
  // on, so one pass can report several. The limits and names here must stay in step with Schema,
  // and the path with the name given in RegisterRenderKinds.
  static void Decode(const Json& j, FogSettings& fog, const SettingsError& error) {
    if (!j.is_object())
      return error("/settings/fog", fmt::format("expected an object, got {}", JsonTypeName(j)));
    for (const auto& [key, value] : j.items()) {
      const std::string where = "/settings/fog/" + Excerpt(key);
      if (key == "enabled") {
        if (value.is_boolean())
          fog.enabled = value.get<bool>();
        else
          error(where, "expected true or false");
      } else if (key == "color") {
        // Passes a pointer to the first of four floats, which relies on r, g, b and a lying next
        // to each other in Color. Alpha may be left out.
        if (auto e = DecodeFloats(value, &fog.color.r, 4, 3, "[r, g, b] or [r, g, b, a]"))
          error(where, *e);
        else if (!std::isfinite(fog.color.r) || !std::isfinite(fog.color.g) ||
                 !std::isfinite(fog.color.b) || !std::isfinite(fog.color.a))
          error(where, "the colour must be finite numbers");
      } else if (key == "mode") {
        static constexpr std::pair<std::string_view, FogMode> kModes[] = {
            {"Linear", FogMode::Linear},
            {"Exponential", FogMode::Exponential},
            {"ExponentialSquared", FogMode::ExponentialSquared}};
        bool known = false;
        // Names match exactly, so "linear" is refused. The type is tested before the string is
        // read.
        for (const auto& [name, mode] : kModes)
          if (value.is_string() && value.get<std::string>() == name) {
            fog.mode = mode;
            known = true;
          }
        if (!known) error(where, "expected \"Linear\", \"Exponential\" or \"ExponentialSquared\"");
      } else if (key == "density" || key == "start" || key == "end") {
        float& out = key == "density" ? fog.density : key == "start" ? fog.start : fog.end;
        // The sign is tested as a double and finiteness as a float, because a number such as 1e39
        // is finite as a double but does not fit the float it is stored in.
        if (value.is_number() && value.get<double>() >= 0.0 && std::isfinite(value.get<float>()))
          out = value.get<float>();
        else
          error(where, "expected a finite number of at least 0");
      } else {
        error(where, "unknown fog setting (enabled, color, mode, density, start, end)");
      }
    }
  }
};

}  // namespace

void RegisterRenderKinds(Registry& registry) {
  Camera::Register(registry);
  MeshFilter::Register(registry);
  MeshRenderer::Register(registry);
  LineRenderer::Register(registry);
  Light::Register(registry);
  Text::Register(registry);
  registry.Setting<FogSettings, FogCodec>(
      "fog", "Fog over the view: linear, exponential or exponential-squared");
}

}  // namespace eva
