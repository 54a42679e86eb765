#pragma once
// The navigation service, on Recast (mesh building), Detour (queries) and DetourCrowd (agents).
// No Recast or Detour type leaves host/navigation/*.cpp.
//
// The mesh. Built once per scene, from the scene's static geometry: the solid colliders of
// objects without a rigid body (on themselves or a parent; the character capsule never counts),
// plus every object with a NavMeshGeometry component (its colliders, body or not, and its
// primitive mesh), in that component's area. The build happens before the first frame's
// start-up hooks (or at the first query, if one comes earlier) and reads the scene as it stands
// then; geometry made or moved later does not change it. It is cached by a hash of its inputs
// (triangles, areas and the scene's navigation settings), so reloading a scene does not build
// again, and read from the scene's bake when one of that hash is there (SetBakeFolder), so that
// the first frame does not build at all. The scene setting "navigation": {"enabled": false} turns
// it off: no mesh, queries find nothing, agents stand still.
//
// Areas. "Walkable" is area 0 and the default, "Not Walkable" area 1 (blocks, is never walked);
// the scene's own areas follow from 2 in the order of its settings, each with a cost per metre
// (at least 1). An area mask has bit i for area i.
//
// Agents (NavMeshAgent) are DetourCrowd agents. The crowd moves in the after-routines phase (after
// the frame hooks and routines, before the late-frame hooks): each live agent's object is set to
// the agent's position and turned toward its motion. A destination renewed every frame does not
// plan from scratch: the path's end is moved along the mesh to the new point, and a full plan is
// made only when that fails (a wall between), the point jumped farther than kAdjustDistance, or
// kReplanInterval seconds have passed since the last one.
//
// Bad input never stops the game: a scene with nothing walkable builds no mesh (one warning);
// an agent that is not near the mesh stays where it is (one warning) and is placed when its object
// moves onto it.
//
//   [x] one mesh per scene (Recast solo mesh), cached by its inputs   [ ] tiled meshes
//   [x] named areas with costs, "Not Walkable"                        [ ] rebuilding at run time
//   [x] nearest point within a radius on an area mask, paths          [ ] off-mesh links
//   [x] crowd agents: speed, acceleration, turning, stopping, braking [ ] per-agent area masks

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Math.h"

namespace eva {

class NavMeshAgent;

inline constexpr std::uint32_t kAllAreas = 0xffffffffu;

// The bounds of a build: what it reads and the work Recast may do on it, so that no scene stalls
// its first frame for long. docs/navigation.md "Limits of the build" has the figures behind them.
struct NavBuildLimits {
  std::size_t maxTriangles = 1'000'000;  // input triangles; more are counted, not kept
  int maxCellsPerSide = 2048;            // of the grid: coarser cells beyond
  // Voxels: for each cell of the grid, the input triangles whose footprint covers it, summed.
  // Bounds the spans Recast makes (memory) and the time to make them.
  double maxVoxels = 32e6;
  // Column work: for each cell, half the square of that count, summed. Recast walks a column's
  // spans for each span it adds or filters, so geometry stacked over one spot costs the square.
  double maxColumnWork = 4e8;
  int maxCoarsenings = 3;  // times the cell size is doubled to meet the two above
  // A build past either of these (about half a second each in a release build) is reported in
  // one line: the first frame waits for it.
  double reportCells = 1e6;
  double reportColumnWork = 1e8;
};

struct NavMeshHit {
  Vec3 position{0.0f};  // on the mesh
  float distance = 0.0f;
  int area = -1;
};

enum class NavPathStatus { Complete, Partial, Invalid };

class NavigationService final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "navigation service";
  // Destination moves shorter than this adjust the path's end; longer ones plan anew.
  static constexpr float kAdjustDistance = 2.0f;
  // At most this many seconds between two full plans of an agent whose destination keeps moving.
  static constexpr double kReplanInterval = 1.0;

  explicit NavigationService(Engine& engine);
  ~NavigationService() override;
  NavigationService(const NavigationService&) = delete;
  NavigationService& operator=(const NavigationService&) = delete;

  void OnSceneLoaded(const SceneSettings& settings) override;
  // Frame begin: builds the scene's mesh when it is due. After routines: the crowd moves its
  // agents, before constant motion and tweens.
  std::vector<PhaseSlot> Phases() const override {
    return {{Phase::FrameBegin, 200}, {Phase::AfterRoutines, 200}};
  }
  void OnFrameBegin() override;
  void OnAfterRoutines() override;

  // True when the scene has a navigation mesh (building it now if it was not built yet).
  bool HasMesh();
  // Area index of a name ("Walkable" 0, "Not Walkable" 1, the scene's own from 2), -1 if none.
  int AreaFromName(std::string_view name) const;
  // The nearest mesh position within maxDistance of p, on an area of the mask.
  bool SamplePosition(const Vec3& p, float maxDistance, std::uint32_t areaMask, NavMeshHit& hit);
  // A path of corner points from the mesh point nearest `from` to the one nearest `to`. Partial
  // when `to` cannot be reached (the path ends at the reachable point nearest it).
  NavPathStatus CalculatePath(const Vec3& from, const Vec3& to, std::uint32_t areaMask,
                              std::vector<Vec3>& corners);

  struct Stats {
    int builds = 0;             // meshes built by Recast
    int cacheHits = 0;          // scene loads that reused a cached mesh
    int baked = 0;              // scene loads that read their mesh from its bake
    std::size_t triangles = 0;  // input triangles of the current mesh
    int polygons = 0;           // polygons of the current mesh
    long long fullPlans = 0;    // destinations planned from scratch
    long long adjusts = 0;      // destinations met by moving the path's end
    // Nearest-polygon queries and the tile slots they covered, summed: the work of a query is
    // bounded by the mesh, never by how far off the point asked about is.
    // The last build: the cell size it used and its work estimated beforehand (see
    // NavBuildLimits in NavImpl.h).
    float cellSize = 0.0f;
    double voxels = 0.0;
    double columnWork = 0.0;
    long long nearestQueries = 0;
    long long nearestTileSlots = 0;
  };
  const Stats& GetStats() const;
  // Drops the current mesh and the cache, and builds again from the scene as it stands now.
  void Rebuild();
  // For tests and tools: the bounds of the next builds (they are part of the cache's key).
  void SetBuildLimits(const NavBuildLimits& limits);

  // Baked meshes (docs/navigation.md, "Baked meshes"): each scene's mesh is read from
  // FOLDER/<Scene>.navmesh when it was baked from the scene's present inputs, instead of being
  // built in the first frame. Empty: none (the default).
  void SetBakeFolder(std::filesystem::path folder);
  // The bake of the current scene as it stands now (a file's bytes), built from its geometry;
  // nullopt with `why` when the scene makes no mesh to bake (navigation off, no geometry).
  std::optional<std::string> Bake(std::string& why);
  enum class BakeState { Current, Stale, Missing, Unreadable, NotNeeded };
  // Whether the current scene's bake file is that of its present inputs; `detail` names the file
  // (and why it cannot be read).
  BakeState CheckBake(std::string& detail);

 private:
  friend class NavMeshAgent;
  std::uint32_t AddAgent(NavMeshAgent& agent);  // slot + 1
  void RemoveAgent(std::uint32_t id);
  void AgentParamsChanged(std::uint32_t id);
  bool SetDestination(std::uint32_t id, const Vec3& target);
  void ResetPath(std::uint32_t id);
  Vec3 AgentVelocity(std::uint32_t id) const;
  bool AgentOnMesh(std::uint32_t id) const;
  float AgentRemainingDistance(std::uint32_t id) const;

 public:
  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace eva
