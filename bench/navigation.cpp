// Navigation on a 100 x 100 m level with obstacles (a grid of pillars and a few long walls).
//
// BM_ChaseMovingTarget: 500 enemies (the game's `Enemy` with its NavMeshAgent, renewing the
// destination in every frame) chase the object tagged "Player", which moves in every frame.
// Measured: the whole engine frame. Baseline, in the same run and on a mesh built from the same
// geometry: DetourCrowd's own update of 500 agents from the same places, sent once to a fixed
// target. Counters: frame_us, baseline_us, ratio (target: at most 1.5), full plans and adjusted
// destinations per frame; and, for comparison, naive_ratio: DetourCrowd alone asked for a new
// move target for every agent in every frame (requestMoveTarget), against the same baseline.
//
// BM_NavMeshBuild: the Recast build of that level (the cache dropped each time). Counters:
// build_ms, input triangles, polygons, triangles_per_second.
//
// BM_AvoidanceType/<type>: NavMeshAgent's obstacle avoidance (0 None, 1 Low, 2 Medium, 3 Good,
// 4 High). Cost: 300 enemies chasing the moving "Player" on the level above, the whole engine
// frame (frame_us) against the same scene with avoidance None stepped in the same iteration
// (none_us, ratio). Look, measured once before the timing: two groups of 150 agents crossing an
// open floor head-on through each other (MeasureCrossing); overlap_cm is the mean, over agents and
// frames, of how far each agent stands inside others (the sum over its neighbours of the radii it
// lacks), contact the share of agent-frames inside another by more than 5 cm, path the mean ratio
// of the way walked to the straight line, crossing_s the time until every agent is within 1 m of
// its goal.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Game.h"
#include "hazards/Enemy.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/navigation/NavImpl.h"
#include "host/navigation/NavMeshAgent.h"
#include "host/navigation/NavMeshGeometry.h"
#include "host/navigation/NavigationService.h"
#include "host/physics/Colliders.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

constexpr int kAgents = 500;
constexpr double kFrame = 1.0 / 72.0;
constexpr int kWarmUpFrames = 72;

void Box(World& w, const Vec3& at, const Vec3& size) {
  SceneObject& o = w.CreateObject("Box", nullptr, false);
  o.SetPosition(at);
  w.AddComponent<BoxCollider>(o).size = size;
  o.SetActive(true);
}

// A box as navigation geometry, straight into the build's input.
void Box(NavGeometry& g, const Vec3& at, const Vec3& size) {
  std::vector<Vec3> v;
  std::vector<int> idx;
  PrimitiveMesh("cube", v, idx);
  for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
    g.AddTriangle(at + size * v[static_cast<std::size_t>(idx[i])],
                  at + size * v[static_cast<std::size_t>(idx[i + 1])],
                  at + size * v[static_cast<std::size_t>(idx[i + 2])], 0);
}

// The level: floor, 12 x 12 pillars, four long walls with gaps.
void BuildLevel(World& w) {
  Box(w, Vec3(0, -0.5f, 0), Vec3(100, 1, 100));
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 12; ++k)
      Box(w, Vec3(-44.0f + 8.0f * i, 1.0f, -44.0f + 8.0f * k), Vec3(1.5f, 2, 1.5f));
  Box(w, Vec3(-20, 1, 0), Vec3(0.5f, 2, 60));
  Box(w, Vec3(20, 1, 0), Vec3(0.5f, 2, 60));
  Box(w, Vec3(0, 1, -25), Vec3(30, 2, 0.5f));
  Box(w, Vec3(0, 1, 25), Vec3(30, 2, 0.5f));
}

// Agents start on a grid over the whole level, between the pillars.
Vec3 StartOf(int i) {
  return Vec3(-46.0f + 4.0f * static_cast<float>(i % 24), 0.0f,
              -46.0f + 4.0f * static_cast<float>(i / 24) + 2.0f);
}

// The target walks a circle of 10 m about the centre at 2 m/s.
Vec3 TargetAt(double t) {
  const double a = t * 0.2;
  return Vec3(static_cast<float>(10.0 * std::cos(a)), 0.0f, static_cast<float>(10.0 * std::sin(a)));
}

// DetourCrowd alone on its own copy of the mesh.
struct BareCrowd {
  std::unique_ptr<dtNavMesh, DetourDeleter> mesh;
  std::unique_ptr<dtCrowd, DetourDeleter> crowd;

  explicit BareCrowd(const std::vector<unsigned char>& data) {
    auto* copy = static_cast<unsigned char*>(dtAlloc(data.size(), DT_ALLOC_PERM));
    std::copy(data.begin(), data.end(), copy);
    mesh.reset(dtAllocNavMesh());
    mesh->init(copy, static_cast<int>(data.size()), DT_TILE_FREE_DATA);
    crowd.reset(dtAllocCrowd());
    crowd->init(1024, 0.5f, mesh.get());
    dtObstacleAvoidanceParams oa = *crowd->getObstacleAvoidanceParams(0);
    oa.adaptiveDivs = 5;
    oa.adaptiveRings = 2;
    oa.adaptiveDepth = 2;
    crowd->setObstacleAvoidanceParams(0, &oa);
    dtCrowdAgentParams p{};
    p.radius = 0.5f;
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = 3.5f;
    p.collisionQueryRange = p.radius * 12.0f;
    p.pathOptimizationRange = p.radius * 30.0f;
    p.separationWeight = 2.0f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    const dtNavMeshQuery* q = crowd->getNavMeshQuery();
    const float half[3] = {2, 4, 2};
    const Vec3 goal = TargetAt(0.0);
    dtPolyRef goalRef = 0;
    float goalPos[3];
    q->findNearestPoly(&goal.x, half, crowd->getFilter(0), &goalRef, goalPos);
    for (int i = 0; i < kAgents; ++i) {
      const Vec3 s = StartOf(i);
      const int idx = crowd->addAgent(&s.x, &p);
      if (idx >= 0) crowd->requestMoveTarget(idx, goalRef, goalPos);
    }
  }
};

void BM_ChaseMovingTarget(benchmark::State& state) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  World& w = engine.GetWorld();
  BuildLevel(w);
  SceneObject& target = w.CreateObject("Player");
  target.SetTag("Player");
  target.SetPosition(TargetAt(0.0));
  for (int i = 0; i < kAgents; ++i) {
    SceneObject& o = w.CreateObject("Enemy", nullptr, false);
    o.SetPosition(StartOf(i));
    w.AddComponent<NavMeshAgent>(o);
    w.AddComponent<Enemy>(o);
    o.SetActive(true);
  }
  NavigationService& nav = *engine.FindService<NavigationService>();
  NavGeometry geometry;
  GatherNavGeometry(w, NavigationSettings{}, engine.Log(), geometry);
  const std::vector<unsigned char> data = BuildNavMeshData(geometry, NavigationSettings{}).data;
  BareCrowd bare(data);
  BareCrowd naive(data);
  const auto naiveFrame = [&](double t) {
    const Vec3 goal = TargetAt(t);
    const float half[3] = {2, 4, 2};
    dtPolyRef ref = 0;
    float pos[3];
    naive.crowd->getNavMeshQuery()->findNearestPoly(&goal.x, half, naive.crowd->getFilter(0), &ref,
                                                    pos);
    for (int i = 0; i < naive.crowd->getAgentCount(); ++i)
      naive.crowd->requestMoveTarget(i, ref, pos);
    naive.crowd->update(static_cast<float>(kFrame), nullptr);
  };

  double clock = 0.0;
  const auto frame = [&] {
    clock += kFrame;
    target.SetPosition(TargetAt(clock));
    engine.Step(kFrame);
  };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    frame();
    bare.crowd->update(static_cast<float>(kFrame), nullptr);
    naiveFrame(clock);
  }
  const auto plans0 = nav.GetStats().fullPlans, adjusts0 = nav.GetStats().adjusts;
  double engineNs = 0.0, bareNs = 0.0, naiveNs = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    frame();
    const auto t1 = Clock::now();
    bare.crowd->update(static_cast<float>(kFrame), nullptr);
    const auto t2 = Clock::now();
    naiveFrame(clock);
    const auto t3 = Clock::now();
    engineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    naiveNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = engineNs / n / 1000.0;
  state.counters["baseline_us"] = bareNs / n / 1000.0;
  state.counters["ratio"] = engineNs / bareNs;  // target: at most 1.5
  state.counters["naive_ratio"] = naiveNs / bareNs;
  state.counters["full_plans_per_frame"] =
      static_cast<double>(nav.GetStats().fullPlans - plans0) / n;
  state.counters["adjusts_per_frame"] = static_cast<double>(nav.GetStats().adjusts - adjusts0) / n;
}
// 10 seconds of play: long enough for the chase to close in, as long for the baseline.
BENCHMARK(BM_ChaseMovingTarget)->Unit(benchmark::kMicrosecond)->Iterations(720);

void BM_NavMeshBuild(benchmark::State& state) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  BuildLevel(engine.GetWorld());
  NavigationService& nav = *engine.FindService<NavigationService>();
  double ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    nav.Rebuild();
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  const auto& s = nav.GetStats();
  state.counters["build_ms"] = ns / n / 1e6;
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["polygons"] = s.polygons;
  state.counters["triangles_per_second"] = static_cast<double>(s.triangles) * n / (ns * 1e-9);
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Stacked geometry: `columns` stacks (a 10-wide grid 0.5 m apart) of `perColumn` boxes of 0.1 m,
// 0.3 m apart up the stack, all static, at a cell size of 0.01 m: the hostile scene of a
// generator that piles colliders up. Arguments: stacks, boxes per stack, and 1 to build under
// the default NavBuildLimits, 0 to lift them (calibration). Counters: build_ms, triangles,
// cell_size the build used, voxels and column_work (the estimates the limits bound), polygons
// (0: refused), ns_per_work (build time over the column work estimate).
void BM_StackedBuild(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  const int perColumn = static_cast<int>(state.range(1));
  NavGeometry g;
  std::vector<Vec3> v;
  std::vector<int> idx;
  PrimitiveMesh("cube", v, idx);
  for (int c = 0; c < columns; ++c)
    for (int k = 0; k < perColumn; ++k) {
      const Vec3 at(0.5f * static_cast<float>(c % 10), 0.3f * static_cast<float>(k),
                    0.5f * static_cast<float>(c / 10));
      for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
        g.AddTriangle(at + 0.1f * v[static_cast<std::size_t>(idx[i])],
                      at + 0.1f * v[static_cast<std::size_t>(idx[i + 1])],
                      at + 0.1f * v[static_cast<std::size_t>(idx[i + 2])], 0);
    }
  Box(g, Vec3(2.25f, -0.5f, 2.25f), Vec3(8, 1, 8));
  NavigationSettings s;
  s.cellSize = 0.01f;
  NavBuildLimits limits;
  if (state.range(2) == 0) {
    limits.maxVoxels = 1e30;
    limits.maxColumnWork = 1e30;
  }
  NavBuildResult r;
  double ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    r = BuildNavMeshData(g, s, limits);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["build_ms"] = ns / n / 1e6;
  state.counters["triangles"] = static_cast<double>(g.TriangleCount());
  state.counters["cell_size"] = r.cellSize;
  state.counters["voxels"] = r.voxels;
  state.counters["column_work"] = r.columnWork;
  state.counters["polygons"] = r.polygons;
  state.counters["ns_per_work"] = ns / n / std::max(1.0, r.columnWork);
}
BENCHMARK(BM_StackedBuild)
    ->Args({100, 1000, 1})
    ->Args({10, 100, 0})
    ->Args({10, 300, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The widest build the limits let through: a level of `storeys` floors 340 m square, 3 m apart,
// at the default cell size (2,040 cells a side). Counters as BM_StackedBuild.
void BM_WideBuild(benchmark::State& state) {
  NavGeometry g;
  for (int k = 0; k < state.range(0); ++k)
    Box(g, Vec3(0, 3.0f * static_cast<float>(k) - 0.5f, 0), Vec3(340, 1, 340));
  NavBuildResult r;
  double ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    r = BuildNavMeshData(g, NavigationSettings{});
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["build_ms"] = ns / n / 1e6;
  state.counters["cell_size"] = r.cellSize;
  state.counters["cells"] = static_cast<double>(r.width) * r.height;
  state.counters["voxels"] = r.voxels;
  state.counters["column_work"] = r.columnWork;
  state.counters["polygons"] = r.polygons;
}
BENCHMARK(BM_WideBuild)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

// A chase target far off the mesh: one agent on a 40 m floor after a target `range(0)` km away
// (0: at 3e38 m on two axes), 300 frames of a full plan every second and an adjusted destination
// in every other frame. Counters: ms per 300 frames, nearest-polygon queries and the tile slots
// they covered per query (the query box reached the target before: 1.9 s per 300 frames at 100
// km, 37 s a plan at 1,000 km).
void BM_FarChase(benchmark::State& state) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  World& w = engine.GetWorld();
  Box(w, Vec3(0, -0.5f, 0), Vec3(40, 1, 40));
  SceneObject& target = w.CreateObject("Target");
  target.SetPosition(state.range(0) == 0
                         ? Vec3(3e38f, 0.0f, 3e38f)
                         : Vec3(1000.0f * static_cast<float>(state.range(0)), 0.0f, 0.0f));
  SceneObject& o = w.CreateObject("Walker", nullptr, false);
  NavMeshAgent& agent = w.AddComponent<NavMeshAgent>(o);
  agent.target = ObjectRef(&target);
  o.SetActive(true);
  NavigationService& nav = *engine.FindService<NavigationService>();
  engine.Step(kFrame);
  double ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int f = 0; f < 300; ++f) engine.Step(kFrame);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  const auto& s = nav.GetStats();
  state.counters["ms_per_300_frames"] = ns / n / 1e6;
  state.counters["queries"] = static_cast<double>(s.nearestQueries);
  state.counters["slots_per_query"] = static_cast<double>(s.nearestTileSlots) /
                                      std::max(1.0, static_cast<double>(s.nearestQueries));
}
BENCHMARK(BM_FarChase)->Arg(100)->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);

constexpr int kQualityAgents = 300;

// 300 enemies chasing the player on the level, at one avoidance type.
struct ChaseScene {
  Engine engine{GameRegistry()};
  SceneObject* target = nullptr;

  explicit ChaseScene(ObstacleAvoidanceType type) {
    InstallServices(engine, {});
    World& w = engine.GetWorld();
    BuildLevel(w);
    target = &w.CreateObject("Player");
    target->SetTag("Player");
    target->SetPosition(TargetAt(0.0));
    for (int i = 0; i < kQualityAgents; ++i) {
      SceneObject& o = w.CreateObject("Enemy", nullptr, false);
      o.SetPosition(StartOf(i));
      w.AddComponent<NavMeshAgent>(o).obstacleAvoidanceType = type;
      w.AddComponent<Enemy>(o);
      o.SetActive(true);
    }
  }
  void Frame(double clock) {
    target->SetPosition(TargetAt(clock));
    engine.Step(kFrame);
  }
};

struct CrossingLook {
  double overlapCm = 0.0, contact = 0.0, path = 0.0, crossingS = 0.0;
};

// Two groups of 150 agents (blocks of 10 x 15, 2.5 m apart along the way and 3 m across, the
// groups' rows between each other's) walk head-on through each other to the mirror of where
// they start, 20 to 70 m away.
CrossingLook MeasureCrossing(ObstacleAvoidanceType type) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  World& w = engine.GetWorld();
  Box(w, Vec3(0, -0.5f, 0), Vec3(100, 1, 60));
  std::vector<NavMeshAgent*> agents;
  std::vector<Vec3> goals, starts, last;
  std::vector<double> walked;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 150; ++i) {
      const float dir = side == 0 ? 1.0f : -1.0f;
      const Vec3 at(-dir * (10.0f + 2.5f * static_cast<float>(i % 10)), 0.0f,
                    -22.5f + 3.0f * static_cast<float>(i / 10) + (side == 0 ? 0.0f : 1.5f));
      SceneObject& o = w.CreateObject("Walker", nullptr, false);
      o.SetPosition(at);
      NavMeshAgent& a = w.AddComponent<NavMeshAgent>(o);
      a.obstacleAvoidanceType = type;
      o.SetActive(true);
      agents.push_back(&a);
      starts.push_back(at);
      goals.push_back(Vec3(-at.x, 0.0f, at.z));
    }
  engine.Step(kFrame);
  for (std::size_t i = 0; i < agents.size(); ++i) agents[i]->SetDestination(goals[i]);
  last = starts;
  walked.assign(agents.size(), 0.0);
  CrossingLook look;
  long long agentFrames = 0, contacts = 0;
  double overlap = 0.0;
  int frame = 0;
  for (; frame < 72 * 60; ++frame) {
    engine.Step(kFrame);
    bool all = true;
    for (std::size_t i = 0; i < agents.size(); ++i) {
      const Vec3 p = agents[i]->GetObject().Position();
      walked[i] += glm::length(p - last[i]);
      last[i] = p;
      all = all && glm::length(p - goals[i]) < 1.0f;
      double inside = 0.0;
      for (std::size_t k = 0; k < agents.size(); ++k) {
        if (k == i) continue;
        const Vec3 q = agents[k]->GetObject().Position();
        const float d = std::hypot(p.x - q.x, p.z - q.z);
        inside += std::max(0.0f, agents[i]->radius + agents[k]->radius - d);
      }
      overlap += inside;
      contacts += inside > 0.05 ? 1 : 0;
      ++agentFrames;
    }
    if (all) break;
  }
  double ratio = 0.0;
  for (std::size_t i = 0; i < agents.size(); ++i)
    ratio += walked[i] / glm::length(goals[i] - starts[i]);
  look.overlapCm = 100.0 * overlap / static_cast<double>(agentFrames);
  look.contact = static_cast<double>(contacts) / static_cast<double>(agentFrames);
  look.path = ratio / static_cast<double>(agents.size());
  look.crossingS = static_cast<double>(frame + 1) * kFrame;
  return look;
}

void BM_AvoidanceType(benchmark::State& state) {
  const auto type = static_cast<ObstacleAvoidanceType>(state.range(0));
  state.SetLabel(std::string(EnumName(type)));
  const CrossingLook look = MeasureCrossing(type);
  ChaseScene measured(type);
  ChaseScene none(ObstacleAvoidanceType::None);
  double clock = 0.0;
  for (int i = 0; i < kWarmUpFrames; ++i) {
    clock += kFrame;
    measured.Frame(clock);
    none.Frame(clock);
  }
  double typeNs = 0.0, noneNs = 0.0;
  for (auto _ : state) {
    clock += kFrame;
    const auto t0 = Clock::now();
    measured.Frame(clock);
    const auto t1 = Clock::now();
    none.Frame(clock);
    const auto t2 = Clock::now();
    typeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    noneNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = typeNs / n / 1000.0;
  state.counters["none_us"] = noneNs / n / 1000.0;
  state.counters["ratio"] = typeNs / noneNs;
  state.counters["overlap_cm"] = look.overlapCm;
  state.counters["contact"] = look.contact;
  state.counters["path"] = look.path;
  state.counters["crossing_s"] = look.crossingS;
}
BENCHMARK(BM_AvoidanceType)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->Iterations(720);

}  // namespace

BENCHMARK_MAIN();
