#pragma once
// The OpenGL backend: an SDL2 window with an OpenGL 3.3 core context (through libepoxy), or the
// same window on SDL's offscreen driver (EGL pbuffers on Mesa) where there is no display.
//
// Needs: libSDL2, libepoxy, Mesa (llvmpipe headless), FreeType for text (host/render/FontAtlas.h).
//   [x] forward renderer: one directional light (no shadows), up to 8 point/spot lights per
//       draw, exponential-squared fog, ambient light
//   [x] instanced draws (one per batch of the render service), alpha-blended and additive pass
//   [x] textures (PNG/JPEG) with offset and scale, repeat wrap, mipmaps
//   [x] line strips as camera-facing ribbons, debug lines, immediate-mode overlays
//   [x] text elements (fonts through FreeType), the GUI layer's draw data (Dear ImGui)
//   [x] "Custom/WavySprite" vertex wave
//   [ ] shadows, skyboxes, MSAA, sorting layers
// The window's events are the desktop input backend's business (host/render/Desktop.h).

#include <functional>
#include <memory>
#include <string>

#include "host/render/RenderBackend.h"

struct SDL_Window;

namespace eva {

class EngineLog;

struct WindowOptions {
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  bool offscreen = false;  // SDL's offscreen driver: no window on screen
  std::string title = "eva";
};

class GlBackend final : public RenderBackend {
 public:
  // Opens the window and its context; nullptr (with `error` set) when there is no display or no
  // OpenGL 3.3.
  static std::unique_ptr<GlBackend> Create(const WindowOptions& options, EngineLog& log,
                                           std::string& error);
  ~GlBackend() override;
  GlBackend(const GlBackend&) = delete;
  GlBackend& operator=(const GlBackend&) = delete;

  std::string_view Name() const override { return "gl"; }
  void Size(int& width, int& height) const override;
  FrameStats Submit(const FrameList& frame, RenderAssets& assets, bool capture) override;
  bool ReadPixels(Image& out) override;

  // Whether the buffer swap waits for the display's refresh.
  void SetVsync(bool on);
  SDL_Window* Window() const;
  void* Context() const;  // the SDL_GLContext
  // `draw` is called after the 3-D view and the text, before the buffers swap (the GUI layer
  // draws here); `shutdown` once, before the context goes (or never, if cleared first).
  void SetOverlayDrawer(std::function<void()> draw, std::function<void()> shutdown = {});

  struct Impl;

 private:
  GlBackend() = default;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace eva
