// The teleport's ballistic arc, cast every frame while the player aims: 1,000 steps (an arc that
// never lands: the point limit), each one ray cast through the engine's physics service, over a
// level of 400 pillars. The baseline is the same 1,000 ray segments cast straight into a bare
// Bullet collision world holding the same boxes, in the same run.
//
// Counters: arc_us (the engine's cast, the points kept for the line), bullet_us (the bare ray
// tests), ratio (target: at most 1.2), points (1,001).

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "locomotion/TeleportCast.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

struct Box {
  Vec3 centre, size;
};

// A 100 x 100 m floor with a 20 x 20 grid of pillars 3 m high.
std::vector<Box> Level() {
  std::vector<Box> boxes{{Vec3(0, -0.5f, 0), Vec3(100, 1, 100)}};
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      boxes.push_back({Vec3(-47.5f + 5.0f * i, 1.5f, -47.5f + 5.0f * j), Vec3(1, 3, 1)});
  return boxes;
}

// The same boxes in a Bullet collision world of its own.
struct BareWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;

  explicit BareWorld(const std::vector<Box>& boxes) {
    for (const Box& b : boxes) {
      shapes.push_back(std::make_unique<btBoxShape>(
          btVector3(b.size.x * 0.5f, b.size.y * 0.5f, b.size.z * 0.5f)));
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shapes.back().get());
      o->getWorldTransform().setOrigin(btVector3(b.centre.x, b.centre.y, b.centre.z));
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    world.updateAabbs();
  }
};

void BM_ArcCast1000Steps(benchmark::State& state) {
  Engine engine(GameRegistry());
  InstallServices(engine, {});
  PhysicsService& physics = *engine.FindService<PhysicsService>();
  World& w = engine.GetWorld();
  const std::vector<Box> boxes = Level();
  for (const Box& b : boxes) {
    SceneObject& o = w.CreateObject("Box", nullptr, false);
    o.SetPosition(b.centre);
    w.AddComponent<BoxCollider>(o).size = b.size;
    o.SetActive(true);
  }
  engine.Step(1.0 / 72.0);
  BareWorld bare(boxes);

  // Launched from above one corner across the pillars, gently upward under a thousandth of
  // gravity: it clears them, leaves the level and never comes down within 1,000 steps.
  const Vec3 start(-49, 4, -49);
  const Vec3 forward = glm::normalize(Vec3(1, 0.05f, 1));
  const ArcSettings settings{10.0f, 0.001f, 25.0f};
  std::vector<Vec3> points;
  points.reserve(kArcPointLimit + 1);
  RaycastHit hit;
  if (CastArc(physics, start, forward, settings, points, hit) ||
      points.size() != kArcPointLimit + 1) {
    state.SkipWithError("the arc should run its 1,000 steps without a hit");
    return;
  }
  std::vector<std::pair<btVector3, btVector3>> segments;
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    segments.emplace_back(btVector3(points[i].x, points[i].y, points[i].z),
                          btVector3(points[i + 1].x, points[i + 1].y, points[i + 1].z));

  double arcNs = 0.0, bareNs = 0.0;
  int bareHits = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool arcHit = CastArc(physics, start, forward, settings, points, hit);
    const auto t1 = Clock::now();
    for (const auto& [from, to] : segments) {
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      bare.world.rayTest(from, to, cb);
      bareHits += cb.hasHit() ? 1 : 0;
    }
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(arcHit);
    benchmark::DoNotOptimize(points.data());
    arcNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(bareHits);
  const double n = static_cast<double>(state.iterations());
  state.counters["arc_us"] = arcNs / n / 1000.0;
  state.counters["bullet_us"] = bareNs / n / 1000.0;
  state.counters["ratio"] = arcNs / bareNs;  // target: at most 1.2
  state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_ArcCast1000Steps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
