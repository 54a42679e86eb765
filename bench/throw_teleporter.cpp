// The movement modules under load, each against a baseline measured in the same run.
//
// BM_ThrowTeleporters100: 100 rigs, each with a throw teleporter, all listening to the same
// simulated right hand: once a second (72 frames) the index trigger spawns a teleporter in each
// hand, the hand swings for 10 frames and lets go (each teleporter thrown by its history), and
// button One cancels them 50 frames later. The baseline is the same 100 rigs and bodies without
// the module, the same copies made, held, released and thrown by bare calls (Instantiate,
// SetParent, SetKinematic, IgnoreCollision, AddForce twice) and destroyed at the same frames.
// Counters: module_us and bare_us (one 72-frame second), ratio (target: at most 1.3).
//
// BM_RubberBandFrame: one frame of a rig pulled by two rubber bands, both arc lines drawn,
// against one frame of the same rig walking by its own input (Flight, grip held). Counters:
// band_us, plain_us (per frame), ratio (target: at most 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/Input.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Collider.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "host/scene_io/SceneFile.h"
#include "locomotion/Rig.h"
#include "locomotion/VROculusRubberBand.h"
#include "locomotion/VROculusThrowTeleporter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace eva;

constexpr double kFrame = 1.0 / 72.0;

struct Game {
  Engine engine{GameRegistry()};
  explicit Game(const std::string& scene) {
    GameOptions o;
    o.headset = "rift";
    InstallServices(engine, o);
    std::vector<SceneError> errors;
    auto parsed = ParseSceneText(GameRegistry(), scene, "bench.json", ".", errors);
    if (!parsed) throw std::runtime_error(errors.empty() ? "parse" : errors[0].Text());
    BuildScene(*parsed, engine);
    Hand(0.0f);
    for (int i = 0; i < 3; ++i) engine.Step(kFrame);  // the rigs' start-up
  }
  Input& In() { return engine.GetInput(); }
  void Hand(float z, float y = 0.0f) {
    In().SetPose("right-hand", Pose{Vec3(0.2f, y, 0.2f + z), Quat(1, 0, 0, 0)});
    In().SetPose("left-hand", Pose{Vec3(-0.2f, y, 0.2f + z), Quat(1, 0, 0, 0)});
  }
};

std::string RigsScene(int count, bool module) {
  std::string objects;
  for (int i = 0; i < count; ++i) {
    const float x = -45.0f + 10.0f * static_cast<float>(i % 10);
    const float z = -45.0f + 10.0f * static_cast<float>(i / 10);
    objects += fmt::format(
        R"(, {{"name": "Body{0}", "id": "body{0}", "position": [{1}, 1.1, {2}],
              "components": [{{"kind": "CharacterController"}}, {{"kind": "CameraRig"}}]}},
            {{"name": "Rig{0}", "id": "rig{0}", "components": [
              {{"kind": "VRMovementOculus", "fields": {{"yourRig": "body{0}", "MovementMode": "None"}}}}{3}]}})",
        i, x, z,
        module ? R"(, {"kind": "VROculusThrowTeleporter", "fields": {"TeleportThrower": "porter"}})"
               : "");
  }
  return fmt::format(R"({{"templates": [
      {{"name": "Porter", "id": "porter", "components": [
        {{"kind": "Rigidbody", "fields": {{"mass": 1}}}},
        {{"kind": "SphereCollider", "fields": {{"radius": 0.1}}}}{0}]}}],
    "settings": {{"navigation": {{"enabled": false}}}},
    "objects": [{{"name": "Floor", "position": [0, -0.5, 0],
      "components": [{{"kind": "BoxCollider", "fields": {{"size": [200, 1, 200]}}}}]}}{1}]}})",
                     module ? R"(, {"kind": "TeleportThrower"})" : "", objects);
}

// The bare calls: what the module does for each rig, without it.
struct BareThrows {
  Game& game;
  std::vector<VRMovementOculus*> rigs;
  std::vector<ObjectRef> copies;
  std::vector<Vec3> start;
  SceneObject* templ = nullptr;

  explicit BareThrows(Game& g) : game(g) {
    World& w = g.engine.GetWorld();
    templ = w.FindById("porter");
    for (int i = 0; w.FindById(fmt::format("rig{}", i)) != nullptr; ++i)
      rigs.push_back(w.FindById(fmt::format("rig{}", i))->Find<VRMovementOculus>());
  }
  void Spawn() {
    World& w = game.engine.GetWorld();
    PhysicsService& physics = game.engine.RequireService<PhysicsService>();
    copies.clear();
    start.clear();
    for (VRMovementOculus* rig : rigs) {
      SceneObject& hand = *rig->rightController;
      SceneObject& copy = *w.Instantiate(*templ, hand.Position(), templ->Rotation()).TryGet();
      copy.Find<Rigidbody>()->SetKinematic(true);
      copy.SetParent(&hand, true);
      physics.IgnoreCollision(*copy.Find<Collider>(), *rig->yourRig);
      copies.push_back(copy);
      start.push_back(copy.Position());
    }
  }
  void Throw(bool release) {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      SceneObject* copy = copies[i].TryGet();
      if (copy == nullptr) continue;
      Rigidbody& body = *copy->Find<Rigidbody>();
      if (release) {
        copy->SetParent(nullptr, true);
        body.SetKinematic(false);
      }
      body.AddForce((copy->Position() - start[i]) / 9.0f / 0.02f, ForceMode::Impulse);
    }
  }
  void Destroy() {
    for (const ObjectRef& c : copies)
      if (SceneObject* copy = c.TryGet()) game.engine.GetWorld().Destroy(*copy);
  }
};

// One second of the cycle; `bare` makes the throws by hand (null: the module's buttons).
double Second(Game& g, BareThrows* bare) {
  const auto t0 = Clock::now();
  for (int f = 0; f < 72; ++f) {
    if (f == 0) g.In().SetControllerButton("RightTouch/PrimaryIndexTrigger", true);
    if (f >= 1 && f <= 10) g.Hand(0.03f * static_cast<float>(f), 0.015f * static_cast<float>(f));
    if (f == 10) g.In().SetControllerButton("RightTouch/PrimaryIndexTrigger", false);
    if (f == 11) g.Hand(0.0f);
    if (f == 60) g.In().TapControllerButton("RightTouch/One");
    if (bare != nullptr) {
      if (f == 1) bare->Spawn();
      if (f == 11) bare->Throw(true);
      if (f == 12) bare->Throw(false);
      if (f == 61) bare->Destroy();
    }
    g.engine.Step(kFrame);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void BM_ThrowTeleporters100(benchmark::State& state) {
  Game withModule(RigsScene(100, true));
  Game plain(RigsScene(100, false));
  BareThrows bare(plain);
  // A first second, checked: each rig's teleporter is thrown (flying) and cancelled.
  {
    const auto& rig0 =
        *withModule.engine.GetWorld().FindById("rig0")->Find<VROculusThrowTeleporter>();
    for (int f = 0; f < 12; ++f) {
      if (f == 0) withModule.In().SetControllerButton("RightTouch/PrimaryIndexTrigger", true);
      if (f >= 1 && f <= 10) withModule.Hand(0.03f * f, 0.015f * f);
      if (f == 10) withModule.In().SetControllerButton("RightTouch/PrimaryIndexTrigger", false);
      withModule.engine.Step(kFrame);
    }
    const TeleportThrower* t = rig0.rightPorter.TryGet();
    if (t == nullptr || t->isSelected ||
        glm::length(t->GetObject().Find<Rigidbody>()->Velocity()) < 0.5f) {
      state.SkipWithError("the rigs' teleporters should be flying");
      return;
    }
    withModule.Hand(0.0f);
    withModule.In().TapControllerButton("RightTouch/One");
    for (int f = 12; f < 72; ++f) withModule.engine.Step(kFrame);
    if (rig0.rightPorter) {
      state.SkipWithError("the cancel should have destroyed the teleporters");
      return;
    }
  }
  double moduleUs = 0.0, bareUs = 0.0;
  for (auto _ : state) {
    moduleUs += Second(withModule, nullptr);
    bareUs += Second(plain, &bare);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["module_us"] = moduleUs / n;
  state.counters["bare_us"] = bareUs / n;
  state.counters["ratio"] = moduleUs / bareUs;  // target: at most 1.3
}
BENCHMARK(BM_ThrowTeleporters100)->Unit(benchmark::kMillisecond);

std::string BandScene(bool band) {
  return fmt::format(R"({{"settings": {{"navigation": {{"enabled": false}}}}, "objects": [
    {{"name": "Floor", "position": [0, -0.5, 0],
      "components": [{{"kind": "BoxCollider", "fields": {{"size": [2000, 1, 2000]}}}}]}},
    {{"name": "Body", "id": "body", "position": [0, 5, 0],
      "components": [{{"kind": "CharacterController"}}, {{"kind": "CameraRig"}}]}},
    {{"name": "AnchorL", "id": "dl"}}, {{"name": "AnchorR", "id": "dr"}},
    {{"name": "LineL", "id": "ll", "components": [{{"kind": "LineRenderer"}}, {{"kind": "LineArcSystem"}}]}},
    {{"name": "LineR", "id": "lr", "components": [{{"kind": "LineRenderer"}}, {{"kind": "LineArcSystem"}}]}},
    {{"name": "Rig", "id": "rig", "components": [
      {{"kind": "VRMovementOculus", "fields": {{"yourRig": "body", "moveSpeed": 0.5}}}}{}]}}]}})",
                     band ? R"(, {"kind": "VROculusRubberBand", "fields": {"DragPointL": "dl",
        "DragPointR": "dr", "RubberBandLineL": "ll", "RubberBandLineR": "lr"}})"
                          : "");
}

void BM_RubberBandFrame(benchmark::State& state) {
  Game band(BandScene(true));
  Game plain(BandScene(false));
  for (Game* g : {&band, &plain}) {
    g->In().SetControllerButton("RightTouch/PrimaryHandTrigger", true);
    g->In().SetControllerButton("LeftTouch/PrimaryHandTrigger", true);
    g->engine.Step(kFrame);
    g->Hand(0.1f);  // both bands pulled to full speed
    g->engine.Step(kFrame);
  }
  const auto& module = *band.engine.GetWorld().FindById("rig")->Find<VROculusRubberBand>();
  if (!module.rbLeftOn || !module.rbRightOn) {
    state.SkipWithError("both bands should be on");
    return;
  }
  double bandNs = 0.0, plainNs = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    band.engine.Step(kFrame);
    const auto t1 = Clock::now();
    plain.engine.Step(kFrame);
    const auto t2 = Clock::now();
    bandNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["band_us"] = bandNs / n / 1000.0;
  state.counters["plain_us"] = plainNs / n / 1000.0;
  state.counters["ratio"] = bandNs / plainNs;  // target: at most 1.5
}
BENCHMARK(BM_RubberBandFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
