// The navigation service: the scene's mesh (built or taken from the cache), the queries, and
// the frame update of the agents (in NavCrowd.cpp).

#include "host/navigation/NavigationService.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>

#include "host/core/World.h"
#include "host/navigation/NavImpl.h"

namespace eva {

namespace {

constexpr std::size_t kCacheSize = 4;  // meshes kept for scenes loaded again
constexpr int kMaxQueryNodes = 4096;
constexpr int kMaxPath = 512;

}  // namespace

NavigationService::NavigationService(Engine& engine) : m_impl(std::make_unique<Impl>(engine)) {}
NavigationService::~NavigationService() = default;

const NavigationService::Stats& NavigationService::GetStats() const {
  return m_impl->stats;
}

void NavigationService::OnSceneLoaded(const SceneSettings& settings) {
  Impl& m = *m_impl;
  // Agents of the old scene left in their disable hooks when the world was cleared; any still
  // here (objects kept across the load) are placed again on the new mesh.
  for (AgentRec& r : m.agents) r.crowdIndex = -1;
  m.crowd.reset();
  m.query.reset();
  m.mesh.reset();
  m.settings = settings.Get<NavigationSettings>();
  m.built = false;
  m.problemReported = false;
  m.problem.clear();
}

void NavigationService::OnFrameBegin() {
  if (!m_impl->built) m_impl->Build();
}

bool NavigationService::HasMesh() {
  if (!m_impl->built) m_impl->Build();
  if (!m_impl->mesh) m_impl->ReportProblem();
  return m_impl->mesh != nullptr;
}

void NavigationService::Rebuild() {
  Impl& m = *m_impl;
  m.cache.clear();
  for (std::uint32_t i = 0; i < m.agents.size(); ++i)
    if (m.agents[i].agent != nullptr) m.Unplace(i);
  m.crowd.reset();
  m.query.reset();
  m.mesh.reset();
  m.problemReported = false;
  m.Build();
}

int NavigationService::AreaFromName(std::string_view name) const {
  return AreaIndex(m_impl->settings, name);
}

bool NavigationService::SamplePosition(const Vec3& p, float maxDistance, std::uint32_t areaMask,
                                       NavMeshHit& hit) {
  if (!HasMesh() || !(maxDistance >= 0.0f) || !std::isfinite(p.x + p.y + p.z)) return false;
  Impl& m = *m_impl;
  dtQueryFilter f = m.filter;
  f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffffu));
  const float r = std::min(maxDistance, 1e4f);
  const float half[3] = {r, r, r};
  Vec3 on;
  const dtPolyRef ref = m.Nearest(p, half, f, on);
  if (ref == 0) return false;
  const float d = glm::length(on - p);
  if (d > maxDistance) return false;
  unsigned char area = 0;
  m.mesh->getPolyArea(ref, &area);
  hit.position = on;
  hit.distance = d;
  hit.area = area;
  return true;
}

NavPathStatus NavigationService::CalculatePath(const Vec3& from, const Vec3& to,
                                               std::uint32_t areaMask, std::vector<Vec3>& corners) {
  corners.clear();
  if (!HasMesh()) return NavPathStatus::Invalid;
  Impl& m = *m_impl;
  dtQueryFilter f = m.filter;
  f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffffu));
  const float half[3] = {2.0f, 4.0f, 2.0f};
  Vec3 start, end;
  const dtPolyRef startRef = m.Nearest(from, half, f, start);
  dtPolyRef endRef = m.Nearest(to, half, f, end);
  if (endRef == 0) endRef = m.NearestAnywhere(to, end);
  if (startRef == 0 || endRef == 0) return NavPathStatus::Invalid;
  dtPolyRef path[kMaxPath];
  int count = 0;
  const dtStatus st =
      m.query->findPath(startRef, endRef, &start.x, &end.x, &f, path, &count, kMaxPath);
  if (dtStatusFailed(st) || count == 0) return NavPathStatus::Invalid;
  bool partial = path[count - 1] != endRef || dtStatusDetail(st, DT_PARTIAL_RESULT);
  if (path[count - 1] != endRef)
    m.query->closestPointOnPoly(path[count - 1], &to.x, &end.x, nullptr);
  float points[kMaxPath * 3];
  int n = 0;
  m.query->findStraightPath(&start.x, &end.x, path, count, points, nullptr, nullptr, &n, kMaxPath);
  for (int i = 0; i < n; ++i)
    corners.emplace_back(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  return partial ? NavPathStatus::Partial : NavPathStatus::Complete;
}

// --- building
// -------------------------------------------------------------------------------------

void NavigationService::Impl::ReportProblem() {
  if (problemReported || problem.empty()) return;
  problemReported = true;
  engine.Log().Warning("no navigation mesh in scene \"{}\": {}; agents stand still", SceneName(),
                       problem);
}

std::string NavigationService::Impl::SceneName() const {
  return engine.ActiveSceneName().empty() ? std::string("(none)") : engine.ActiveSceneName();
}

void NavigationService::Impl::Build() {
  MakeMesh();
  if (mesh) {
    PlaceAll();
    return;
  }
  for (const AgentRec& r : agents)
    if (r.agent != nullptr) {
      ReportProblem();
      break;
    }
}

void NavigationService::Impl::MakeMesh() {
  built = true;
  stats.triangles = 0;
  stats.polygons = 0;
  problem.clear();
  if (!settings.enabled) return;
  NavGeometry g;
  GatherNavGeometry(engine.GetWorld(), settings, engine.Log(), g);
  if (g.TriangleCount() == 0) {
    problem = "the scene has no static colliders or navigation geometry";
    return;
  }
  const std::uint64_t key = HashNavInputs(g, settings);
  const CacheEntry* entry = nullptr;
  for (auto it = cache.begin(); it != cache.end(); ++it)
    if (it->key == key) {
      std::rotate(it, it + 1, cache.end());  // most recent last
      entry = &cache.back();
      ++stats.cacheHits;
      break;
    }
  if (entry == nullptr) {
    NavBuildResult r = BuildNavMeshData(g, settings);
    ++stats.builds;
    if (r.data.empty()) {
      problem = r.problem;
      return;
    }
    if (cache.size() == kCacheSize) cache.erase(cache.begin());
    cache.push_back({key, std::move(r.data), r.polygons, g.TriangleCount()});
    entry = &cache.back();
  }
  auto* data = static_cast<unsigned char*>(dtAlloc(entry->data.size(), DT_ALLOC_PERM));
  std::copy(entry->data.begin(), entry->data.end(), data);
  mesh.reset(dtAllocNavMesh());
  if (!mesh ||
      dtStatusFailed(mesh->init(data, static_cast<int>(entry->data.size()), DT_TILE_FREE_DATA))) {
    if (!mesh) dtFree(data);
    mesh.reset();
    problem = "Detour could not load the mesh data";
    return;
  }
  query.reset(dtAllocNavMeshQuery());
  if (!query || dtStatusFailed(query->init(mesh.get(), kMaxQueryNodes))) {
    query.reset();
    mesh.reset();
    problem = "Detour could not make a query for the mesh";
    return;
  }
  stats.triangles = entry->triangles;
  stats.polygons = entry->polygons;
  UpdateFilter();
}

void NavigationService::Impl::UpdateFilter() {
  filter = dtQueryFilter();
  filter.setIncludeFlags(0xffff);
  filter.setExcludeFlags(0);
  for (int i = 0; i < DT_MAX_AREAS; ++i) filter.setAreaCost(i, 1.0f);
  for (std::size_t i = 0; i < settings.areas.size(); ++i)
    filter.setAreaCost(static_cast<int>(i) + 2, settings.areas[i].cost);
}

dtPolyRef NavigationService::Impl::Nearest(const Vec3& p, const float* half, const dtQueryFilter& f,
                                           Vec3& onMesh) const {
  if (!query) return 0;
  dtPolyRef ref = 0;
  float out[3] = {p.x, p.y, p.z};
  if (dtStatusFailed(query->findNearestPoly(&p.x, half, &f, &ref, out))) return 0;
  if (ref != 0) onMesh = Vec3(out[0], out[1], out[2]);
  return ref;
}

dtPolyRef NavigationService::Impl::NearestAnywhere(const Vec3& p, Vec3& onMesh) const {
  if (!mesh || !std::isfinite(p.x + p.y + p.z)) return 0;
  for (float r : {2.0f, 10.0f, 50.0f}) {
    const float half[3] = {r, std::max(4.0f, r), r};
    if (dtPolyRef ref = Nearest(p, half, filter, onMesh)) return ref;
  }
  // Farther than that: a box that reaches the whole mesh.
  const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh.get())->getTile(0);
  if (tile == nullptr || tile->header == nullptr) return 0;
  float half[3];
  for (int k = 0; k < 3; ++k)
    half[k] =
        std::max(std::fabs(p[k] - tile->header->bmin[k]), std::fabs(p[k] - tile->header->bmax[k])) +
        1.0f;
  return Nearest(p, half, filter, onMesh);
}

}  // namespace eva
