// Building a navigation mesh: the scene's geometry as triangles, a hash of the inputs, and
// Recast's solo-mesh pipeline (rasterise, filter, regions, contours, polygons, detail) into
// Detour's mesh data.

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include <fmt/core.h>

#include "host/core/World.h"
#include "host/navigation/NavImpl.h"
#include "host/navigation/NavMeshGeometry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/physics/Rigidbody.h"

namespace eva {

namespace {

// True when the object or one of its parents has an enabled rigid body: physics moves it.
bool OnBody(const SceneObject& o) {
  // The walk starts at the object itself and goes up to the root. A disabled body does not end it:
  // an enabled one higher up still counts.
  for (const SceneObject* p = &o; p != nullptr; p = p->Parent())
    if (const Rigidbody* rb = p->Find<Rigidbody>(); rb != nullptr && rb->Enabled()) return true;
  return false;
}

// The triangles of a primitive mesh, each vertex mapped by `place`.
template <class F>
void AddMesh(const std::string& name, NavGeometry& out, unsigned char area, F&& place) {
  // Vertices are mapped once each, before the triangles pick them by index. A name that
  // PrimitiveMesh refuses adds nothing and says nothing, so a caller that wants a warning must
  // test the name itself.
  std::vector<Vec3> v;
  std::vector<int> idx;
  if (!PrimitiveMesh(name, v, idx)) return;
  for (Vec3& p : v) p = place(p);
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
    out.AddTriangle(v[static_cast<std::size_t>(idx[i])], v[static_cast<std::size_t>(idx[i + 1])],
                    v[static_cast<std::size_t>(idx[i + 2])], area);
}

// A collider's shape in world space, sized as physics sizes it.
void AddCollider(const Collider& c, NavGeometry& out, unsigned char area) {
  // Boxes and meshes go through the object's full matrix and take its stretch as it is. Spheres
  // and capsules stay round: they use only the rotation and the mapped centre, with the scale
  // already worked into their radius and length.
  const SceneObject& o = c.GetObject();
  const ColliderShape s = c.Shape();
  const Mat4 m = o.LocalToWorld();
  const auto local = [&](const Vec3& p) { return Vec3(m * Vec4(p, 1.0f)); };
  // Absolute, so that a mirrored object (a negative scale) does not give a negative radius or
  // length.
  const Vec3 scale = glm::abs(o.LossyScale());
  const Vec3 origin = local(c.center);
  const Quat rot = o.Rotation();
  switch (s.type) {
    case ColliderShape::Type::Box:
      AddMesh("cube", out, area, [&](const Vec3& p) { return local(c.center + p * s.size); });
      break;
    case ColliderShape::Type::Mesh:
      // A shape's own triangles come before its named primitive. The break inside this block
      // leaves the switch, so the primitive is added only when there are no triangles.
      if (s.triangles != nullptr) {
        const auto& t = *s.triangles;
        for (std::size_t i = 0; i + 2 < t.indices.size(); i += 3)
          out.AddTriangle(local(c.center + t.vertices[static_cast<std::size_t>(t.indices[i])]),
                          local(c.center + t.vertices[static_cast<std::size_t>(t.indices[i + 1])]),
                          local(c.center + t.vertices[static_cast<std::size_t>(t.indices[i + 2])]),
                          area);
        break;
      }
      AddMesh(s.mesh, out, area, [&](const Vec3& p) { return local(c.center + p); });
      break;
    case ColliderShape::Type::Sphere: {
      // The largest axis decides, so the sphere encloses the stretched one: radius 0.5 under scale
      // (1, 2, 1) gives r = 1. The factor 2r below takes the primitive's radius of 0.5 to r.
      const float r = std::fabs(s.radius) * std::max({scale.x, scale.y, scale.z});
      AddMesh("sphere", out, area, [&](const Vec3& p) { return origin + rot * (p * 2.0f * r); });
      break;
    }
    case ColliderShape::Type::Capsule: {
      // 0, 1 and 2 are the x, y and z axes; a value outside is taken to the nearer end, since it
      // indexes the scale.
      const int axis = std::clamp(s.direction, 0, 2);
      const float along = scale[axis];
      const float across = axis == 0   ? std::max(scale.y, scale.z)
                           : axis == 1 ? std::max(scale.x, scale.z)
                                       : std::max(scale.x, scale.y);
      const float r = std::fabs(s.radius) * across;
      // Distance from the middle to the centre of each cap. Radius 0.5 and height 2 at scale 1
      // give 1 - 0.5 = 0.5; height 0.8 would give -0.1 and is held at 0, which leaves a sphere.
      const float half = std::max(0.0f, std::fabs(s.height) * along * 0.5f - r);
      AddMesh("capsule", out, area, [&](const Vec3& p) {
        // The primitive: radius 0.5, caps centred at y = +-0.5.
        const float k = r / 0.5f;
        // Each cap is scaled about its own centre and then moved to +-half, so the caps keep their
        // shape whatever the length. With r = 1 and half = 2, k is 2 and the top vertex y = 1 goes
        // to 0.5 * 2 + 2 = 3, which is half + r.
        Vec3 q(p.x * k, p.y > 0.0f ? (p.y - 0.5f) * k + half : (p.y + 0.5f) * k - half, p.z * k);
        // Quarter turns from the y axis to x or z. Both are true rotations, not swaps of two
        // coordinates: a swap would mirror the triangles and turn their normals over, and the
        // slope test reads those normals.
        if (axis == 0) q = Vec3(q.y, -q.x, q.z);
        if (axis == 2) q = Vec3(q.x, -q.z, q.y);
        return origin + rot * q;
      });
      break;
    }
  }
}

// Before anything is rasterised: for each cell of the grid of cell size cs over [bmin, bmax],
// the number k of triangles whose footprint (their bounding box seen from above) covers it.
// Returns the sum of k (voxels) and of k * (k + 1) / 2 (column work). Linear in the triangles
// and the cells (a count of starts and ends per cell, summed across the grid), whatever k is.
std::pair<double, double> EstimateWork(const NavGeometry& g, const float* bmin, const float* bmax,
                                       float cs) {
  const auto cell = [&](float v, int k, int n) {
    // The clamp keeps a point on the far edge in the last cell: over 10 m with 1 m cells, v = bmax
    // gives 10 and becomes 9.
    return std::clamp(static_cast<int>((v - bmin[k]) / cs), 0, n - 1);
  };
  // Rounded as Recast's own grid size is, but at least one cell, so that flat geometry still has a
  // grid to count in.
  const int w = std::max(1, static_cast<int>((bmax[0] - bmin[0]) / cs + 0.5f));
  const int h = std::max(1, static_cast<int>((bmax[2] - bmin[2]) / cs + 0.5f));
  // Corner marks of each footprint; their sums over the grid give each cell's k.
  std::vector<std::int32_t> marks(static_cast<std::size_t>(w + 1) *
                                  static_cast<std::size_t>(h + 1));
  // Stored row by row with one column and one row more than the grid, because the end marks lie
  // one past the last covered cell.
  const auto at = [&](int x, int z) -> std::int32_t& {
    return marks[static_cast<std::size_t>(z) * static_cast<std::size_t>(w + 1) +
                 static_cast<std::size_t>(x)];
  };
  for (std::size_t t = 0; t < g.TriangleCount(); ++t) {
    // An inverted box: the first vertex replaces both ends.
    float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float hi[2] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (int v = 0; v < 3; ++v) {
      const float* p = &g.vertices[3 * static_cast<std::size_t>(g.triangles[3 * t + v])];
      lo[0] = std::min(lo[0], p[0]);
      hi[0] = std::max(hi[0], p[0]);
      lo[1] = std::min(lo[1], p[2]);
      hi[1] = std::max(hi[1], p[2]);
    }
    const int x0 = cell(lo[0], 0, w), x1 = cell(hi[0], 0, w) + 1;
    const int z0 = cell(lo[1], 2, h), z1 = cell(hi[1], 2, h) + 1;
    // Marks where the footprint starts and ends, so its cost does not depend on its size. For
    // cells x 1 to 2 in row 0 the marks are +1 at (1,0), -1 at (3,0), -1 at (1,1) and +1 at (3,1):
    // row 0 sums to 0 1 1, and row 1 cancels it.
    ++at(x0, z0);
    --at(x1, z0);
    --at(x0, z1);
    ++at(x1, z1);
  }
  double voxels = 0.0, work = 0.0;
  std::vector<std::int64_t> column(static_cast<std::size_t>(w) + 1, 0);  // running sums down z
  for (int z = 0; z < h; ++z) {
    // The row sum runs across x and is added to the sum kept for each column, so column[x] holds
    // the k of cell (x, z) once this row has been added.
    std::int64_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += at(x, z);
      column[static_cast<std::size_t>(x)] += row;
      const double k = static_cast<double>(column[static_cast<std::size_t>(x)]);
      voxels += k;
      // Spans are put into a column one after another, and each may have to pass those already
      // there: 4 triangles over one cell count 1 + 2 + 3 + 4 = 10 steps. This is what makes
      // stacked geometry dear.
      work += k * (k + 1.0) * 0.5;
    }
  }
  return {voxels, work};
}

}  // namespace

void NavGeometry::AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c, unsigned char area) {
  // A triangle with a non-finite corner is left out and not counted; one such vertex would spoil
  // the bounds of the whole mesh.
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  // The count goes on past the limit while nothing more is stored. With a limit of 100 and 130
  // triangles, 100 are kept and offered is 130, the number the caller's message gives.
  if (++offered > maxTriangles) return;
  // Triangles share no vertices: each brings three of its own, so base is the number of vertices
  // so far, not of floats.
  const int base = static_cast<int>(vertices.size() / 3);
  for (const Vec3* p : {&a, &b, &c}) vertices.insert(vertices.end(), {p->x, p->y, p->z});
  triangles.insert(triangles.end(), {base, base + 1, base + 2});
  areas.push_back(area);
}

// The two built-in areas come first, so a scene's own area i has index i + 2, and one that reuses
// a built-in name is not reached. -1 means no such area.
int AreaIndex(const NavigationSettings& s, std::string_view name) {
  if (name == "Walkable") return 0;
  if (name == "Not Walkable") return 1;
  for (std::size_t i = 0; i < s.areas.size(); ++i)
    if (s.areas[i].name == name) return static_cast<int>(i) + 2;
  return -1;
}

void GatherNavGeometry(World& world, const NavigationSettings& s, EngineLog& log,
                       NavGeometry& out) {
  // Names already warned about, so that a wrong name on many objects gives one warning.
  std::set<std::string, std::less<>> unknown;
  world.ForEachObject([&](SceneObject& o) {
    if (!o.ActiveInScene()) return;
    const NavMeshGeometry* marker = o.Find<NavMeshGeometry>();
    // A disabled marker counts as none: the object's area, its extra mesh and its exemption from
    // the rigid body rule all go.
    if (marker != nullptr && !marker->Enabled()) marker = nullptr;
    unsigned char area = 0;
    if (marker != nullptr) {
      const int a = AreaIndex(s, marker->area);
      if (a < 0 && unknown.insert(marker->area).second)
        log.Warning(
            "NavMeshGeometry on \"{}\": there is no navigation area \"{}\" (the scene's "
            "settings name its areas); it counts as \"Walkable\"",
            o.Path(), marker->area);
      area = static_cast<unsigned char>(std::max(a, 0));
    }
    // Something physics moves would leave a false floor or wall where it stood at build time. A
    // marker overrides this.
    if (marker == nullptr && OnBody(o)) return;
    for (const Component* comp : o.Components()) {
      const auto* c = dynamic_cast<const Collider*>(comp);
      if (c == nullptr || !c->Enabled() || c->isTrigger) continue;
      // A character controller is a collider by type, but counting it would fix its shape into the
      // mesh where it stood during the build.
      if (dynamic_cast<const CharacterController*>(c) != nullptr) continue;
      AddCollider(*c, out, area);
    }
    if (marker != nullptr && !marker->mesh.empty()) {
      const Mat4 m = o.LocalToWorld();
      std::vector<Vec3> v;
      std::vector<int> idx;
      // Looked up here only to warn about an unknown name, as AddMesh passes over one in silence.
      if (!PrimitiveMesh(marker->mesh, v, idx)) {
        log.Warning(
            "NavMeshGeometry on \"{}\": unknown mesh \"{}\" (meshes: cube, plane, quad, sphere, "
            "capsule, cylinder); it adds nothing",
            o.Path(), marker->mesh);
        // Leaves the visit of this one object; the colliders it has already added stay, and the
        // other objects are still visited.
        return;
      }
      AddMesh(marker->mesh, out, area, [&](const Vec3& p) { return Vec3(m * Vec4(p, 1.0f)); });
    }
  });
}

// Mixes in what decides the mesh data: the geometry in the order it was gathered, the agent's size
// and the limits. Area names and costs are left out, since the data holds only area indices and
// costs go into the query filter. An input added to the build must be added here too, or caches
// and bakes would match when they should not.
std::uint64_t HashNavInputs(const NavGeometry& g, const NavigationSettings& s,
                            const NavBuildLimits& limits) {
  std::uint64_t h = kFnvBasis;
  FnvMix(h, g.vertices.data(), g.vertices.size() * sizeof(float));
  FnvMix(h, g.triangles.data(), g.triangles.size() * sizeof(int));
  FnvMix(h, g.areas.data(), g.areas.size());
  const float k[] = {s.agentRadius, s.agentHeight, s.maxClimb, s.maxSlope, s.cellSize};
  FnvMix(h, k, sizeof k);
  // The limits count because they decide the cell size and whether a build is given up. All are
  // turned into doubles so that the bytes hashed have no padding.
  const double l[] = {static_cast<double>(limits.maxTriangles),
                      static_cast<double>(limits.maxCellsPerSide), limits.maxVoxels,
                      limits.maxColumnWork, static_cast<double>(limits.maxCoarsenings)};
  FnvMix(h, l, sizeof l);
  return h;
}

// Failure shows as empty data with a reason in problem. The cell size and the work estimates are
// filled in as far as the build got, so that callers can report them in either case.
NavBuildResult BuildNavMeshData(const NavGeometry& g, const NavigationSettings& s,
                                const NavBuildLimits& limits) {
  NavBuildResult result;
  if (g.TriangleCount() == 0) {
    result.problem = "the scene has no static colliders or navigation geometry";
    return result;
  }
  const int nv = static_cast<int>(g.vertices.size() / 3);
  const int nt = static_cast<int>(g.TriangleCount());

  rcConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  rcCalcBounds(g.vertices.data(), nv, cfg.bmin, cfg.bmax);
  // Without a size of its own the scene gets a third of the agent's radius: 0.6 gives 0.2 m, while
  // 0.1 would give 0.033 and is held at 0.05.
  const float asked = s.cellSize > 0.0f ? s.cellSize : std::max(0.05f, s.agentRadius / 3.0f);
  cfg.cs = asked;
  // A grid of at most maxCellsPerSide a side: a huge level gets coarser cells rather than a
  // build that does not end.
  const float extent = std::max(cfg.bmax[0] - cfg.bmin[0], cfg.bmax[2] - cfg.bmin[2]);
  // Each vertex is finite, but a difference need not be: -3e38 to 3e38 overflows. This has to come
  // before the extent is divided and turned into cell counts.
  if (!std::isfinite(extent) || !std::isfinite(cfg.bmax[1] - cfg.bmin[1])) {
    result.problem =
        "its geometry spans more than a float can measure (objects moved to the "
        "edge of the float range)";
    return result;
  }
  if (extent / cfg.cs > static_cast<float>(limits.maxCellsPerSide)) {
    // The longer side then takes the full number of cells: 3000 m with a limit of 1000 gives cells
    // of 3 m.
    cfg.cs = extent / static_cast<float>(limits.maxCellsPerSide);
    result.coarser = fmt::format("the level is {:.0f} m across, more than {} cells of {:.3g} m",
                                 extent, limits.maxCellsPerSide, asked);
  }
  // Voxels and column work, estimated from the triangles' footprints; coarser cells until they
  // fit, then no build.
  for (int round = 0;; ++round) {
    // Measured again for each cell size, and stored before the test so that a refused build still
    // reports its figures.
    const auto [voxels, work] = EstimateWork(g, cfg.bmin, cfg.bmax, cfg.cs);
    result.voxels = voxels;
    result.columnWork = work;
    if (voxels <= limits.maxVoxels && work <= limits.maxColumnWork) break;
    // Tested after the fit, so the last size gets its chance: with a limit of 2 the sizes cs, 2cs
    // and 4cs are tried before the build is given up.
    if (round == limits.maxCoarsenings) {
      result.problem = fmt::format(
          "its geometry is too dense to build: {} over cells of {:.3g} m, at most {:g}; stacked "
          "or overlapping colliders cost the most: remove them, give them a rigid body, or turn "
          "navigation off with \"enabled\": false",
          voxels > limits.maxVoxels ? fmt::format("{:.3g} voxels", voxels)
                                    : fmt::format("{:.3g} steps of column work", work),
          cfg.cs, voxels > limits.maxVoxels ? limits.maxVoxels : limits.maxColumnWork);
      result.cellSize = cfg.cs;
      return result;
    }
    // Large footprints then cover about a quarter of the cells. Triangles smaller than a cell gain
    // little, as each still covers at least one, so the rounds need an end.
    cfg.cs *= 2.0f;
    if (round > 0) continue;  // the reason is the first estimate's
    // The text may already hold the reason from the limit on cells per side; both are then given.
    if (!result.coarser.empty()) result.coarser += "; ";
    // The cell size has been doubled by now, so the message halves it to name the size the
    // estimate was made with.
    result.coarser += fmt::format(
        "its geometry needs {} with cells of {:.3g} m, more than the build takes ({:g})",
        voxels > limits.maxVoxels ? fmt::format("{:.3g} voxels", voxels)
                                  : fmt::format("{:.3g} steps of column work", work),
        cfg.cs / 2.0f, voxels > limits.maxVoxels ? limits.maxVoxels : limits.maxColumnWork);
  }
  result.cellSize = cfg.cs;
  cfg.ch = std::max(0.01f, cfg.cs * 0.5f);
  cfg.walkableSlopeAngle = s.maxSlope;
  // Height and radius are rounded up and climb down, so the grid does not let the agent through
  // where it would not fit. With cs 0.5 and ch 0.25, a height of 1.8 gives 8 steps (7.2), a climb
  // of 0.4 gives 1 (1.6) and a radius of 0.6 gives 2 (1.2). Recast needs at least 3 steps of
  // height.
  cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(s.agentHeight / cfg.ch)));
  cfg.walkableClimb = static_cast<int>(std::floor(s.maxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
  // Border edges are split at about 12 m, given here in cells.
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // Counted in cells, not metres: isolated regions under 64 cells are dropped, and those under 400
  // are merged into a neighbour where possible. At 0.2 m, 64 cells are 2.56 square metres; coarser
  // cells drop larger islands.
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.detailSampleDist = cfg.cs * 6.0f;
  cfg.detailSampleMaxError = cfg.ch;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  result.width = cfg.width;
  result.height = cfg.height;
  // Geometry under half a cell wide along x or z, such as a single upright wall along an axis,
  // rounds to no cells.
  if (cfg.width <= 0 || cfg.height <= 0) {
    result.problem = "its geometry has no extent (a degenerate mesh)";
    return result;
  }

  rcContext ctx(false);
  // Frees what has been made so far on each way out of the function; Recast's free functions
  // accept null.
  struct Parts {
    rcHeightfield* hf = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~Parts() {
      rcFreeHeightField(hf);
      rcFreeCompactHeightfield(chf);
      rcFreeContourSet(cset);
      rcFreePolyMesh(pmesh);
      rcFreePolyMeshDetail(dmesh);
    }
  } p;
  // Data is still empty at each use, which is what marks the result as failed.
  const auto fail = [&](const char* what) {
    result.problem = what;
    return result;
  };

  // Our area i is Recast area i + 1 (Recast's 0 is "nothing"); "Not Walkable" (1) is nothing.
  std::vector<unsigned char> areas(g.areas.size());
  // Walkable 0 becomes 1, Not Walkable 1 becomes 0, and the scene's first area 2 becomes 3.
  for (std::size_t i = 0; i < areas.size(); ++i)
    areas[i] = g.areas[i] == 1 ? RC_NULL_AREA : static_cast<unsigned char>(g.areas[i] + 1);
  // Only clears: triangles too steep become "nothing" and the others keep the area set above, so
  // it must follow that loop. Cleared triangles are still rasterised, as obstacles.
  rcClearUnwalkableTriangles(&ctx, cfg.walkableSlopeAngle, g.vertices.data(), nv,
                             g.triangles.data(), nt, areas.data());

  p.hf = rcAllocHeightfield();
  if (!p.hf ||
      !rcCreateHeightfield(&ctx, *p.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("Recast could not allocate the height field");
  if (!rcRasterizeTriangles(&ctx, g.vertices.data(), nv, g.triangles.data(), areas.data(), nt,
                            *p.hf, cfg.walkableClimb))
    return fail("Recast could not rasterise the geometry");
  // The order matters. The first filter makes low kerbs within a climb of walkable ground walkable
  // too; the next two then take away ledges and places without headroom, and may take back what
  // the first gave.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *p.hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *p.hf);

  p.chf = rcAllocCompactHeightfield();
  if (!p.chf ||
      !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *p.hf, *p.chf))
    return fail("Recast could not build the compact height field");
  // Takes the agent's radius off all edges, so that a path for a point is a path for the whole
  // agent. It must come before the regions are formed.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *p.chf))
    return fail("Recast could not erode the walkable area");
  // The regions below are grown from these distances.
  if (!rcBuildDistanceField(&ctx, *p.chf)) return fail("Recast could not build the distance field");
  if (!rcBuildRegions(&ctx, *p.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return fail("Recast could not build regions");
  p.cset = rcAllocContourSet();
  if (!p.cset ||
      !rcBuildContours(&ctx, *p.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *p.cset))
    return fail("Recast could not build contours");
  p.pmesh = rcAllocPolyMesh();
  if (!p.pmesh || !rcBuildPolyMesh(&ctx, *p.cset, cfg.maxVertsPerPoly, *p.pmesh))
    return fail("Recast could not build polygons (too many vertices: raise cellSize)");
  // Recast treats an empty mesh as a success, so it is caught here and given a reason.
  if (p.pmesh->npolys == 0) return fail("nothing in it is walkable for the agent's size");
  p.dmesh = rcAllocPolyMeshDetail();
  if (!p.dmesh || !rcBuildPolyMeshDetail(&ctx, *p.pmesh, *p.chf, cfg.detailSampleDist,
                                         cfg.detailSampleMaxError, *p.dmesh))
    return fail("Recast could not build the detail mesh");

  for (int i = 0; i < p.pmesh->npolys; ++i) {
    // Back to our area index; the flags carry its bit, so that a query filter can take an area
    // mask (Detour filters by flags, not by areas).
    if (p.pmesh->areas[i] != RC_NULL_AREA) p.pmesh->areas[i] = p.pmesh->areas[i] - 1;
    // Area 2 gets flag 4. The flags have 16 bits, so areas 0 to 15 can have one.
    p.pmesh->flags[i] = static_cast<unsigned short>(1u << p.pmesh->areas[i]);
  }

  dtNavMeshCreateParams params;
  // What is not set below stays zero, which Detour takes as no off-mesh links and tile (0, 0).
  std::memset(&params, 0, sizeof params);
  params.verts = p.pmesh->verts;
  params.vertCount = p.pmesh->nverts;
  params.polys = p.pmesh->polys;
  params.polyAreas = p.pmesh->areas;
  params.polyFlags = p.pmesh->flags;
  params.polyCount = p.pmesh->npolys;
  params.nvp = p.pmesh->nvp;
  params.detailMeshes = p.dmesh->meshes;
  params.detailVerts = p.dmesh->verts;
  params.detailVertsCount = p.dmesh->nverts;
  params.detailTris = p.dmesh->tris;
  params.detailTriCount = p.dmesh->ntris;
  // These are in metres, unlike the cell counts in cfg.
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.maxClimb;
  rcVcopy(params.bmin, p.pmesh->bmin);
  rcVcopy(params.bmax, p.pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &data, &size))
    return fail("Detour could not make mesh data (too many polygons: raise cellSize)");
  // Detour allocated the block, so it is copied into the result and given back with Detour's own
  // free.
  result.data.assign(data, data + size);
  dtFree(data);
  result.polygons = p.pmesh->npolys;
  return result;
}

}  // namespace eva
