#pragma once
// The render service: reads the render model of the running scene (cameras, renderers, lights,
// text, the fog settings) and hands each frame to a backend (GlBackend in a window or offscreen,
// NullBackend headless).
//
// Phases (EngineService):
//   scene loaded     the fog settings come from the scene's settings
//   frame begin      the immediate-mode and debug-line lists of the last frame are cleared
//   fixed step       after physics: the poses of objects moved by non-kinematic bodies are kept
//                    (the last two), so the frame draws them interpolated between those two
//                    steps by the engine's fixed-step fraction: at 50 Hz physics and a
//                    72-90 Hz display they move smoothly instead of in steps
//   render           nothing yet (post-render hooks draw immediate-mode overlays next)
//   present          after the post-render and GUI hooks: views are set up, renderers culled
//                    against each view's frustum, opaque draws batched by mesh, material and
//                    light set (one instanced draw each), transparent ones sorted back to front;
//                    the backend draws; requested screenshots are written. While the headset
//                    runtime has eyes to draw (HeadsetRuntime::EyeViews), the main camera
//                    becomes one view per eye, drawn into the eye's texture; the eyes share one
//                    culling and batching pass (against a frustum that holds both)
// Components reach it with FindService<RenderService>() (none in a bare test engine: then
// nothing is drawn and only primitive meshes resolve).
//
// Fog, lights and materials may be changed by any hook; the frame is drawn with what they hold
// at present time.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"
#include "host/render/RenderAssets.h"
#include "host/render/RenderBackend.h"

namespace eva {

class Camera;
class Light;
class Text;
class Renderer;
class MeshRenderer;
class LineRenderer;
class RenderListed;
struct EyeView;  // host/xr/HeadsetRuntime.h

struct RenderOptions {
  std::filesystem::path assetRoot = ".";  // the scene folder
  bool debugDraw = false;                 // draw debug lines
};

// Immediate-mode drawing for post-render hooks, in the manner of fixed-function GL:
//   SetPass(material); PushMatrix(); LoadOrtho(); Color(c); Begin(); Vertex(x, y, z) ...; End();
//   PopMatrix();
// LoadOrtho maps x and y 0..1 to the screen (0 at the bottom-left) and keeps depths from -1 to
// -100 in view; Begin/End draw quads (four vertices each). Draws go over the 3-D view in call
// order, blended by their material.
class ImmediateMode {
 public:
  void SetPass(const Material& material);
  void PushMatrix();
  void PopMatrix();
  void LoadOrtho();
  void LoadIdentity();
  void LoadProjection(const Mat4& m);
  void MultMatrix(const Mat4& m);
  void Color(const eva::Color& c) { m_color = c; }
  void Begin();
  void Vertex(float x, float y, float z);
  void End();

 private:
  friend class RenderService;
  struct State {
    Mat4 projection{1.0f};
    Mat4 modelView{1.0f};
  };
  std::vector<State> m_stack;
  State m_state;
  const Material* m_material = nullptr;
  std::shared_ptr<Material> m_default;
  eva::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<OverlayVertex> m_quad;
  bool m_open = false;
  std::vector<OverlayBatch> m_batches;
};

class RenderService final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "render service";

  RenderService(Engine& engine, std::unique_ptr<RenderBackend> backend, RenderOptions options = {});
  ~RenderService() override;
  RenderService(const RenderService&) = delete;
  RenderService& operator=(const RenderService&) = delete;

  // --- the render model -----------------------------------------------------------------------
  FogSettings& Fog() { return m_fog; }
  RenderAssets& Assets() { return m_assets; }
  RenderBackend& Backend() { return *m_backend; }
  ImmediateMode& Immediate() { return m_immediate; }
  // A new material from a shader by name. An unknown name writes one error line (once per name)
  // and gives a material with the fallback shader.
  std::shared_ptr<Material> CreateMaterial(std::string_view shader);
  // The material of renderers that name none: "Standard", white.
  const Material& DefaultMaterial() const { return *m_defaultMaterial; }
  const Material& DefaultLineMaterial() const { return *m_defaultLineMaterial; }
  // A line drawn this frame (or for `seconds` of unscaled time) when debug drawing is on.
  void DrawDebugLine(const Vec3& a, const Vec3& b, const Color& color, float seconds = 0.0f);
  bool DebugDraw() const { return m_options.debugDraw; }

  // The live main camera, or nullptr.
  Camera* MainCamera() const;
  // Replaces the frame's views (tools and tests). Empty: back to the main camera's view, or the
  // headset's eyes while it has eyes to draw.
  void SetViews(std::vector<View> views) { m_viewOverride = std::move(views); }
  // The view of a camera for a target of width x height pixels.
  static View CameraView(const Camera& camera, int width, int height);
  // The views of a headset's eyes from a camera that stands where the head is tracked (`head`,
  // in tracking space, as the eyes): each eye keeps its offset from the head and its own field
  // of view; near and far come from the camera.
  static std::vector<View> EyeViews(const Camera& camera, const Pose& head,
                                    std::span<const EyeView> eyes);
  // One view whose frustum holds those of all `eyes` (its apex behind the head): the eyes share
  // the culling and batching done for it.
  static View EnclosingView(const Camera& camera, const Pose& head, std::span<const EyeView> eyes);

  // --- output ---------------------------------------------------------------------------------
  // Writes the next presented frame to a PNG. False (at request time) when the backend cannot
  // read pixels; a failed write is one error line.
  bool RequestScreenshot(std::filesystem::path file);
  const FrameStats& Stats() const { return m_stats; }
  // The frame as built in the last present (for tests and tools).
  const FrameList& LastFrame() const { return m_frame; }

  // --- EngineService --------------------------------------------------------------------------
  void OnSceneLoaded(const SceneSettings& settings) override;
  void OnSceneUnloading() override;
  // Last in each of its phases: its fixed step reads the poses physics has just written.
  std::vector<PhaseSlot> Phases() const override {
    return {{Phase::FrameBegin, 900}, {Phase::FixedStep, 900}, {Phase::Present, 900}};
  }
  void OnFrameBegin() override;
  void OnFixedStep(float dt) override;
  void OnPresent() override;

 private:
  friend class RenderListed;
  void Enlist(RenderListed& c);
  void Delist(RenderListed& c);
  Mat4 DrawMatrix(Renderer& r);
  // The renderer's mesh with its world matrix and bounds brought up to date; nullptr: nothing
  // to draw.
  const Mesh* PrepareDraw(MeshRenderer& r);
  void BuildFrame();
  void BuildView(ViewDraws& out);
  void PickLights(const Bounds& b, DrawBatch& batch) const;

  Engine& m_engine;
  std::unique_ptr<RenderBackend> m_backend;
  RenderOptions m_options;
  RenderAssets m_assets;
  FogSettings m_fog;
  ImmediateMode m_immediate;
  std::shared_ptr<Material> m_defaultMaterial, m_defaultLineMaterial;
  std::vector<std::string> m_unknownShaders;

  std::vector<Camera*> m_cameras;
  std::vector<Light*> m_lights;
  std::vector<Text*> m_texts;
  std::vector<MeshRenderer*> m_meshRenderers;
  std::vector<LineRenderer*> m_lineRenderers;

  std::vector<View> m_viewOverride;
  struct TimedLine {
    DebugLine line;
    double until;
  };
  std::vector<TimedLine> m_debugLines;
  std::vector<std::filesystem::path> m_screenshots;
  FrameList m_frame;
  FrameStats m_stats;
};

}  // namespace eva
