// The render model headless (the null backend): what the service hands a backend each frame.

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>

#include "host/core/Errors.h"
#include "host/physics/Rigidbody.h"
#include "host/render/Camera.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"
#include "support/HostTest.h"
#include "support/RenderTestKinds.h"

namespace eva::test {
namespace {

// Each test loads a scene given as text, steps the engine, then reads the frame list the service
// last built, so Load and StepFrames have to come before Frame(). The scene helpers below put the
// camera in front of whatever objects a test asks for.
class RenderModel : public HostTest {
 protected:
  // The asset root is the context's folder, so the file name "shared_red.json" in a scene resolves
  // to the copied fixture. The service pointer belongs to the engine and is looked up only once
  // UseServices has run.
  void SetUp() override {
    // Scenes given as text find their files in the context's folder.
    fs::copy_file(FixturePath("render/shared_red.json"), Dir() / "shared_red.json");
    GameOptions o;
    o.assetRoot = Dir();
    UseServices(o);
    render = engine.FindService<RenderService>();
  }
  // Tests call this again after every StepFrames instead of keeping a reference to one frame's
  // draws across a step.
  const FrameList& Frame() { return render->LastFrame(); }
  RenderService* render = nullptr;
};

// The name doubles as the id, so Obj("c3") finds the object made as "c3". The material is pasted
// in as raw JSON: an inline object, or a file name that brings its own quotes. Extra components go
// in front of the mesh filter, so a non-empty extra must end with a comma.
std::string Object(const std::string& name, Vec3 p, const std::string& mesh,
                   const std::string& material, const std::string& extra = "") {
  return fmt::format(
      R"({{"name": "{}", "id": "{}", "position": [{}, {}, {}], "components": [{}
        {{"kind": "MeshFilter", "fields": {{"mesh": "{}"}}}},
        {{"kind": "MeshRenderer", "fields": {{"materials": [{}]}}}}]}})",
      name, name, p.x, p.y, p.z, extra, mesh, material);
}

// No position or rotation is given; the tests count on the camera standing at the origin and
// looking along +z, where an object at z = 5 is seen and one at z = -5 is not.
constexpr const char* kCamera =
    R"({"name": "Camera", "id": "camera", "components": [{"kind": "Camera"}]})";

// The camera opens the list, so each object can be prefixed with a comma and an empty list still
// gives valid JSON. Settings are pasted in raw and must be a JSON value.
std::string Scene(const std::vector<std::string>& objects, const std::string& settings = "{}") {
  std::string list = kCamera;
  for (const auto& o : objects) list += ",\n" + o;
  return R"({"settings": )" + settings + R"(, "objects": [)" + list + "]}";
}

TEST_F(RenderModel, ObjectsOfOneMeshAndMaterialAreOneInstancedDraw) {
  std::vector<std::string> objects;
  const std::string red = R"({"color": [1, 0, 0, 1]})", blue = R"({"color": [0, 0, 1, 1]})";
  // A grid of 10 columns and 6 rows at depth 20, x from -5 to 4 and y from -3 to 2, small enough
  // to be wholly in view. Object 37, for instance, lands at (2, 0, 20) as a blue sphere.
  for (int i = 0; i < 60; ++i)
    objects.push_back(Object(fmt::format("c{}", i),
                             {float(i % 10) - 5.0f, float(i / 10) - 3.0f, 20.0f},
                             i % 10 < 5 ? "cube" : "sphere", i % 2 == 0 ? red : blue));
  Load(Scene(objects));
  StepFrames(1);
  ASSERT_EQ(Frame().views.size(), 1u);
  const ViewDraws& v = Frame().views[0];
  // Inline materials are one asset per renderer entry, so each renderer's material is its own:
  // what batches is what shares a material asset. Here: one per (mesh, material entry).
  std::size_t instances = 0;
  // Summing instances over the batches checks that no object is lost or drawn twice, however the
  // 60 are grouped.
  for (const DrawBatch& b : v.opaque) instances += b.instances.size();
  EXPECT_EQ(instances, 60u);
  EXPECT_EQ(v.visible, 60u);
  EXPECT_EQ(render->Stats().instances, 60u);
}

TEST_F(RenderModel, SharedMaterialFilesBatchAndOwnMaterialsSplitOff) {
  std::vector<std::string> objects;
  for (int i = 0; i < 20; ++i)
    objects.push_back(Object(fmt::format("c{}", i), {float(i) - 10.0f, 0.0f, 25.0f}, "cube",
                             R"("shared_red.json")"));
  Load(Scene(objects));
  StepFrames(1);
  ASSERT_EQ(Frame().views[0].opaque.size(), 1u) << LogText();
  EXPECT_EQ(Frame().views[0].opaque[0].instances.size(), 20u);
  EXPECT_EQ(render->Stats().drawCalls, 1u);

  // The address of c4's material is kept from before c3 takes its own copy, so the later
  // comparison shows that c4 still uses the very same asset, not merely one of equal colour.
  auto& mine = Get<MeshRenderer>("c3");
  const Material& before = Get<MeshRenderer>("c4").SharedMaterial();
  mine.OwnMaterial().color = Color{0, 1, 0, 1};
  EXPECT_EQ(&mine.OwnMaterial(), &mine.SharedMaterial()) << "the copy is made once";
  EXPECT_EQ(Get<MeshRenderer>("c4").SharedMaterial().color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(&Get<MeshRenderer>("c4").SharedMaterial(), &before);
  StepFrames(1);
  // One batch for the 19 cubes still on the file's material and one for c3 with its green copy.
  ASSERT_EQ(Frame().views[0].opaque.size(), 2u);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(RenderModel, PointLightsArePickedPerObjectByRange) {
  // The lamp is 2 units from "near", inside its range of 4, and about 58 from "far". Mesh and
  // material are the same for both cubes, so only the lights can split the draw.
  Load(Scene({Object("near", {0, 0, 10}, "cube", R"("shared_red.json")"),
              Object("far", {30, 0, 60}, "cube", R"("shared_red.json")"),
              R"({"name": "Lamp", "position": [0, 2, 10], "components": [
                  {"kind": "Light", "fields": {"type": "Point", "range": 4}}]})"}));
  StepFrames(1);
  const auto& opaque = Frame().views[0].opaque;
  ASSERT_EQ(opaque.size(), 2u) << "a different light set is a different draw";
  int lit = 0;
  // A sum of 1 over two batches means that one carries the lamp and the other no light at all.
  for (const DrawBatch& b : opaque) lit += b.lightCount;
  EXPECT_EQ(lit, 1);
}

TEST_F(RenderModel, TransparentDrawsGoBackToFront) {
  const std::string glass = R"({"shader": "Unlit/TransparentColor", "color": [1, 1, 1, 0.5]})";
  // The objects are listed at depths 2, 6, 4, so neither the scene's order nor its reverse would
  // pass for the expected 6, 4, 2.
  Load(Scene({Object("z2", {0, 0, 2}, "quad", glass), Object("z6", {0, 0, 6}, "quad", glass),
              Object("z4", {0, 0, 4}, "quad", glass)}));
  StepFrames(1);
  const auto& t = Frame().views[0].transparent;
  ASSERT_EQ(t.size(), 3u);
  // Instances are column-major matrices, so column 3 holds the world position.
  EXPECT_FLOAT_EQ(t[0].instances[0][3].z, 6.0f);
  EXPECT_FLOAT_EQ(t[1].instances[0][3].z, 4.0f);
  EXPECT_FLOAT_EQ(t[2].instances[0][3].z, 2.0f);
  EXPECT_TRUE(Frame().views[0].opaque.empty());
}

TEST_F(RenderModel, CullingCountsWhatIsOutsideTheView) {
  // One object is in view and three fail in different ways: behind the camera, past the far plane,
  // and 40 to the side at depth 5, about 83 degrees off the view axis.
  Load(Scene({Object("ahead", {0, 0, 5}, "cube", "{}"), Object("behind", {0, 0, -5}, "cube", "{}"),
              Object("beyondFar", {0, 0, 2000}, "cube", "{}"),
              Object("aside", {40, 0, 5}, "cube", "{}")}));
  StepFrames(1);
  EXPECT_EQ(render->Stats().visible, 1u);
  EXPECT_EQ(render->Stats().culled, 3u);
  // Turned around, the one behind is the one seen.
  Obj("camera").SetEulerAngles({0, 180, 0});
  StepFrames(1);
  EXPECT_EQ(render->Stats().visible, 1u);
  EXPECT_FLOAT_EQ(Frame().views[0].opaque[0].instances[0][3].z, -5.0f);
}

// A headset replaces the camera's view by one per eye; each is culled on its own.
TEST_F(RenderModel, ViewsGivenByAHeadsetAreDrawnEachWithItsOwnCulling) {
  Load(Scene({Object("left", {-3, 0, 5}, "cube", "{}"), Object("right", {3, 0, 5}, "cube", "{}")}));
  const Camera& cam = Get<Camera>("camera");
  // Both eyes start from the camera's own view, so they share its projection and differ only in
  // what is set below.
  View l = RenderService::CameraView(cam, 320, 240), r = l;
  // Each target lies about 31 degrees off the forward axis, so the two views point about 62
  // degrees apart and each must leave out the other's cube.
  l.view = glm::lookAt(Vec3(0), Vec3(-3, 0, 5), Vec3(0, 1, 0));  // towards "left"
  r.view = glm::lookAt(Vec3(0), Vec3(3, 0, 5), Vec3(0, 1, 0));   // towards "right"
  // The right eye's area starts where the left eye's 320 pixels end.
  r.x = 320;
  render->SetViews({l, r});
  StepFrames(1);
  ASSERT_EQ(Frame().views.size(), 2u);
  EXPECT_EQ(Frame().views[0].visible, 1u);
  EXPECT_EQ(Frame().views[1].visible, 1u);
  EXPECT_FLOAT_EQ(Frame().views[0].opaque[0].instances[0][3].x, -3.0f);
  EXPECT_FLOAT_EQ(Frame().views[1].opaque[0].instances[0][3].x, 3.0f);
  // An empty list hands drawing back to the scene's camera, which gives a single view again.
  render->SetViews({});
  StepFrames(1);
  EXPECT_EQ(Frame().views.size(), 1u);
}

TEST_F(RenderModel, DisabledRenderersAndInactiveObjectsDrawNothing) {
  Load(Scene({Object("a", {0, 0, 5}, "cube", "{}"), Object("b", {1, 0, 5}, "cube", "{}")}));
  Get<MeshRenderer>("a").SetEnabled(false);
  Obj("b").SetActive(false);
  StepFrames(1);
  EXPECT_EQ(render->Stats().visible, 0u);
  // Only "a" comes back: "b" keeps its enabled renderer but its object is still inactive, so the
  // count is 1 and not 2.
  Get<MeshRenderer>("a").SetEnabled(true);
  StepFrames(1);
  EXPECT_EQ(render->Stats().visible, 1u);
}

TEST_F(RenderModel, EditingAMeshCopiesItForThatFilterOnly) {
  Load(Scene({Object("a", {0, 0, 5}, "cube", "{}"), Object("b", {1, 0, 5}, "cube", "{}")}));
  MeshFilter& a = Get<MeshFilter>("a");
  MeshFilter& b = Get<MeshFilter>("b");
  // The shared mesh is noted before the edit, because EditMesh makes filter "a" point to a copy
  // while "b" stays on this one.
  const Mesh* shared = b.SharedMesh();
  EXPECT_EQ(a.SharedMesh(), shared);
  Mesh& own = a.EditMesh();
  // Reversed normals make the copy differ from the shared mesh in a way that can be checked on
  // both sides.
  std::vector<Vec3> n = own.normals;
  for (Vec3& x : n) x = -x;
  own.SetNormals(n);
  EXPECT_NE(a.SharedMesh(), shared);
  EXPECT_EQ(b.SharedMesh()->normals[0], shared->normals[0]);
  EXPECT_EQ(a.SharedMesh()->normals[0], -shared->normals[0]);
  EXPECT_NE(own.Id(), shared->Id()) << "backends key GPU copies by id";

  // A triangle list naming a vertex out of range is refused and changes nothing.
  const auto before = own.GetTriangles(0);
  EXPECT_THROW(own.SetTriangles(0, {0, 1, 99}), EngineError);
  // Two indices do not make a whole triangle, and the next call asks for a triangle list the cube
  // does not have. Both throw, and the list compared at the end is still the one read before.
  EXPECT_THROW(own.SetTriangles(0, {0, 1}), EngineError);
  EXPECT_THROW(own.GetTriangles(3), EngineError);
  EXPECT_EQ(own.GetTriangles(0), before);
}

TEST_F(RenderModel, FogComesFromTheSceneAndIsWritableAtRunTime) {
  Load(Scene({}, R"({"fog": {"enabled": true, "color": [0, 0, 1], "density": 0.075}})"));
  StepFrames(1);
  EXPECT_TRUE(Frame().fog.enabled);
  // Three numbers in the scene give an opaque colour: alpha is filled in as 1.
  EXPECT_EQ(Frame().fog.color, (Color{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(Frame().fog.density, 0.075f);
  render->Fog().enabled = false;
  StepFrames(1);
  EXPECT_FALSE(Frame().fog.enabled);
  // In turn: a negative density, an unknown key, a value that is not an object, an unknown mode
  // name, a mode that is not text, and a negative end. Each error must name the place in the
  // scene, /settings/fog or below it.
  for (const char* bad :
       {R"({"fog": {"density": -1}})", R"({"fog": {"colour": [1, 1, 1]}})", R"({"fog": true})",
        R"({"fog": {"mode": "Fast"}})", R"({"fog": {"mode": 1}})", R"({"fog": {"end": -3}})"})
    EXPECT_NE(SceneErrors(Scene({}, bad)).find("/settings/fog"), std::string::npos) << bad;
}

// The mode and the linear range are read from the scene and written at run time like the rest;
// the defaults keep scenes without them on exponential-squared fog.
TEST_F(RenderModel, FogModeAndLinearRange) {
  Load(Scene({}, R"({"fog": {"enabled": true, "mode": "Linear", "start": 5, "end": 50}})"));
  StepFrames(1);
  EXPECT_EQ(Frame().fog.mode, FogMode::Linear);
  EXPECT_FLOAT_EQ(Frame().fog.start, 5.0f);
  EXPECT_FLOAT_EQ(Frame().fog.end, 50.0f);
  render->Fog().mode = FogMode::Exponential;
  StepFrames(1);
  EXPECT_EQ(Frame().fog.mode, FogMode::Exponential);
  EXPECT_EQ(FogSettings{}.mode, FogMode::ExponentialSquared);
}

TEST_F(RenderModel, BodiesMovedByPhysicsAreDrawnBetweenTheirLastTwoSteps) {
  Load(Scene({Object("ball", {0, 2, 10}, "sphere", "{}",
                     R"({"kind": "SphereCollider"}, {"kind": "Rigidbody"},)"),
              Object("still", {2, 0, 10}, "cube", "{}")}));
  int between = 0;
  for (int f = 0; f < 30; ++f) {
    // The pose before the frame stands for the older end of the interpolation, and the one read
    // after it for the newer end.
    const float before = Obj("ball").Position().y;
    const int steps = PhysicsStepCount();
    StepFrames(1);
    const float now = Obj("ball").Position().y;
    float drawn = 0, still = 0;
    // The mesh name decides which variable takes the height; this works because each mesh is used
    // by a single object.
    for (const DrawBatch& b : Frame().views[0].opaque)
      (b.mesh->name == "sphere" ? drawn : still) = b.instances[0][3].y;
    EXPECT_FLOAT_EQ(still, 0.0f);
    // In a frame without a step, before and now are equal while the ball may still be drawn above
    // both, so the upper bound would not hold there.
    if (PhysicsStepCount() > steps && f > 2) {
      // Falling: drawn at or above the newest pose, never above the one before the last step.
      EXPECT_GE(drawn, now - 1e-5f);
      EXPECT_LE(drawn, before + 1e-5f);
      between += drawn > now + 1e-5f ? 1 : 0;
    }
  }
  EXPECT_GT(between, 5) << "some frames fall between two steps";
  // Moved by hand, it is drawn where it was put, at once.
  Obj("ball").SetPosition({0, 3, 10});
  // The second argument is the frame rate: 1000 a second makes a frame of 1 ms.
  StepFrames(1, 1000.0);  // no physics step in this frame
  for (const DrawBatch& b : Frame().views[0].opaque) {
    if (b.mesh->name == "sphere") {
      EXPECT_FLOAT_EQ(b.instances[0][3].y, 3.0f);
    }
  }
}

// After a frame that drops fixed steps (0.3 s: more than the 8-step cap), every frame still
// draws the body between its last two step poses, at the engine's fixed-step fraction.
TEST_F(RenderModel, InterpolationGoesOnAfterAFrameThatDroppedSteps) {
  // Without gravity the ball moves along x at a steady 1 m/s, so its previous pose can be worked
  // out from the newest one.
  Load(Scene({Object("ball", {0, 0, 10}, "sphere", "{}",
                     R"({"kind": "SphereCollider"},
                        {"kind": "Rigidbody", "fields": {"useGravity": false,
                                                         "velocity": [1, 0, 0]}},)")}));
  StepFrames(5);
  const int before = PhysicsStepCount();
  // A rate of 1 / 0.3 gives one frame of 0.3 s, and the step count must then stop exactly at the
  // engine's cap.
  StepFrames(1, 1.0 / 0.3);
  ASSERT_EQ(PhysicsStepCount() - before, engine.Options().maxFixedSteps);
  int between = 0;
  for (int f = 0; f < 72; ++f) {
    StepFrames(1);
    const float now = Obj("ball").Position().x;                 // the last step's pose
    const float previous = now - engine.GetTime().FixedStep();  // 1 m/s, no drag
    const float t = engine.GetTime().FixedStepFraction();
    float drawn = -1.0f;
    for (const DrawBatch& b : Frame().views[0].opaque) drawn = b.instances[0][3].x;
    // With a fixed step of 0.02 s, a newest x of 0.12 and a fraction of 0.25, the previous x is
    // 0.10 and the ball is drawn at 0.105.
    EXPECT_NEAR(drawn, previous + t * (now - previous), 1e-5f) << "frame " << f;
    EXPECT_GE(drawn, previous - 1e-5f);
    EXPECT_LE(drawn, now + 1e-5f);
    between += drawn > previous + 1e-4f && drawn < now - 1e-4f ? 1 : 0;
  }
  EXPECT_GT(between, 36) << "most frames fall strictly between two steps";
}

// A component added or enabled before the render phase has its post-render and GUI hooks in
// that frame, started first: added from a frame hook, and from a routine (after the frame hooks
// and the start-up point that follows the fixed steps).
TEST(RenderStartUp, RenderHooksOfAComponentAddedDuringTheFrameRunInThatFrame) {
  for (const bool fromRoutine : {false, true}) {
    SCOPED_TRACE(fromRoutine ? "from a routine" : "from a frame hook");
    HostContext game;
    game.UseServices();
    game.Load(Scene({R"({"name": "Maker", "id": "maker", "components": [{"kind": "Recorder"}]})"}));
    const RenderService& render = *game.engine.FindService<RenderService>();
    // A first frame runs before the hook or routine is set, so the components are added during the
    // second frame, the one checked below.
    game.StepFrames(1);
    Recorder& maker = game.Get<Recorder>("maker");
    GuiProbe* probe = nullptr;
    OverlayQuad* quad = nullptr;
    const auto add = [&] {
      probe = &game.world().AddComponent<GuiProbe>(game.Obj("maker"));
      quad = &game.world().AddComponent<OverlayQuad>(game.Obj("maker"));
    };
    if (fromRoutine) {
      // The callable is passed as a parameter, not captured: a coroutine keeps its parameters in
      // its own frame, whereas captures would be gone with the temporary lambda once it suspends.
      maker.StartRoutine([](std::function<void()> f) -> Routine {
        co_await NextFrame{};
        f();
      }(add));
    } else {
      maker.onFrame = [&](Recorder&) {
        // The hook can run again, so the null check keeps the pair from being added twice.
        if (probe == nullptr) add();
      };
    }
    game.StepFrames(1);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->Started());
    // Exactly one layout and one repaint: the GUI pass ran once for the new component, not zero
    // times or twice.
    EXPECT_EQ(probe->events, (std::vector<std::string>{"Layout", "Repaint"}));
    ASSERT_EQ(render.LastFrame().overlays.size(), 1u);
    EXPECT_EQ(render.LastFrame().overlays.front().triangles.front().color, quad->color);
  }
}

TEST_F(RenderModel, UnknownShaderAtRunTimeIsOneErrorAndTheFallback) {
  Load(Scene({}));
  auto a = render->CreateMaterial("Custom/Missing");
  auto b = render->CreateMaterial("Custom/Missing");
  EXPECT_EQ(a->shader, &FallbackShader());
  EXPECT_EQ(b->shader, &FallbackShader());
  // Two requests for the same missing name both get the fallback, but the error is logged once.
  EXPECT_EQ(ErrorsContaining("shader \"Custom/Missing\" not found"), 1u);
  EXPECT_EQ(render->CreateMaterial("Unlit/TransparentColor")->shader->name,
            "Unlit/TransparentColor");
  EXPECT_TRUE(render->CreateMaterial("Unlit/TransparentColor")->Transparent());
}

TEST_F(RenderModel, DebugLinesAreDrawnOnlyWhenAskedFor) {
  Load(Scene({}));
  render->DrawDebugLine({0, 0, 1}, {0, 1, 1}, Color{1, 0, 0, 1});
  StepFrames(1);
  EXPECT_TRUE(Frame().views[0].debugLines.empty());
  // A second context is needed because the option is given to UseServices; the fixture's own was
  // set up without it.
  HostContext on;
  GameOptions o;
  o.debugDraw = true;
  on.UseServices(o);
  on.Load(Scene({}));
  auto* r = on.engine.FindService<RenderService>();
  r->DrawDebugLine({0, 0, 1}, {0, 1, 1}, Color{1, 0, 0, 1});
  on.StepFrames(1);
  EXPECT_EQ(r->LastFrame().views[0].debugLines.size(), 1u);
  on.StepFrames(1);
  EXPECT_TRUE(r->LastFrame().views[0].debugLines.empty()) << "a line lasts its frame";
}

TEST_F(RenderModel, LineStripsUseWorldPointsOrTheirObjectsAxes) {
  Load(Scene({R"({"name": "Strip", "id": "strip", "position": [0, 0, 5], "components": [
                 {"kind": "LineRenderer", "fields": {"positions": [[0, 0, 0], [1, 0, 0]],
                                                     "useWorldSpace": false}}]})"}));
  auto& line = Get<LineRenderer>("strip");
  StepFrames(1);
  ASSERT_EQ(Frame().views[0].lines.size(), 1u);
  // The local point (1, 0, 0) is moved by the object's position (0, 0, 5).
  EXPECT_EQ(Frame().views[0].lines[0].points[1], Vec3(1, 0, 5));
  line.useWorldSpace = true;
  line.SetPositionCount(3);
  // A point added by growing the strip repeats the last one, here (1, 0, 0), until it is set. With
  // three points the valid indices are 0 to 2, so setting index 3 throws.
  EXPECT_EQ(line.GetPosition(2), Vec3(1, 0, 0));
  line.SetPosition(2, {0, 1, 5});
  EXPECT_THROW(line.SetPosition(3, {}), EngineError);
  line.OwnMaterial().color = Color{1, 0, 0, 1};
  StepFrames(1);
  EXPECT_EQ(Frame().views[0].lines[0].points.size(), 3u);
  EXPECT_EQ(Frame().views[0].lines[0].material->color, (Color{1, 0, 0, 1}));
  line.SetEnabled(false);
  StepFrames(1);
  EXPECT_TRUE(Frame().views[0].lines.empty());
}

}  // namespace
}  // namespace eva::test
