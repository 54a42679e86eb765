#pragma once
// The OpenXR backend's input: one action set with an action per button, axis and pose of the
// headset runtime's controllers, bindings suggested for the interaction profiles of the
// controller roles the game knows, and each frame's controller states and hand poses read from
// them (docs/openxr.md has the tables).
//
//   Touch controller (oculus/touch_controller)   the hands are LeftTouch and RightTouch
//   Go controller (oculus/go_controller)         the hand that holds it is LeftGo or RightGo
//   Khronos simple controller (the fallback)     the hands are LeftTouch and RightTouch
//   Xbox gamepad (microsoft/xbox_controller)     Gamepad; its d-pad is the Remote
//
// The runtime decides which profile each hand (and the gamepad) is in; the controller states
// then go through the same code as the simulated runtime's (host/xr/ControllerReading.h): the
// virtual Up/Down/Left/Right buttons, the trigger thresholds, the one-frame edges and the active
// controller rule. Poses are turned from OpenXR's right-handed space (-Z forward) into the
// engine's (+Z forward).
//
// Life: Create() on the instance, before any session; Attach() after each session is created (a
// lost session is replaced by a new one); Sync() once per frame. Destroy it before the session
// and the instance that it was made on.
//
//   [x] buttons, triggers (values and clicks), thumbsticks, touch pad, grip and aim poses, head
//   [x] Touch, Go, simple and gamepad profiles; headset type from the profile in use
//   [ ] haptics, hand tracking, eye gaze, the runtime's localized binding names

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/xr/ControllerReading.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

class EngineLog;

class OpenXrInput {
 public:
  ~OpenXrInput();
  OpenXrInput(const OpenXrInput&) = delete;
  OpenXrInput& operator=(const OpenXrInput&) = delete;

  // The action set, its actions and the suggested bindings on `xrInstance` (an XrInstance);
  // nullptr with `problem` set when the runtime refuses them.
  static std::unique_ptr<OpenXrInput> Create(EngineLog& log, std::uint64_t xrInstance,
                                             std::string& problem);

  // Attaches the action set to a newly created session (an XrSession) and makes its hand and
  // head spaces. False, with a log line, when the runtime refuses.
  bool Attach(std::uint64_t xrSession);

  // Reads this frame's controllers and poses: the actions synced, the poses located in
  // `baseSpace` (an XrSpace) at `predictedTime` (an XrTime; 0 keeps the last poses). Not
  // `focused`, or another session than the attached one: nothing held, axes 0 (what was held goes
  // up once), the poses stay.
  void Sync(std::uint64_t xrSession, std::uint64_t baseSpace, std::int64_t predictedTime,
            bool focused);

  // This frame's state; RuntimeController::None and controllers the runtime has not bound read
  // as nothing held, axes 0.
  const ControllerState& Controller(RuntimeController controller) const;
  // The one last used, starting with the headset's main controller; None while the runtime binds
  // no controller at all.
  RuntimeController ActiveController() const { return m_active; }
  // This frame's readings before the runtime derives its own buttons (what `--record` writes).
  const RawControllerInput& Raw(RuntimeController controller) const;

  // The hand's aim pose (its grip pose where the aim is not tracked) and the head's (the view
  // space), in the base space, engine axes.
  Pose HandPose(TrackedNode node) const;
  // Go-like (HeadsetType::OculusGo) while a hand is in the Go controller profile; Rift-like
  // otherwise, also before the runtime has bound any profile.
  HeadsetType TypeFromProfile() const;

  // Interaction profiles, in the order of the table above.
  enum class Profile : std::uint8_t { None, Touch, Go, Simple, Gamepad };
  // The profile in use on the left hand, the right hand and the gamepad (by index 0, 1, 2).
  Profile ProfileOf(int user) const { return m_profile[static_cast<std::size_t>(user)]; }

 private:
  explicit OpenXrInput(EngineLog& log) : m_log(log) {}
  bool Suggest(std::string& problem);
  void ReadProfiles();
  void ReadController(std::size_t user, RawControllerInput& raw);
  bool Bound(RuntimeController c) const;

  EngineLog& m_log;
  std::uint64_t m_instance = 0, m_session = 0, m_set = 0;  // XrInstance, XrSession, XrActionSet
  std::array<std::uint64_t, 19> m_actions{};               // XrAction, by the .cpp's Act
  std::array<std::uint64_t, 3> m_users{};                  // XrPath: left, right, gamepad
  std::array<std::uint64_t, 5> m_profilePaths{};           // XrPath, by Profile
  std::array<std::uint64_t, 4> m_spaces{};  // XrSpace: left grip, right grip, left aim, right aim
  std::uint64_t m_viewSpace = 0;            // XrSpace
  std::array<Profile, 3> m_profile{};
  std::array<ControllerTracker, kRuntimeControllerCount> m_controllers{};
  std::array<RawControllerInput, kRuntimeControllerCount> m_raw{};
  RuntimeController m_active = RuntimeController::None;
  std::array<Pose, 3> m_poses{};  // by TrackedNode
};

}  // namespace eva
