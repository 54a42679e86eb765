#include "effects/Underwater.h"

#include <algorithm>
#include <map>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"

namespace eva {

namespace {

// The live zones of each world, in scene order. Zones join when they become live and leave when
// they stop, so the list never holds a dead one.
// Never destroyed: the registry's prototype of the kind outlives every other static.
std::map<const World*, std::vector<Underwater*>>& AllZones() {
  static auto* zones = new std::map<const World*, std::vector<Underwater*>>;
  return *zones;
}

std::vector<Underwater*>& LiveZones(const World& world) {
  return AllZones()[&world];
}

}  // namespace

Underwater::~Underwater() {
  for (auto& [world, zones] : AllZones())
    zones.erase(std::remove(zones.begin(), zones.end(), this), zones.end());
}

void Underwater::OnEnable() {
  auto& zones = LiveZones(GetWorld());
  const auto at = std::find_if(zones.begin(), zones.end(),
                               [&](const Underwater* z) { return z->Order() > Order(); });
  zones.insert(at, this);
}

void Underwater::OnDisable() {
  auto& all = AllZones();
  if (auto it = all.find(&GetWorld()); it != all.end()) {
    std::erase(it->second, this);
    if (it->second.empty()) all.erase(it);
  }
  m_looked = false;
}

FogSettings* Underwater::Fog() const {
  auto* render = GetEngine().FindService<RenderService>();
  return render != nullptr ? &render->Fog() : nullptr;
}

void Underwater::OnStart() {
  // Another zone's underwater fog is not the scene's: take the fog that zone saved.
  for (const Underwater* z : LiveZones(GetWorld()))
    if (z != this && z->Started() && z->m_looked) {
      defaultFog = z->defaultFog;
      defaultFogColor = z->defaultFogColor;
      defaultFogDensity = z->defaultFogDensity;
      m_defaultMode = z->m_defaultMode;
      return;
    }
  const FogSettings* fog = Fog();
  if (fog == nullptr) return;
  defaultFog = fog->enabled;
  defaultFogColor = fog->color;
  defaultFogDensity = fog->density;
  m_defaultMode = static_cast<int>(fog->mode);
}

void Underwater::SetFog(bool underwater) {
  FogSettings* fog = Fog();
  if (fog == nullptr) return;
  if (underwater) {
    fog->enabled = true;
    fog->color = fogColor;
    fog->density = density;
    fog->mode = FogMode::ExponentialSquared;
  } else {
    fog->enabled = defaultFog;
    fog->color = defaultFogColor;
    fog->density = defaultFogDensity;
    fog->mode = static_cast<FogMode>(m_defaultMode);
  }
}

bool Underwater::Below() const {
  const SceneObject& plane = *waterPlane;
  const Vec3 own = GetObject().Position();
  if (plane.Find<Renderer>() == nullptr) return own.y < plane.Position().y;
  const float localY = plane.InverseTransformPoint(own).y;
  // The plane's local y axis in the world: pointing down, its local "below" is the world's above.
  const Vec3 up = Vec3(plane.LocalToWorld() * Vec4(0.0f, 1.0f, 0.0f, 0.0f));
  return up.y < 0.0f ? localY > 0.0f : localY < 0.0f;
}

void Underwater::OnFrame() {
  if (!waterPlane) {
    m_looked = false;
    return;
  }
  m_under = Below();
  m_looked = true;
  // The fog all live zones agree on: underwater (the first such zone's) if any object is under.
  for (Underwater* z : LiveZones(GetWorld()))
    if (z->m_looked && z->m_under) {
      z->SetFog(true);
      return;
    }
  SetFog(false);
}

void Underwater::Register(Registry& r) {
  r.Add<Underwater>("Underwater", "Underwater fog while the object is below the water plane")
      .Field("waterPlane", &Underwater::waterPlane)
      .Field("defaultFog", &Underwater::defaultFog, FieldAccess::Hidden)
      .Field("defaultFogColor", &Underwater::defaultFogColor, FieldAccess::Hidden)
      .Field("defaultFogDensity", &Underwater::defaultFogDensity, FieldAccess::Hidden)
      .Field("fogColor", &Underwater::fogColor)
      .Field("density", &Underwater::density)
      .Snapshot([](const Underwater& u, OrderedJson& entry) {
        static constexpr const char* kModes[] = {"Linear", "Exponential", "ExponentialSquared"};
        entry["state"] = {{"under", u.IsUnder()},
                          {"defaultFogMode", kModes[std::clamp(u.DefaultFogMode(), 0, 2)]}};
      });
}

}  // namespace eva
