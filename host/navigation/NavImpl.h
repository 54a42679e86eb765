#pragma once
// Internals of the navigation service, shared by its .cpp files: Recast and Detour types stay
// here and never reach a header that components include.

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Ref.h"
#include "host/navigation/NavigationService.h"
#include "host/navigation/NavigationSettings.h"

namespace eva {

class NavMeshAgent;

// What the mesh is built from: world-space triangles, each with its area index.
struct NavGeometry {
  std::vector<float> vertices;  // x, y, z per vertex
  std::vector<int> triangles;   // three vertex indices per triangle
  std::vector<unsigned char> areas;
  std::size_t maxTriangles = NavBuildLimits{}.maxTriangles;
  std::size_t offered = 0;  // triangles offered, kept or not
  std::size_t TriangleCount() const { return areas.size(); }
  bool Full() const { return offered > maxTriangles; }
  void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c, unsigned char area);
};

// Walks the scene and collects its navigation geometry (see NavigationService.h for which).
// Area index of a name under the scene's settings, -1 if there is none.
int AreaIndex(const NavigationSettings& s, std::string_view name);
// An unknown area name of a NavMeshGeometry component is one warning and counts as "Walkable".
void GatherNavGeometry(World& world, const NavigationSettings& s, EngineLog& log, NavGeometry& out);
// FNV-1a, 64 bits: `n` bytes at `data` mixed into `h` (start from kFnvBasis). The bake's input
// hash and its checksum.
inline constexpr std::uint64_t kFnvBasis = 1469598103934665603ull;
inline void FnvMix(std::uint64_t& h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
}
// A hash of everything the build reads: geometry, areas and settings.
std::uint64_t HashNavInputs(const NavGeometry& g, const NavigationSettings& s,
                            const NavBuildLimits& limits);

inline bool Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct NavBuildResult {
  std::vector<unsigned char> data;  // Detour navigation mesh data, empty when nothing is walkable
  int polygons = 0;
  std::string problem;        // why there is no mesh, for the warning line
  std::string coarser;        // why the cells are coarser than the settings ask, for a warning line
  float cellSize = 0.0f;      // the cell size built with
  int width = 0, height = 0;  // the grid, in cells
  double voxels = 0.0, columnWork = 0.0;  // estimated before the build (NavBuildLimits)
};
NavBuildResult BuildNavMeshData(const NavGeometry& g, const NavigationSettings& s,
                                const NavBuildLimits& limits = {});

// A baked mesh (host/navigation/NavBake.cpp has the file's layout): the build's result for the
// inputs whose hash is `key`.
struct NavBake {
  std::uint64_t key = 0;
  std::uint64_t triangles = 0;
  int polygons = 0;
  std::string problem;  // why the build made no mesh; "" when `data` holds one
  std::vector<unsigned char> data;
};
std::string EncodeNavBake(const NavBake& bake);
// The bake in `bytes`, or nullopt with `why` ("it is damaged (its checksum does not match)").
std::optional<NavBake> DecodeNavBake(std::string_view bytes, std::string& why);
// Reads a bake through the bounded reader.
std::optional<NavBake> ReadNavBake(const std::filesystem::path& file, std::string& why);

struct DetourDeleter {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
  void operator()(dtCrowd* c) const { dtFreeCrowd(c); }
};

// One agent the service drives; its slot index is the agent component's handle into the service.
struct AgentRec {
  NavMeshAgent* agent = nullptr;
  int crowdIndex = -1;  // -1: not on the mesh (not placed, or no mesh)
  bool hasDestination = false;
  Vec3 destination{0.0f};          // as asked for
  Vec3 previous{0.0f};             // the destination before the last one set
  Vec3 plannedFor{0.0f};           // the destination of the last full plan
  double lastPlanClock = 0.0;      // game clock of the last full plan
  std::uint64_t writtenStamp = 0;  // the object's pose stamp after our last write
  Vec3 written{0.0f};              // the position last written
  bool warnedOffMesh = false;
  bool stopped = false;  // within stopping distance: held at speed 0
  bool pending = false;  // the destination moved while a plan was on its way
  bool firstPlan = true;
};

// Points farther than this beyond the mesh's bounds are taken to this distance for queries
// (NavigationService::Impl::Inside): far enough that no query box of ours reaches the mesh from
// beyond it, near enough for float arithmetic to stay exact to a millimetre.
inline constexpr float kFarMargin = 1.0e4f;

struct NavigationService::Impl {
  explicit Impl(Engine& e) : engine(e) {}
  Engine& engine;
  NavigationSettings settings;
  NavBuildLimits limits;
  bool sceneLoaded = false;
  bool built = false;   // the mesh for this scene was made (or found not to exist)
  std::string problem;  // why the scene has no mesh; reported once, when something needs it
  bool problemReported = false;
  std::unique_ptr<dtNavMesh, DetourDeleter> mesh;
  std::unique_ptr<dtNavMeshQuery, DetourDeleter> query;
  std::unique_ptr<dtCrowd, DetourDeleter> crowd;
  int crowdCapacity = 0;
  float crowdRadius = 0.0f;
  dtQueryFilter filter;                   // every area with its cost
  Vec3 boundsMin{0.0f}, boundsMax{0.0f};  // of the current mesh
  std::vector<AgentRec> agents;
  std::vector<std::uint32_t> freeAgents;
  NavigationService::Stats stats;

  struct CacheEntry {
    std::uint64_t key = 0;
    std::vector<unsigned char> data;
    int polygons = 0;
    std::size_t triangles = 0;
  };
  std::vector<CacheEntry> cache;  // most recent last

  void Build();  // the mesh, then the agents on it
  void MakeMesh();
  // The scene's geometry and the hash of the build's inputs; false (with `problem` when there is
  // one) when the scene makes no mesh.
  bool Inputs(NavGeometry& g, std::uint64_t& key);
  NavBuildResult BuildData(const NavGeometry& g);  // Recast's build, counted in the statistics
  std::filesystem::path bakeFolder;                // baked meshes, FOLDER/<Scene>.navmesh
  std::filesystem::path BakeFile() const;
  // The scene's baked mesh when it was baked from inputs of hash `key`; otherwise nullopt, with
  // a warning when the folder has bakes (missing, unreadable or stale).
  std::optional<NavBake> ReadBake(std::uint64_t key);
  void ReportProblem();
  std::string SceneName() const;
  void PlaceAll();
  bool MakeCrowd(int capacity, float radius);
  void Place(std::uint32_t slot);
  void Unplace(std::uint32_t slot);
  void Plan(std::uint32_t slot);
  bool Adjust(AgentRec& r);
  void Destine(std::uint32_t slot);  // the destination changed: adjust or plan
  float Remaining(const dtCrowdAgent& ag) const;
  void Steer(std::uint32_t slot, float dt);
  void GiveWay();  // priorities, before the crowd's step
  void UpdateFilter();
  // The polygon nearest p among those whose bounds meet the box p +- halfExtents, and the point
  // on it. The box is cut to the mesh's bounds first (see NavigationService.cpp).
  dtPolyRef Nearest(const Vec3& p, const float* halfExtents, const dtQueryFilter& f, Vec3& onMesh);
  // The nearest mesh point to p, looking ever wider: for destinations far off the mesh.
  dtPolyRef NearestAnywhere(const Vec3& p, Vec3& onMesh);
  // p taken into the box kFarMargin around the mesh's bounds: where Detour's float arithmetic
  // is sound, however far off p is.
  Vec3 Inside(const Vec3& p) const;
};

}  // namespace eva
