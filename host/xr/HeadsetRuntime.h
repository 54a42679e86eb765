#pragma once
// The headset runtime: what the game asks of the headset, its controllers, its tracking and its
// renderer.
//
// Contract:
// - Type() is fixed for the life of the runtime.
// - A request the device cannot carry out (a refresh rate its display does not offer, foveated
//   rendering on a headset without it) has no effect: the getters go on reporting the runtime's
//   own values. Requests never fail loudly; the backend may note them in the engine log.
// - The settings belong to the runtime, not to a scene: scene switches leave them as they are.
// - Controllers and tracking are read once per frame, in the frame-begin phase (after input,
//   before bindings and hooks): every query in a frame answers the same. A button's "went down"
//   and "went up" last exactly one frame; a tap (down and up between two frames) reads as held,
//   went down and went up in one frame.
// - Virtual buttons: Up, Down, Left and Right are held while the primary thumbstick or the
//   primary touch pad lies at kDirectionPress or beyond along that direction (x for Left/Right,
//   y for Up/Down) and let go once it is back under kDirectionRelease; SecondaryThumbstickUp the
//   same for the secondary thumbstick's y. The trigger buttons PrimaryIndexTrigger and
//   PrimaryHandTrigger are held from kTriggerPress of their axis and let go under
//   kTriggerRelease (host/xr/ControllerReading.h works them out, and the active controller, for
//   every backend). The gap between press and release keeps a stick resting near a threshold
//   from chattering. A backend that also has a digital source for a button ORs the two.
// - The active controller is the one last used (a button went down or an axis left its rest),
//   starting with the headset's main controller; None only when there are no controllers. Of
//   several used in one frame, the active one stays if among them, else the headset's own first.
// - Tracked poses are in tracking space: the space of the camera rig's object (host/xr/CameraRig.h
//   poses its anchors in it). Each frame, before bindings and hooks, the runtime poses the
//   anchors of every live camera rig.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Enum.h"
#include "host/core/Ref.h"
#include "host/input/Controllers.h"

namespace eva {

enum class HeadsetType { None, OculusGo, OculusRift };
// In rising order: each level renders fewer pixels at the edges of the view.
enum class FoveationLevel { Off, Low, Medium, High };

// "none", "Oculus Go", "Oculus Rift".
std::string_view HeadsetTypeName(HeadsetType type);
// The command line's and the input timeline's names: "none", "go", "rift".
std::optional<HeadsetType> HeadsetTypeFromOption(std::string_view option);
std::string_view HeadsetTypeOption(HeadsetType type);
// "off", "low", "medium", "high".
std::string_view FoveationLevelName(FoveationLevel level);

struct EyeTextureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const EyeTextureSize&, const EyeTextureSize&) = default;
};

// Tracked points: the centre eye and the two hands.
enum class TrackedNode : std::uint8_t { Head, LeftHand, RightHand };

// Thresholds of the virtual and trigger buttons (see the contract above).
inline constexpr float kDirectionPress = 0.5f;
inline constexpr float kDirectionRelease = 0.4f;
inline constexpr float kTriggerPress = 0.55f;
inline constexpr float kTriggerRelease = 0.35f;

// One controller's state in the current frame.
struct ControllerState {
  std::uint32_t held = 0, down = 0, up = 0;  // bit (1 << RuntimeButton)
  std::array<float, 2> axis1D{};             // by RuntimeAxis1D
  std::array<Vec2, 3> axis2D{};              // by RuntimeAxis2D

  static constexpr std::uint32_t Bit(RuntimeButton b) {
    return b == RuntimeButton::None ? 0u : 1u << static_cast<unsigned>(b);
  }
  bool Get(RuntimeButton b) const { return (held & Bit(b)) != 0; }
  bool GetDown(RuntimeButton b) const { return (down & Bit(b)) != 0; }
  bool GetUp(RuntimeButton b) const { return (up & Bit(b)) != 0; }
  float Get(RuntimeAxis1D a) const { return axis1D[static_cast<std::size_t>(a)]; }
  Vec2 Get(RuntimeAxis2D a) const { return axis2D[static_cast<std::size_t>(a)]; }
};

// One eye of a headset frame: its pose in tracking space, its asymmetric field of view (the
// angles of its left, right, top and bottom edges from straight ahead, in radians: left and down
// negative) and the GL colour texture it is drawn into, of width x height pixels.
struct EyeView {
  Pose pose;
  float angleLeft = 0.0f, angleRight = 0.0f, angleUp = 0.0f, angleDown = 0.0f;
  unsigned texture = 0;
  int width = 0, height = 0;
};

class CameraRig;

// This frame's state of `controller` in the engine's headset runtime; without a runtime, nothing
// is held and every axis reads 0.
const ControllerState& ControllerStateOf(const Engine& engine, RuntimeController controller);

class HeadsetRuntime : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "headset runtime";
  // A backend reads controllers and tracking in the frame-begin phase, before the other services
  // of that phase (navigation builds its mesh there, the renderer clears its immediate draws).
  static constexpr int kFrameBeginOrder = 100;

  // --- controllers ------------------------------------------------------------------------------
  // This frame's state of a controller; RuntimeController::None reads as nothing held, axes 0.
  virtual const ControllerState& Controller(RuntimeController controller) const = 0;
  virtual RuntimeController ActiveController() const = 0;

  bool Get(RuntimeButton b, RuntimeController c) const { return Controller(c).Get(b); }
  bool GetDown(RuntimeButton b, RuntimeController c) const { return Controller(c).GetDown(b); }
  bool GetUp(RuntimeButton b, RuntimeController c) const { return Controller(c).GetUp(b); }
  float Get(RuntimeAxis1D a, RuntimeController c) const { return Controller(c).Get(a); }
  Vec2 Get(RuntimeAxis2D a, RuntimeController c) const { return Controller(c).Get(a); }

  // --- tracking ---------------------------------------------------------------------------------
  // This frame's pose of a tracked point, in tracking space.
  virtual Pose TrackedPose(TrackedNode node) const = 0;

  // Camera rigs whose anchors the runtime poses each frame (CameraRig enrols itself while live).
  void AttachRig(CameraRig& rig);
  void DetachRig(CameraRig& rig);
  // Poses the anchors of every attached rig from this frame's tracking.
  void PoseRigs();
  bool HasRigs() const;

  // How a desktop stands in for the controllers, one line each, for the F1 overlay; empty on a
  // real headset.
  virtual std::span<const std::string_view> DesktopHelp() const { return {}; }

  // --- rendering --------------------------------------------------------------------------------
  // The eyes the renderer draws this frame (between the Render and the Present phases), each into
  // its own texture, from the main camera moved by the eye's offset from the head; empty: the
  // frame is the window's single view (no headset display, or the headset shows nothing now).
  virtual std::span<const EyeView> EyeViews() const { return {}; }

  // --- display ----------------------------------------------------------------------------------

  virtual HeadsetType Type() const = 0;

  // Refresh rate of the display in hertz; 0 when there is no headset display.
  virtual float DisplayFrequency() const = 0;
  virtual std::vector<float> AvailableDisplayFrequencies() const = 0;
  virtual void SetDisplayFrequency(float hertz) = 0;

  virtual FoveationLevel Foveation() const = 0;
  virtual void SetFoveation(FoveationLevel level) = 0;

  // Eye-texture resolution scale of the headset renderer: 1 renders each eye at the runtime's
  // recommended size, lower values fewer pixels, higher values more.
  virtual float EyeTextureScale() const = 0;
  virtual void SetEyeTextureScale(float scale) = 0;
  // The recommended per-eye render target at scale 1, and at the current scale.
  virtual EyeTextureSize DefaultEyeTextureSize() const = 0;
  virtual EyeTextureSize CurrentEyeTextureSize() const = 0;

 private:
  std::vector<Ref<CameraRig>> m_rigs;
};

std::string_view TrackedNodeName(TrackedNode node);  // "head", "left-hand", "right-hand"

}  // namespace eva
