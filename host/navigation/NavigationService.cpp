// The navigation service: the scene's mesh (built or taken from the cache), the queries, and
// the frame update of the agents (in NavCrowd.cpp).

#include "host/navigation/NavigationService.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "host/core/World.h"
#include "host/navigation/NavImpl.h"

namespace eva {

namespace {

// The least recently used mesh goes when a fifth comes.
constexpr std::size_t kCacheSize = 4;  // meshes kept for scenes loaded again
// The search nodes a query may hold. A search that runs out of them ends with a partial path.
constexpr int kMaxQueryNodes = 4096;
// Bounds both the polygons of a path and its corners in CalculatePath, whose arrays are on the
// stack.
constexpr int kMaxPath = 512;

}  // namespace

NavigationService::NavigationService(Engine& engine) : m_impl(std::make_unique<Impl>(engine)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
NavigationService::~NavigationService() = default;

const NavigationService::Stats& NavigationService::GetStats() const {
  return m_impl->stats;
}

void NavigationService::OnSceneLoaded(const SceneSettings& settings) {
  Impl& m = *m_impl;
  // Agents of the old scene left in their disable hooks when the world was cleared; any still
  // here (objects kept across the load) are placed again on the new mesh.
  for (AgentRec& r : m.agents) r.crowdIndex = -1;
  // Crowd and query hold pointers to the mesh, so they go before it.
  m.crowd.reset();
  m.query.reset();
  m.mesh.reset();
  m.settings = settings.Get<NavigationSettings>();
  // Only marks the mesh as due; the first query or frame builds it, once the scene's objects
  // exist. The cache stays, so a scene loaded again can skip the build.
  m.built = false;
  m.problemReported = false;
  m.problem.clear();
}

void NavigationService::OnFrameBegin() {
  if (!m_impl->built) m_impl->Build();
}

bool NavigationService::HasMesh() {
  // Builds on demand, so a query made before the first frame is answered. The built flag is set
  // after a failure too, so a scene without a mesh does not pay for a build at each call.
  if (!m_impl->built) m_impl->Build();
  if (!m_impl->mesh) m_impl->ReportProblem();
  return m_impl->mesh != nullptr;
}

void NavigationService::Rebuild() {
  Impl& m = *m_impl;
  // Forces a new build even when the inputs are the same, though a baked file that still matches
  // is taken first.
  m.cache.clear();
  // Agents leave while the crowd still exists; Build places them again when it gets a mesh.
  for (std::uint32_t i = 0; i < m.agents.size(); ++i)
    if (m.agents[i].agent != nullptr) m.Unplace(i);
  m.crowd.reset();
  m.query.reset();
  m.mesh.reset();
  m.problemReported = false;
  m.Build();
}

void NavigationService::SetBuildLimits(const NavBuildLimits& limits) {
  // Takes effect at the next build. The limits are part of the key, so a mesh made under other
  // limits is not reused.
  m_impl->limits = limits;
}

int NavigationService::AreaFromName(std::string_view name) const {
  return AreaIndex(m_impl->settings, name);
}

bool NavigationService::SamplePosition(const Vec3& p, float maxDistance, std::uint32_t areaMask,
                                       NavMeshHit& hit) {
  // Written as a negation so that a NaN distance is refused along with negative ones.
  if (!HasMesh() || !(maxDistance >= 0.0f) || !Finite(p)) return false;
  Impl& m = *m_impl;
  dtQueryFilter f = m.filter;
  // Bit i of the mask admits area i, matching the flags the build gave the polygons. An empty mask
  // admits none.
  f.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffffu));
  // Capped so that an infinite distance still makes a finite box.
  const float r = std::min(maxDistance, 1e4f);
  const float half[3] = {r, r, r};
  Vec3 on;
  const dtPolyRef ref = m.Nearest(p, half, f, on);
  if (ref == 0) return false;
  const float d = glm::length(on - p);
  // The box reaches farther at its corners than the distance allows: with a maximum of 1, a point
  // at (0.9, 0.9, 0) from p is in the box but 1.27 away.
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
  // The start must have mesh within 2 m sideways and 4 m up or down. The end is looked for here
  // first and then anywhere, so only the start can be too far off.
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
  // When the end cannot be reached, Detour returns the way to the polygon that came nearest to it,
  // so the last polygon differs from endRef. The status also tells of a search cut short.
  bool partial = path[count - 1] != endRef || dtStatusDetail(st, DT_PARTIAL_RESULT);
  if (path[count - 1] != endRef) {
    // The path then ends at the point of that last polygon nearest the target. The target is first
    // taken near the mesh, since Detour would overflow on one very far off.
    const Vec3 at = m.Inside(to);
    m.query->closestPointOnPoly(path[count - 1], &at.x, &end.x, nullptr);
  }
  float points[kMaxPath * 3];
  int n = 0;
  // Turns the row of polygons into the corners of the shortest line through them, with both start
  // and end among the points.
  m.query->findStraightPath(&start.x, &end.x, path, count, points, nullptr, nullptr, &n, kMaxPath);
  for (int i = 0; i < n; ++i)
    corners.emplace_back(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  return partial ? NavPathStatus::Partial : NavPathStatus::Complete;
}

// --- building
// -------------------------------------------------------------------------------------

void NavigationService::Impl::ReportProblem() {
  // The reason is empty when the settings turn navigation off, so that choice gives no warning.
  // Otherwise there is one per scene load or rebuild.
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
  // A scene without a mesh is worth a warning only if an agent waits for one. Slots with a null
  // agent are free. HasMesh still reports the problem if a query comes later.
  for (const AgentRec& r : agents)
    if (r.agent != nullptr) {
      ReportProblem();
      break;
    }
}

// False with an empty problem means navigation is off; false with a text means the geometry cannot
// be used. Callers tell the two apart by that. The key is set only on true.
bool NavigationService::Impl::Inputs(NavGeometry& g, std::uint64_t& key) {
  if (!settings.enabled) return false;
  // Must be set before gathering, as triangles are counted against it while they are added.
  g.maxTriangles = limits.maxTriangles;
  GatherNavGeometry(engine.GetWorld(), settings, engine.Log(), g);
  if (g.Full()) {
    problem = fmt::format(
        "its geometry has {} input triangles, more than the {} a build takes (the mesh is built "
        "before the first frame): give decoration a rigid body or no collider, or turn "
        "navigation off with \"enabled\": false",
        g.offered, g.maxTriangles);
    return false;
  }
  if (g.TriangleCount() == 0) {
    problem = "the scene has no static colliders or navigation geometry";
    return false;
  }
  key = HashNavInputs(g, settings, limits);
  return true;
}

std::filesystem::path NavigationService::Impl::BakeFile() const {
  return bakeFolder / (SceneName() + ".navmesh");
}

std::optional<NavBake> NavigationService::Impl::ReadBake(std::uint64_t key) {
  if (bakeFolder.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = BakeFile();
  // Each use but the silent return for a missing folder ends here: a warning, then no bake, which
  // sends MakeMesh on to build.
  const auto rebuild = [&](const std::string& why) {
    engine.Log().Warning("navigation mesh of scene \"{}\": {}; building it in the first frame",
                         SceneName(), why);
    return std::nullopt;
  };
  if (!std::filesystem::exists(file, ec)) {
    // A scene folder without baked meshes builds them, as tests and tools do, without a word.
    if (!std::filesystem::is_directory(bakeFolder, ec)) return std::nullopt;
    return rebuild(
        fmt::format("no baked mesh {} (`eva bake-navigation` writes it)", file.string()));
  }
  std::string why;
  auto bake = ReadNavBake(file, why);
  if (!bake)
    return rebuild(fmt::format("the baked mesh {} cannot be read: {}", file.string(), why));
  // The key covers the build limits too, so a bake made under other limits counts as stale.
  if (bake->key != key)
    return rebuild(fmt::format(
        "the baked mesh {} is stale: the scene's geometry or navigation settings changed since "
        "it was baked (`eva bake-navigation` bakes it again)",
        file.string()));
  return bake;
}

// Looks in the cache, then for a bake, then builds, each under the same key. It leaves mesh and
// query both set, or both null.
void NavigationService::Impl::MakeMesh() {
  // Set before anything can fail, so that a failure is not tried again.
  built = true;
  stats.triangles = 0;
  stats.polygons = 0;
  problem.clear();
  NavGeometry g;
  std::uint64_t key = 0;
  if (!Inputs(g, key)) return;
  const CacheEntry* entry = nullptr;
  for (auto it = cache.begin(); it != cache.end(); ++it)
    if (it->key == key) {
      // A hit moves to the back: A B C D with a hit on B becomes A C D B. The front is therefore
      // the one to drop when the cache is full.
      std::rotate(it, it + 1, cache.end());  // most recent last
      entry = &cache.back();
      ++stats.cacheHits;
      break;
    }
  if (entry == nullptr) {
    if (auto bake = ReadBake(key)) {
      ++stats.baked;
      // A bake can record that the build failed. Its reason is taken over, which spares the first
      // frame a build that would fail again.
      if (bake->data.empty()) {
        problem = bake->problem;
        return;
      }
      if (cache.size() == kCacheSize) cache.erase(cache.begin());
      cache.push_back(
          {key, std::move(bake->data), bake->polygons, static_cast<std::size_t>(bake->triangles)});
      entry = &cache.back();
    }
  }
  if (entry == nullptr) {
    NavBuildResult r = BuildData(g);
    if (r.data.empty()) {
      problem = r.problem;
      return;
    }
    if (cache.size() == kCacheSize) cache.erase(cache.begin());
    cache.push_back({key, std::move(r.data), r.polygons, g.TriangleCount()});
    entry = &cache.back();
  }
  // Detour gets its own copy. It frees the block with the mesh and writes links into it, so the
  // cached bytes must stay as they were for the next load.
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
  // The build makes a single tile, so its bounds are those of the whole mesh. Detour's non-const
  // getTile is private, so the cast picks the public one.
  const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh.get())->getTile(0);
  boundsMin = Vec3(tile->header->bmin[0], tile->header->bmin[1], tile->header->bmin[2]);
  boundsMax = Vec3(tile->header->bmax[0], tile->header->bmax[1], tile->header->bmax[2]);
  stats.triangles = entry->triangles;
  stats.polygons = entry->polygons;
  UpdateFilter();
}

// Counts failed builds too, and keeps their figures in the stats. Both MakeMesh and Bake build
// through here.
NavBuildResult NavigationService::Impl::BuildData(const NavGeometry& g) {
  NavBuildResult r = BuildNavMeshData(g, settings, limits);
  ++stats.builds;
  stats.cellSize = r.cellSize;
  stats.voxels = r.voxels;
  stats.columnWork = r.columnWork;
  // Coarser cells are announced only when they led to a mesh; a failed build has its own reason.
  if (!r.coarser.empty() && r.data.size() > 0)
    engine.Log().Warning(
        "navigation mesh of scene \"{}\": {}; built with cells of {:.3g} m (set "
        "\"cellSize\" in the scene's navigation settings to {:.3g} or more to choose so)",
        SceneName(), r.coarser, r.cellSize, r.cellSize);
  // In double, since a grid such as 50000 x 50000 does not fit an int.
  const double cells = static_cast<double>(r.width) * r.height;
  if (r.data.size() > 0 && (cells > limits.reportCells || r.columnWork > limits.reportColumnWork))
    engine.Log().Info(
        "navigation mesh of scene \"{}\": a large build, which the first frame waits for: {} x "
        "{} cells of {:.3g} m, {:.3g} voxels, {:.3g} steps of column work (a larger "
        "\"cellSize\" makes it cheaper)",
        SceneName(), r.width, r.height, r.cellSize, r.voxels, r.columnWork);
  return r;
}

std::optional<std::string> NavigationService::Bake(std::string& why) {
  Impl& m = *m_impl;
  // Cleared because Inputs leaves it alone when navigation is off, and an old text would be taken
  // for the reason.
  m.problem.clear();
  NavGeometry g;
  std::uint64_t key = 0;
  if (!m.Inputs(g, key)) {
    why = m.problem.empty() ? "navigation is off in the scene's settings" : m.problem;
    return std::nullopt;
  }
  // Always builds, without asking the cache or an older bake, and leaves the live mesh as it is.
  NavBuildResult r = m.BuildData(g);
  m.stats.triangles = g.TriangleCount();
  m.stats.polygons = r.polygons;
  NavBake bake;
  bake.key = key;
  bake.triangles = g.TriangleCount();
  bake.polygons = r.polygons;
  // A failed build is still encoded, with its reason and no data, so that a later load need not
  // repeat it.
  bake.problem = r.data.empty() ? r.problem : std::string();
  bake.data = std::move(r.data);
  return EncodeNavBake(bake);
}

NavigationService::BakeState NavigationService::CheckBake(std::string& detail) {
  Impl& m = *m_impl;
  detail = m.BakeFile().string();
  NavGeometry g;
  std::uint64_t key = 0;
  // No usable inputs means nothing to bake: navigation off, no geometry and too many triangles all
  // end here.
  if (!m.Inputs(g, key)) return BakeState::NotNeeded;
  std::error_code ec;
  if (!std::filesystem::exists(m.BakeFile(), ec)) return BakeState::Missing;
  std::string why;
  const auto bake = ReadNavBake(m.BakeFile(), why);
  if (!bake) {
    detail += ": " + why;
    return BakeState::Unreadable;
  }
  return bake->key == key ? BakeState::Current : BakeState::Stale;
}

void NavigationService::SetBakeFolder(std::filesystem::path folder) {
  m_impl->bakeFolder = std::move(folder);
}

// All areas are let in and none shut out, so that a caller's mask acts through the include flags
// alone. The two built-in areas keep cost 1; the scene's costs start at 2, as in AreaIndex.
void NavigationService::Impl::UpdateFilter() {
  filter = dtQueryFilter();
  filter.setIncludeFlags(0xffff);
  filter.setExcludeFlags(0);
  for (int i = 0; i < DT_MAX_AREAS; ++i) filter.setAreaCost(i, 1.0f);
  for (std::size_t i = 0; i < settings.areas.size(); ++i)
    filter.setAreaCost(static_cast<int>(i) + 2, settings.areas[i].cost);
}

// Nearest-polygon queries look only inside the mesh's bounds. Detour's own visits every tile
// slot its box covers and does its arithmetic in float: a box reaching a destination a thousand
// kilometres off covers hundreds of millions of slots (tens of seconds for one plan), and a point
// near the float range overflows. So the box is cut to the mesh's bounds (nothing when it misses
// them), the point is taken into a margin about them before Detour sees it, and distances are
// compared in double. Within the margin the answer is Detour's own.
namespace {

class NearestPolyQuery final : public dtPolyQuery {
 public:
  NearestPolyQuery(const dtNavMeshQuery& q, const Vec3& at) : m_query(q), m_at(at) {}
  // Detour hands over the polygons in batches, and the best so far is kept from one to the next. A
  // polygon it cannot measure is passed over.
  void process(const dtMeshTile* tile, dtPoly** /*polys*/, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      float closest[3];
      bool over = false;
      if (dtStatusFailed(m_query.closestPointOnPoly(refs[i], &m_at.x, closest, &over))) continue;
      const double dx = double(m_at.x) - closest[0], dy = double(m_at.y) - closest[1],
                   dz = double(m_at.z) - closest[2];
      double d = dx * dx + dy * dy + dz * dz;
      // Right above a polygon and within a climb of it: that polygon, as Detour rules.
      if (over) {
        // With a climb of 0.4, a point 0.3 above or below counts as distance 0 and one 1.4 above
        // as 1.0. Among equals the first polygon stays, as the test below is strict.
        const double above = std::fabs(dy) - tile->header->walkableClimb;
        d = above > 0.0 ? above * above : 0.0;
      }
      if (d < m_best) {
        m_best = d;
        ref = refs[i];
        point = Vec3(closest[0], closest[1], closest[2]);
      }
    }
  }
  dtPolyRef ref = 0;
  Vec3 point{0.0f};

 private:
  const dtNavMeshQuery& m_query;
  Vec3 m_at;
  double m_best = std::numeric_limits<double>::infinity();
};

}  // namespace

Vec3 NavigationService::Impl::Inside(const Vec3& p) const {
  return glm::clamp(p, boundsMin - Vec3(kFarMargin), boundsMax + Vec3(kFarMargin));
}

dtPolyRef NavigationService::Impl::Nearest(const Vec3& p, const float* half, const dtQueryFilter& f,
                                           Vec3& onMesh) {
  if (!query || !Finite(p)) return 0;
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    // Cuts the box to the mesh on each axis: 95 to 105 against bounds of 0 to 100 leaves 95 to
    // 100. The negated test also turns away NaN.
    lo[k] = std::max(p[k] - half[k], boundsMin[k]);
    hi[k] = std::min(p[k] + half[k], boundsMax[k]);
    if (!(lo[k] <= hi[k])) return 0;  // the box misses the mesh
  }
  float centre[3], extent[3];
  for (int k = 0; k < 3; ++k) {
    // Detour takes a box as its middle and half its size.
    centre[k] = 0.5f * (lo[k] + hi[k]);
    extent[k] = 0.5f * (hi[k] - lo[k]);
  }
  // The tile slots Detour walks for this box, counted as it counts them.
  const dtNavMeshParams& np = *mesh->getParams();
  // Floor, not a cast, so that negative offsets count rightly: from -1 to 12 with tiles of 10 the
  // slots are -1, 0 and 1, so 3. This feeds only the stats.
  const auto slots = [&](int k, float w) {
    return static_cast<long long>(std::floor((hi[k] - np.orig[k]) / w)) -
           static_cast<long long>(std::floor((lo[k] - np.orig[k]) / w)) + 1;
  };
  ++stats.nearestQueries;
  stats.nearestTileSlots += slots(0, np.tileWidth) * slots(2, np.tileHeight);
  // Distances are measured from the point near the mesh, not from p itself, while the box was cut
  // from p.
  NearestPolyQuery nearest(*query, Inside(p));
  if (dtStatusFailed(query->queryPolygons(centre, extent, &f, &nearest)) || nearest.ref == 0)
    return 0;
  onMesh = nearest.point;
  return nearest.ref;
}

dtPolyRef NavigationService::Impl::NearestAnywhere(const Vec3& p, Vec3& onMesh) {
  if (!mesh || !Finite(p)) return 0;
  // Small boxes first, so that a target near the mesh costs little; the height is at least 4
  // either way. It searches with the service's own filter, without a caller's mask.
  for (float r : {2.0f, 10.0f, 50.0f}) {
    const float half[3] = {r, std::max(4.0f, r), r};
    if (dtPolyRef ref = Nearest(p, half, filter, onMesh)) return ref;
  }
  // Farther than that: the whole mesh, measured from p taken into the margin.
  const Vec3 at = Inside(p);
  // The farther side on each axis, so the box covers the whole mesh: bounds of 0 to 100 with the
  // point at 130 need 130. The added metre covers rounding.
  const Vec3 reach = glm::max(glm::abs(at - boundsMin), glm::abs(at - boundsMax)) + 1.0f;
  return Nearest(at, &reach.x, filter, onMesh);
}

}  // namespace eva
