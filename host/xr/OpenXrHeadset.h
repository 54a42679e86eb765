#pragma once
// The OpenXR headset backend: a headset runtime over an OpenXR session (OpenXrSession.h) on the
// window's GL context, GLX (XR_KHR_opengl_enable with the Xlib binding) or EGL (XR_MNDX_egl_enable
// where the runtime offers it, for SDL's offscreen driver).
//
// Tracking space: the stage reference space (its origin on the floor at the centre of the play
// area), so the rig's anchors sit at the player's real height; a runtime without a stage gives the
// local space instead (its origin at the head's start, so the head starts at height 0), with one
// info line saying so.
//
// The frame loop sits in the engine's frame as the phases this service declares:
//   input (50)          the runtime's events (the session's state machine), then xrWaitFrame and
//                       xrBeginFrame: the frame's predicted display time is known from here on
//   frame begin (100)   the eyes and the head located at the predicted display time, the
//                       controllers read, the camera rigs posed
//   render (100)        each eye's swapchain image acquired: the renderer draws the eyes into
//                       them (EyeViews) in the present phase
//   present (950)       after the renderer: the images released, xrEndFrame with a projection
//                       layer of both eyes while the session is visible, an empty frame (no
//                       layers) while it is not
// The state machine's consequences: focus lost reads the controllers as nothing held; a loss
// drops the spaces and swapchains with the session, and the new session gets new ones (and the
// display settings asked for before); exiting quits the game (Engine::Quit, as the level flow's
// `exit` does).
//
// Swapchains: one per eye, the runtime's recommended size times the eye-texture scale (at most
// the runtime's maximum), in the first of the colour formats the renderer can write that the
// runtime lists: an sRGB format first (the renderer writes display colours and GL does not encode
// them, so the compositor reads back what the window would show), then 8-bit and 10-bit UNORM.
//
// Display settings: the refresh rate through XR_FB_display_refresh_rate, foveation through
// XR_FB_foveation (+ _configuration, + XR_FB_swapchain_update_state), each only where the runtime
// offers them; without one the request has no effect (one info line) and the getters report the
// runtime's own values (the refresh rate from the predicted display period, foveation off).
//
// Controllers and hands come from the OpenXR actions (OpenXrInput.h), synced in the frame-begin
// phase at the predicted display time; the headset type is the one of the interaction profile
// in use (Go-like while a hand holds a Go controller, Rift-like otherwise and before the runtime
// binds one). A runtime that refuses the actions leaves the controllers at rest (one warning).
//
//   [x] session, stage or local space, frame loop, per-eye swapchains, projection layer, mirror
//   [x] focus, loss and recovery, exit; refresh rate, foveation, eye-texture scale; controllers

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/xr/HeadsetRuntime.h"

namespace eva {

class Engine;
class OpenXrInput;
class OpenXrSession;

class OpenXrHeadset final : public HeadsetRuntime {
 public:
  static constexpr int kFrameWaitOrder = 50;  // input phase
  static constexpr int kAcquireOrder = 100;   // render phase
  static constexpr int kFrameEndOrder = 950;  // present phase, after the renderer (900)
  static constexpr float kMaxEyeTextureScale = 2.0f;

  // A session over the GL context current on this thread; nullptr with `problem` set (one line
  // that says why) when there is no runtime, no head-mounted display, no binding for the context,
  // or the runtime refuses the session.
  static std::unique_ptr<OpenXrHeadset> Create(Engine& engine, std::string& problem);
  ~OpenXrHeadset() override;
  OpenXrHeadset(const OpenXrHeadset&) = delete;
  OpenXrHeadset& operator=(const OpenXrHeadset&) = delete;

  std::vector<PhaseSlot> Phases() const override {
    return {{Phase::Input, kFrameWaitOrder},
            {Phase::FrameBegin, kFrameBeginOrder},
            {Phase::Render, kAcquireOrder},
            {Phase::Present, kFrameEndOrder}};
  }
  void OnInput() override;
  void OnFrameBegin() override;
  void OnRender() override;
  void OnPresent() override;

  const ControllerState& Controller(RuntimeController controller) const override;
  RuntimeController ActiveController() const override;
  Pose TrackedPose(TrackedNode node) const override;
  std::span<const EyeView> EyeViews() const override { return m_eyes; }

  HeadsetType Type() const override;
  float DisplayFrequency() const override;
  std::vector<float> AvailableDisplayFrequencies() const override;
  void SetDisplayFrequency(float hertz) override;
  FoveationLevel Foveation() const override { return m_foveation; }
  void SetFoveation(FoveationLevel level) override;
  float EyeTextureScale() const override { return m_scale; }
  void SetEyeTextureScale(float scale) override;
  EyeTextureSize DefaultEyeTextureSize() const override { return m_recommended; }
  EyeTextureSize CurrentEyeTextureSize() const override;

  const OpenXrSession& Session() const { return *m_session; }
  // The predicted display time of the frame under way (0 before the first).
  std::int64_t PredictedDisplayTime() const { return m_displayTime; }
  const OpenXrInput* Input() const { return m_input.get(); }
  // The GL internal format of the eyes' swapchains (0: none yet).
  std::int64_t ColorFormat() const { return m_format; }

  struct Impl;

 private:
  explicit OpenXrHeadset(Engine& engine);
  bool SetUpSession();
  void DropSessionResources();
  bool MakeSwapchains();
  void DestroySwapchains();
  void ApplyFoveation();
  void ApplyDisplayFrequency();
  void ReadControllers();

  Engine& m_engine;
  std::unique_ptr<OpenXrSession> m_session;
  std::unique_ptr<OpenXrInput> m_input;  // goes before the session and the instance
  std::unique_ptr<Impl> m_impl;
  ControllerState m_rest{};
  std::array<Pose, 3> m_poses{};  // by TrackedNode
  std::vector<EyeView> m_eyes;    // acquired for this frame
  std::int64_t m_displayTime = 0, m_displayPeriod = 0;
  std::int64_t m_format = 0;
  EyeTextureSize m_recommended, m_maximum;
  float m_scale = 1.0f;
  bool m_swapchainsStale = false;  // the scale changed: new swapchains before the next frame
  FoveationLevel m_foveation = FoveationLevel::Off;
  FoveationLevel m_foveationAsked = FoveationLevel::Off;
  float m_frequencyAsked = 0.0f;  // 0: the runtime's choice
  bool m_quitAsked = false;
};

}  // namespace eva
