#pragma once
// What the render service hands a backend each frame: views with their batched, culled and
// sorted draws, the lights, the fog, and the screen-space layers (text, immediate-mode overlays,
// GUI). The service does the work that does not depend on the graphics API (culling, batching,
// sorting, light selection, interpolation), so a backend only uploads and draws.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Engine.h"
#include "host/render/Material.h"
#include "host/render/Mesh.h"
#include "host/render/RenderAssets.h"

namespace eva {

// One view of the frame: the main camera on a desktop, each eye on a headset.
struct View {
  Mat4 view{1.0f};                          // world to GL eye space (right-handed, looking down -z)
  Mat4 projection{1.0f};                    // GL clip space
  Vec3 position{0.0f};                      // world
  int x = 0, y = 0, width = 0, height = 0;  // viewport in pixels, from the bottom-left
  Color clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  // The GL colour texture the view is drawn into (a headset eye's swapchain image), of width x
  // height pixels, with the frame's overlays and text over it; 0: the window. When views have
  // targets, the window shows the first of them (a mirror of the eye).
  unsigned target = 0;
};

struct LightData {
  int type = 0;  // 0 spot, 1 directional, 2 point (LightType)
  Vec3 position{0.0f};
  Vec3 direction{0.0f, 0.0f, 1.0f};  // world, where it shines
  Vec3 color{1.0f};                  // colour times intensity
  float range = 10.0f;
  float cosHalfAngle = 0.0f;  // spot
};

inline constexpr int kMaxObjectLights = 8;

// Instances of one mesh's sub-mesh with one material and one set of lights: one draw call.
struct DrawBatch {
  const Mesh* mesh = nullptr;
  int subMesh = 0;
  const Material* material = nullptr;
  std::array<std::int16_t, kMaxObjectLights> lights{};  // indices into FrameList::lights
  int lightCount = 0;
  std::vector<Mat4> instances;  // object to world
};

struct LineStrip {
  std::vector<Vec3> points;  // world
  float width = 0.1f;
  const Material* material = nullptr;
};

struct TextItem {
  std::string text;
  std::string font;  // the path as the scene wrote it (empty: the engine's)
  std::shared_ptr<const FontFile>
      fontFile;  // its bytes; nullptr: the engine's font (also for a bad one)
  int size = 14;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  float x = 0, y = 0, width = 0, height = 0;  // pixels from the top-left
};

// Vertices of an immediate-mode draw, already in clip space (after the pushed matrices).
struct OverlayVertex {
  Vec4 clip{0.0f};
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
};
struct OverlayBatch {
  const Material* material = nullptr;
  std::vector<OverlayVertex> triangles;
};

struct DebugLine {
  Vec3 a{0.0f}, b{0.0f};
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct ViewDraws {
  View view;
  std::vector<DrawBatch> opaque;       // batched, any order
  std::vector<DrawBatch> transparent;  // one instance each, back to front
  std::vector<LineStrip> lines;
  std::vector<DebugLine> debugLines;
  std::size_t visible = 0;  // renderers that passed culling
  std::size_t culled = 0;
  // >= 0: this view draws the lists of that earlier view of the frame (the eyes of a headset
  // share one culling and batching pass); its own lists are empty.
  int drawsOf = -1;
};

// Fog: a fragment at distance d keeps a share f of its colour and takes the rest from the fog
// colour: Linear f = (end - d) / (end - start), Exponential f = exp(-density * d),
// ExponentialSquared (the default) f = exp(-(density * d)^2); f is clamped to 0..1.
// The "fog" section of a scene's settings (registered by RegisterRenderKinds).
enum class FogMode { Linear, Exponential, ExponentialSquared };
struct FogSettings {
  bool enabled = false;
  Color color{0.5f, 0.5f, 0.5f, 1.0f};
  FogMode mode = FogMode::ExponentialSquared;
  float density = 0.01f;
  float start = 0.0f;  // Linear: where the fog begins
  float end = 300.0f;  // Linear: where it hides everything
};

struct FrameList {
  int width = 0, height = 0;  // the target in pixels
  double time = 0.0;          // the game clock (shaders that move, such as the wave)
  std::vector<ViewDraws> views;
  std::vector<LightData> lights;
  int directional = -1;  // index into lights, -1: none
  FogSettings fog;
  std::vector<TextItem> texts;
  std::vector<OverlayBatch> overlays;  // post-render immediate-mode draws, in call order
};

// The lists a view draws: its own, or those of the view it shares them with.
inline const ViewDraws& DrawListsOf(const FrameList& frame, const ViewDraws& v) {
  return v.drawsOf >= 0 && static_cast<std::size_t>(v.drawsOf) < frame.views.size()
             ? frame.views[static_cast<std::size_t>(v.drawsOf)]
             : v;
}

// What a backend drew (or would have drawn) in the last frame.
struct FrameStats {
  std::size_t drawCalls = 0;
  std::size_t instances = 0;
  std::size_t triangles = 0;
  std::size_t visible = 0;
  std::size_t culled = 0;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual std::string_view Name() const = 0;
  // The size of what is drawn into (the window's drawable size, or the offscreen target).
  virtual void Size(int& width, int& height) const = 0;
  // Draws the frame and shows it; with `capture`, keeps its pixels for ReadPixels. `assets`
  // loads the images materials name.
  virtual FrameStats Submit(const FrameList& frame, RenderAssets& assets, bool capture) = 0;
  // The pixels of the last frame submitted with `capture` (rows bottom to top); false where the
  // backend has none.
  virtual bool ReadPixels(Image& out) = 0;
};

// Draws nothing: for headless runs and tests. Counts what a GL backend would draw.
class NullBackend final : public RenderBackend {
 public:
  NullBackend(int width = 640, int height = 480) : m_width(width), m_height(height) {}
  std::string_view Name() const override { return "null"; }
  void Size(int& width, int& height) const override {
    width = m_width;
    height = m_height;
  }
  FrameStats Submit(const FrameList& frame, RenderAssets& assets, bool capture) override;
  bool ReadPixels(Image&) override { return false; }
  // The last frame handed over (tests read what would have been drawn).
  const FrameList& LastFrame() const { return m_last; }

 private:
  int m_width, m_height;
  FrameList m_last;
};

}  // namespace eva
