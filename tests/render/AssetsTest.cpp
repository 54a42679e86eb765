// Meshes, materials and images: the primitives, glTF files, and the errors of bad files.

#include "host/assets/Asset.h"
#include "host/core/Log.h"
#include "host/render/Camera.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"
#include "support/RenderTestKinds.h"

namespace eva::test {
namespace {

// Every triangle of every primitive faces the way its vertex normals point: a wrong winding would
// be culled away from the outside.
TEST(Primitives, TrianglesFaceTheirNormalsAndBoundsFitTheSizes) {
  // The expected bounds of one primitive, compared per axis with a tolerance of 1e-4.
  struct Row {
    const char* name;
    Vec3 min, max;
  };
  // The plane and the quad are flat, so min and max agree on one axis; the capsule and the
  // cylinder are 2 high and 1 wide.
  for (const Row& r :
       {Row{"cube", Vec3(-0.5f), Vec3(0.5f)}, Row{"plane", {-5, 0, -5}, {5, 0, 5}},
        Row{"quad", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, Row{"sphere", Vec3(-0.5f), Vec3(0.5f)},
        Row{"capsule", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
        Row{"cylinder", {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}}}) {
    SCOPED_TRACE(r.name);
    auto mesh = PrimitiveMesh(r.name);
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(mesh->Validate());
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(mesh->GetBounds().min[a], r.min[a], 1e-4f);
      EXPECT_NEAR(mesh->GetBounds().max[a], r.max[a], 1e-4f);
    }
    // Wrong triangles are counted and checked once, so a reversed mesh gives one failure instead
    // of one per triangle.
    int wrong = 0;
    const auto& t = mesh->subMeshes[0];
    for (std::size_t i = 0; i < t.size(); i += 3) {
      const Vec3 a = mesh->vertices[t[i]], b = mesh->vertices[t[i + 1]],
                 c = mesh->vertices[t[i + 2]];
      const Vec3 face = glm::cross(b - a, c - a);
      // A triangle without area has a zero cross product; the test below would count its dot
      // product of 0 as wrong.
      if (glm::length(face) < 1e-9f) continue;  // a degenerate pole triangle
      // The sum of the corner normals stands in for their average, since the sign of the dot
      // product is what counts.
      const Vec3 n = mesh->normals[t[i]] + mesh->normals[t[i + 1]] + mesh->normals[t[i + 2]];
      wrong += glm::dot(face, n) <= 0.0f ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(PrimitiveMesh("cone"), nullptr);
}

// The pyramid has 5 vertices and 18 indices, which make 6 triangles: four sides and two for the
// square base.
TEST(Gltf, LoadsTrianglesIntoTheEnginesLeftHandedAxes) {
  std::string error;
  auto mesh = LoadGltfMesh(FixturePath("render/pyramid.gltf"), FixturePath("render"), error);
  ASSERT_TRUE(mesh) << error;
  EXPECT_EQ(mesh->vertices.size(), 5u);
  ASSERT_EQ(mesh->subMeshes.size(), 1u);
  EXPECT_EQ(mesh->subMeshes[0].size(), 18u);
  EXPECT_FALSE(mesh->Validate());
  EXPECT_FLOAT_EQ(mesh->GetBounds().max.y, 1.0f);
  // Winding reversed with z: the base (y = 0) still faces down, the sides out.
  const auto& t = mesh->subMeshes[0];
  for (std::size_t i = 0; i < t.size(); i += 3) {
    const Vec3 a = mesh->vertices[t[i]], b = mesh->vertices[t[i + 1]], c = mesh->vertices[t[i + 2]];
    const Vec3 face = glm::cross(b - a, c - a);
    // The vector runs from a point inside the pyramid, 0.3 above the base, to the triangle's
    // centre. In a convex solid an outward face has a positive dot product with it. A base
    // triangle has its centre at y 0, so the vector's y is -0.3 and the face must point down.
    const Vec3 centre = (a + b + c) / 3.0f - Vec3(0, 0.3f, 0);
    EXPECT_GT(glm::dot(face, centre), 0.0f) << "triangle " << i / 3;
  }
}

// Bad files: each is one clear error naming the file, and the game goes on.
TEST(BadAssets, EachIsOneErrorNamingTheFile) {
  // One bad asset and the text its error must contain. The loaders are lambdas without captures,
  // so they convert to plain function pointers; each drops the load result and returns the error
  // string.
  struct Row {
    const char* what;
    std::string (*load)(RenderAssets&);
    const char* expected;
  };
  const Row rows[] = {
      {"corrupt PNG",
       [](RenderAssets& a) {
         std::string e;
         a.LoadImage("corrupt.png", e);
         return e;
       },
       "image \"corrupt.png\" is not a readable PNG image (read beyond end of data)"},
      {"missing image",
       [](RenderAssets& a) {
         std::string e;
         a.LoadImage("nope.png", e);
         return e;
       },
       "image \"nope.png\" cannot be opened"},
      {"truncated glTF",
       [](RenderAssets& a) {
         // For the cut-off file the prefix with the asset's name is compared, not the reason that
         // follows it.
         std::string e;
         a.LoadMesh("truncated.glb", e);
         return e;
       },
       "mesh \"truncated.glb\": "},
      {"index out of range",
       [](RenderAssets& a) {
         // With 5 vertices the valid indices are 0 to 4, so 9 must be refused before it is used to
         // read a vertex.
         std::string e;
         a.LoadMesh("bad_index.gltf", e);
         return e;
       },
       "mesh \"bad_index.gltf\": /meshes/0/primitives/0: index 9 is out of range (5 vertices)"},
      {"unknown shader",
       [](RenderAssets& a) {
         std::string e;
         a.LoadMaterial("unknown_shader.json", e);
         return e;
       },
       "material \"unknown_shader.json\": /shader: unknown shader \"Custom/Nope\""},
      {"outside the scene folder",
       [](RenderAssets& a) {
         std::string e;
         a.LoadMaterial("../cli/Start.json", e);
         return e;
       },
       "material \"../cli/Start.json\" lies outside the scene folder"},
      {"neither primitive nor file",
       [](RenderAssets& a) {
         std::string e;
         a.LoadMesh("cone", e);
         return e;
       },
       "mesh \"cone\": no such primitive"},
      {"an absolute path",
       [](RenderAssets& a) {
         // The image does lie in the scene folder, so it is the absolute form of the path that is
         // refused. The expected text starts at the file name because the part before it depends
         // on where the fixtures are.
         std::string e;
         a.LoadImage(FixturePath("render/checker.png").string(), e);
         return e;
       },
       "checker.png\": a path is relative to the scene folder"},
      {"a folder",
       [](RenderAssets& a) {
         std::string e;
         a.LoadImage("golden", e);
         return e;
       },
       "image \"golden\" is a folder, not a file"},
      {"missing font",
       [](RenderAssets& a) {
         std::string e;
         a.LoadFont("fonts/nope.ttf", e);
         return e;
       },
       "font \"fonts/nope.ttf\" cannot be opened"},
      {"font outside the scene folder",
       [](RenderAssets& a) {
         std::string e;
         a.LoadFont("../../../../../../usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", e);
         return e;
       },
       "lies outside the scene folder"},
  };
  EngineLog log;
  // One RenderAssets serves every row, so a failed load must not disturb the ones after it.
  RenderAssets assets(FixturePath("render"), log);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string error = r.load(assets);
    // An empty error fails here as well, since no expected text is empty.
    EXPECT_NE(error.find(r.expected), std::string::npos) << error;
  }
}

// Files named by scene data are read with the scene: a bad one is a load error naming the scene
// file, the JSON path and the asset, and nothing of the scene is built.
TEST(BadAssets, FilesNamedByASceneAreLoadErrorsAtTheirPath) {
  // One component that names a bad file, the JSON path its error must give and a part of the
  // message. Each scene has one object with one component, so the paths all start with
  // /objects/0/components/0.
  struct Row {
    const char* component;  // the component with its fields
    const char* path;
    const char* expected;
  };
  // A material can be bad as a file of its own or as an object written inline; both are reported
  // at the materials field. The wording for a mesh differs from the run-time one: "cone" is
  // reported here as a glTF mesh that does not exist.
  const Row rows[] = {
      {R"({"kind": "MeshFilter", "fields": {"mesh": "truncated.glb"}})",
       "/objects/0/components/0/fields/mesh", "glTF mesh \"truncated.glb\": "},
      {R"({"kind": "MeshFilter", "fields": {"mesh": "bad_index.gltf"}})",
       "/objects/0/components/0/fields/mesh", "index 9 is out of range (5 vertices)"},
      {R"({"kind": "MeshFilter", "fields": {"mesh": "cone"}})",
       "/objects/0/components/0/fields/mesh",
       "glTF mesh \"cone\" does not exist (and is no primitive"},
      {R"({"kind": "MeshRenderer", "fields": {"materials": ["unknown_shader.json"]}})",
       "/objects/0/components/0/fields/materials",
       "material \"unknown_shader.json\": /shader: unknown shader \"Custom/Nope\""},
      {R"({"kind": "MeshRenderer", "fields": {"materials": [{"shader": "Unlit/Colour"}]}})",
       "/objects/0/components/0/fields/materials", "unknown shader \"Unlit/Colour\""},
  };
  // The temporary folder acts as the scene folder and holds copies of the three bad files.
  TempDir dir;
  for (const char* f : {"truncated.glb", "bad_index.gltf", "unknown_shader.json"})
    fs::copy_file(FixturePath(std::string("render/") + f), dir / f);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.component);
    const std::string scene =
        std::string(R"({"objects": [{"name": "A", "components": [)") + r.component + "]}]}";
    std::vector<SceneError> errors;
    // The scene is parsed from memory; "scene.json" is a name for the messages, and no such file
    // is written.
    ParseSceneText(TestRegistry(), scene, "scene.json", dir.Path(), errors);
    // Exactly one error: a bad asset must not set off further errors about the component or object
    // that names it.
    ASSERT_EQ(errors.size(), 1u) << scene;
    const std::string text = errors[0].Text();
    EXPECT_NE(text.find(std::string("scene.json: ") + r.path), std::string::npos) << text;
    EXPECT_NE(text.find(r.expected), std::string::npos) << text;
  }
}

// A path set at run time is read when first drawn: a bad file is one error line, and the
// renderer draws with the fallback material.
TEST(BadAssets, ABadFileNamedAtRunTimeIsOneErrorAndTheFallback) {
  HostContext ctx;
  GameOptions o;
  // The asset root is part of the options given to UseServices, so it has to be set before that
  // call.
  o.assetRoot = FixturePath("render");
  ctx.UseServices(o);
  ctx.Load(R"({"objects": [
    {"name": "Camera", "components": [{"kind": "Camera"}]},
    {"name": "Broken", "id": "broken", "position": [0, 0, 5], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}}, {"kind": "MeshRenderer"}]},
    {"name": "Odd", "id": "odd", "position": [1, 0, 5], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}}, {"kind": "MeshRenderer"}]}]})");
  // The bad names are put in after Load, because in the scene text they would already be load
  // errors.
  ctx.Get<MeshFilter>("broken").mesh = MeshName("truncated.glb");
  ctx.Get<MeshRenderer>("odd").materials = {
      MaterialSlot{"unknown_shader.json", nullptr, nullptr, nullptr}};
  // Three frames draw the same bad names again and again, yet each may be reported just once.
  ctx.StepFrames(3);
  EXPECT_EQ(ctx.Errors(), 2u) << ctx.LogText();
  EXPECT_EQ(ctx.ErrorsContaining("truncated.glb"), 1u);
  EXPECT_EQ(ctx.ErrorsContaining("unknown_shader.json"), 1u);
  const auto& frame = ctx.engine.FindService<RenderService>()->LastFrame();
  // Of the two cubes one is left in the draw list. "Broken" has no mesh to draw and drops out,
  // while "Odd" keeps its cube and is drawn with the fallback shader. The shader is compared by
  // address, so it must be the shared fallback object itself.
  ASSERT_EQ(frame.views[0].opaque.size(), 1u);
  EXPECT_EQ(frame.views[0].opaque[0].material->shader, &FallbackShader());
}

// A file named by scene data and the same file named at run time (by another spelling, too) are
// one asset, read once; a text's font comes through the same lookup, and a bad one is one error
// line however many frames draw it.
TEST(RenderAssetsShared, SceneAndRunTimePathsShareOneAssetAndFontsComeThroughIt) {
  HostContext ctx;
  GameOptions o;
  o.assetRoot = FixturePath("render");
  ctx.UseServices(o);
  ctx.LoadFixture("render/wavy.json");  // names wavy_grid.gltf and checker.png
  RenderService& render = *ctx.engine.FindService<RenderService>();
  // A raw pointer is enough here, since the lookups below are compared with it by identity and not
  // by content.
  const Mesh* fromScene = ctx.Obj("sprite").Require<MeshFilter>().SharedMesh();
  ASSERT_NE(fromScene, nullptr);
  // The cache is shared across the process and may hold loads from other tests, so the count is
  // taken now and the difference is checked later.
  const std::size_t loads = AssetCache::Shared().LoadCount();
  EXPECT_EQ(render.Assets().GetMesh("wavy_grid.gltf").get(), fromScene);
  // The detour through "golden" and back names the same file, so the path must be normalised
  // before the cache is searched.
  EXPECT_EQ(render.Assets().GetMesh("./golden/../wavy_grid.gltf").get(), fromScene);
  const auto image = render.Assets().GetImage("checker.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(render.Assets().GetImage("./checker.png"), image);
  // Four lookups were made since the count was taken: two for the mesh, which the scene had
  // already read, and two for the image. One load at most may come from them.
  EXPECT_LE(AssetCache::Shared().LoadCount() - loads, 1u) << "the image at most, once";

  // Fonts named in scene data are checked as the scene is read; names set at run time when the
  // text is first drawn, with the same confinement and one error each.
  std::vector<SceneError> errors;
  // The errors go into the local list and not into the context's log, so the error count further
  // down covers the run-time fonts alone.
  ParseSceneText(TestRegistry(), R"({"objects": [
    {"name": "Far", "components": [{"kind": "Text", "fields": {"text": "a", "font": "../x.ttf"}}]},
    {"name": "Gone", "components": [{"kind": "Text", "fields": {"text": "b", "font": "no.ttf"}}]}
  ]})",
                 "scene.json", FixturePath("render"), errors);
  // Both fonts are reported from one parse, so reading goes on after the first bad one.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].Text().find("/objects/0/components/0/fields/font: font \"../x.ttf\" lies "
                                  "outside the scene folder"),
            std::string::npos)
      << errors[0].Text();
  EXPECT_NE(errors[1].Text().find("/objects/1/components/0/fields/font: font \"no.ttf\" does "
                                  "not exist"),
            std::string::npos)
      << errors[1].Text();
  // The same two texts, this time without a font, so that the scene loads and the bad names can be
  // set afterwards.
  ctx.Load(R"({"objects": [
    {"name": "Far", "id": "far", "components": [{"kind": "Text", "fields": {"text": "a"}}]},
    {"name": "Gone", "id": "gone", "components": [{"kind": "Text", "fields": {"text": "b"}}]}
  ]})");
  ctx.Get<Text>("far").font = "../x.ttf";
  ctx.Get<Text>("gone").font = "no.ttf";
  // Several frames draw both texts, which shows that a failed font is not reported again on each
  // draw.
  ctx.StepFrames(3);
  EXPECT_EQ(ctx.Errors(), 2u) << ctx.LogText();
  EXPECT_EQ(ctx.ErrorsContaining("font \"../x.ttf\" lies outside the scene folder"), 1u);
  EXPECT_EQ(ctx.ErrorsContaining("font \"no.ttf\" cannot be opened"), 1u);
}

// --- the GUI layer, headless
// ----------------------------------------------------------------------

class Gui : public HostTest {
 protected:
  // The probe draws a label and a button of its own; the binding adds a second button, "Menu",
  // which switches the probe off.
  void SetUp() override {
    UseServices();
    Load(R"({"objects": [{"name": "Probe", "id": "probe", "components": [
      {"kind": "GuiProbe", "fields": {"text": "Hello", "button": "Go"}}]}],
      "bindings": [{"gui": "Menu", "deactivate": "probe"}]})");
  }
  GuiProbe& Probe() { return Get<GuiProbe>("probe"); }
  GuiLayer& Layer() { return *engine.FindService<GuiLayer>(); }
};

// The first frame is run and its events are cleared, so the list holds one known frame. A tap is a
// press and a release within that frame, and A's pair comes before W although W was set first.
// Layout opens the frame and Repaint closes it, with the key events in between.
TEST_F(Gui, HooksRunOncePerEventLayoutThenKeysThenRepaint) {
  StepFrames(1);
  Probe().events.clear();
  engine.GetInput().SetKey(Key::W, true);
  Tap(Key::A);
  StepFrames(1);
  EXPECT_EQ(Probe().events,
            (std::vector<std::string>{"Layout", "KeyDown:A", "KeyUp:A", "KeyDown:W", "Repaint"}));
  Probe().events.clear();
  StepFrames(1);  // W held: no event
  EXPECT_EQ(Probe().events, (std::vector<std::string>{"Layout", "Repaint"}));
}

TEST_F(Gui, TheRecordingKeepsWhatWasDrawnInTheLastFrame) {
  StepFrames(1);
  EXPECT_TRUE(Layer().HasLabel("Hello"));
  // The buttons are counted before the next StepFrames, since each frame's recording takes the
  // place of the last one.
  const auto& drawn = Layer().DrawnLastFrame();
  const auto buttons = std::count_if(drawn.begin(), drawn.end(), [](const GuiElement& e) {
    return e.kind == GuiElement::Kind::Button;
  });
  EXPECT_EQ(buttons, 2) << "the probe's button and the binding's";
  // With its text empty the probe draws no such label, so "Hello" must be gone from the new
  // recording; a recording that piled up would still hold it.
  Probe().text.clear();
  StepFrames(1);
  EXPECT_FALSE(Layer().HasLabel("Hello"));
}

TEST_F(Gui, AClickByLabelIsOneClickForButtonsAndBindings) {
  StepFrames(1);
  // A click is queued by label and takes effect in the next frame, so StepFrames has to follow it.
  engine.GetInput().ClickGui("Go");
  StepFrames(1);
  EXPECT_EQ(Probe().clicks, 1) << "buttons answer only in the repaint event";
  // The GUI hook runs at least twice a frame, for Layout and for Repaint. Two more frames show
  // that the click was used up and is not answered again.
  StepFrames(2);
  EXPECT_EQ(Probe().clicks, 1);
  // The click goes to the binding's button this time, and its effect shows on the object: the
  // probe becomes inactive.
  engine.GetInput().ClickGui("Menu");
  StepFrames(1);
  EXPECT_FALSE(Obj("probe").ActiveSelf());
}

// A pause menu binds one label twice (hide the menu, start the resume): one button, whose click
// runs both bindings in file order.
class GuiSharedLabel : public HostTest {
 protected:
  // "Other" stands between the two "Resume" bindings, so the merge has to work for bindings that
  // are not neighbours. "resume" starts inactive and "menu" active, so each action leaves a
  // visible change.
  void SetUp() override {
    UseServices();
    Load(R"({"objects": [{"name": "Menu", "id": "menu"},
      {"name": "Resume", "id": "resume", "active": false}],
      "bindings": [{"gui": "Resume", "deactivate": "menu"}, {"gui": "Other", "toggle": "menu"},
                   {"gui": "Resume", "activate": "resume"}]})");
  }
};

TEST_F(GuiSharedLabel, BindingsSharingALabelAreOneButtonThatRunsThemAll) {
  StepFrames(1);
  // Labels and top edges are collected in drawing order. The shared button takes the place of its
  // first binding, at 10, and "Other" follows 40 lower, at 50; a third button would make both
  // lists too long.
  std::vector<std::string> labels;
  std::vector<float> tops;
  for (const GuiElement& e : engine.FindService<GuiLayer>()->DrawnLastFrame())
    if (e.kind == GuiElement::Kind::Button) {
      labels.push_back(e.text);
      tops.push_back(e.rect.y);
    }
  EXPECT_EQ(labels, (std::vector<std::string>{"Resume", "Other"}));
  EXPECT_EQ(tops, (std::vector<float>{10.0f, 50.0f}));
  // One click must hide the menu and activate "resume". It must not reach "Other" either: its
  // toggle, run between the two, would switch the menu back on and fail the first check.
  engine.GetInput().ClickGui("Resume");
  StepFrames(1);
  EXPECT_FALSE(Obj("menu").ActiveSelf());
  EXPECT_TRUE(Obj("resume").ActiveSelf());
}

}  // namespace
}  // namespace eva::test
