/*
 * Reads controllers through OpenXR actions and keeps, per controller slot, the raw input and a
 * tracked state, along with head and hand poses. Create builds the action set and suggests
 * bindings for each known profile; Attach then ties the set to a session and makes the spaces;
 * Sync does the reading and must be given that same session. In Sync the profile found on each
 * user path decides which slot ReadController fills, and from the slots come the button edges, the
 * active controller and, separately, the poses. The getters return what Sync last left.
 */
#include "host/xr/OpenXrInput.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <openxr/openxr.h>

#include "host/core/Log.h"

namespace eva {

namespace {

using B = RuntimeButton;
using C = RuntimeController;
using Profile = OpenXrInput::Profile;

// The actions, by what they stand for.
enum class Act : std::uint8_t {
  One,
  Two,
  IndexTrigger,
  IndexTriggerClick,
  HandTrigger,
  HandTriggerClick,
  Thumbstick,
  ThumbstickClick,
  Touchpad,
  TouchpadClick,
  SecondaryThumbstick,
  PrimaryShoulder,
  SecondaryShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
  GripPose,
  AimPose,
};
// Must match the number of Act values: they run from One = 0 to AimPose = 18, hence 19. The values
// index m_actions, so a new action needs an enum value, a row in kActions and a larger count here
// and in the header.
constexpr std::size_t kActCount = 19;

struct ActionInfo {
  Act act;
  const char* name;       // the action's name (lower case, as OpenXR wants)
  const char* localized;  // what a runtime's binding screen shows
  XrActionType type;
};

constexpr std::array<ActionInfo, kActCount> kActions{{
    {Act::One, "button_one", "Button one", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::Two, "button_two", "Button two", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::IndexTrigger, "index_trigger", "Index trigger", XR_ACTION_TYPE_FLOAT_INPUT},
    {Act::IndexTriggerClick, "index_trigger_click", "Index trigger (button)",
     XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::HandTrigger, "hand_trigger", "Hand trigger", XR_ACTION_TYPE_FLOAT_INPUT},
    {Act::HandTriggerClick, "hand_trigger_click", "Hand trigger (button)",
     XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::Thumbstick, "thumbstick", "Thumbstick", XR_ACTION_TYPE_VECTOR2F_INPUT},
    {Act::ThumbstickClick, "thumbstick_click", "Thumbstick click", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::Touchpad, "touchpad", "Touch pad", XR_ACTION_TYPE_VECTOR2F_INPUT},
    {Act::TouchpadClick, "touchpad_click", "Touch pad click", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::SecondaryThumbstick, "secondary_thumbstick", "Secondary thumbstick",
     XR_ACTION_TYPE_VECTOR2F_INPUT},
    {Act::PrimaryShoulder, "primary_shoulder", "Primary shoulder", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::SecondaryShoulder, "secondary_shoulder", "Secondary shoulder",
     XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::DpadUp, "dpad_up", "Remote up", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::DpadDown, "dpad_down", "Remote down", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::DpadLeft, "dpad_left", "Remote left", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::DpadRight, "dpad_right", "Remote right", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {Act::GripPose, "grip_pose", "Hand grip", XR_ACTION_TYPE_POSE_INPUT},
    {Act::AimPose, "aim_pose", "Hand aim", XR_ACTION_TYPE_POSE_INPUT},
}};

// The top-level user paths: the hands, whose actions also take the gamepad.
constexpr std::array<const char*, 3> kUsers{"/user/hand/left", "/user/hand/right", "/user/gamepad"};
// Positions in kUsers, and so in m_users and m_profile as well. The hands must stay 0 and 1:
// Attach derives a hand from i % 2, and pose actions take the first two user paths.
constexpr std::size_t kLeftHand = 0, kRightHand = 1, kGamepad = 2;

// The order must follow the Profile enum, since Suggest indexes this array with a cast Profile and
// ReadProfiles casts an index back. Loops over it start at 1, because the first slot names no
// profile.
constexpr std::array<const char*, 5> kProfilePaths{
    "", "/interaction_profiles/oculus/touch_controller",
    "/interaction_profiles/oculus/go_controller", "/interaction_profiles/khr/simple_controller",
    "/interaction_profiles/microsoft/xbox_controller"};

struct SuggestedPath {
  // One Act may occur several times in a profile, once per input that drives it; the same path may
  // also serve two actions.
  Act act;
  const char* path;
};

// The suggested bindings of each profile. "L/" and "R/" stand for each hand's path, "H/" for
// both hands.
struct ProfileBindings {
  Profile profile;
  std::vector<SuggestedPath> bindings;
};

const std::vector<ProfileBindings>& SuggestedBindings() {
  // Built on the first call and kept. Touch and the gamepad give their triggers as analog values,
  // while Go and the simple controller give just a click, so ReadController reads both kinds. A
  // press of the Go track pad drives One and TouchpadClick together, as select on the simple
  // controller drives One and IndexTriggerClick.
  static const std::vector<ProfileBindings> kBindings{
      {Profile::Touch,
       {{Act::One, "L/input/x/click"},
        {Act::Two, "L/input/y/click"},
        {Act::One, "R/input/a/click"},
        {Act::Two, "R/input/b/click"},
        {Act::IndexTrigger, "H/input/trigger/value"},
        {Act::HandTrigger, "H/input/squeeze/value"},
        {Act::Thumbstick, "H/input/thumbstick"},
        {Act::ThumbstickClick, "H/input/thumbstick/click"},
        {Act::GripPose, "H/input/grip/pose"},
        {Act::AimPose, "H/input/aim/pose"}}},
      {Profile::Go,
       {{Act::IndexTriggerClick, "H/input/trigger/click"},
        {Act::One, "H/input/trackpad/click"},
        {Act::Two, "H/input/back/click"},
        {Act::Touchpad, "H/input/trackpad"},
        {Act::TouchpadClick, "H/input/trackpad/click"},
        {Act::GripPose, "H/input/grip/pose"},
        {Act::AimPose, "H/input/aim/pose"}}},
      {Profile::Simple,
       {{Act::IndexTriggerClick, "H/input/select/click"},
        {Act::One, "H/input/select/click"},
        {Act::Two, "H/input/menu/click"},
        {Act::GripPose, "H/input/grip/pose"},
        {Act::AimPose, "H/input/aim/pose"}}},
      {Profile::Gamepad,
       {{Act::One, "/user/gamepad/input/a/click"},
        {Act::Two, "/user/gamepad/input/b/click"},
        {Act::IndexTrigger, "/user/gamepad/input/trigger_right/value"},
        {Act::HandTrigger, "/user/gamepad/input/trigger_left/value"},
        {Act::Thumbstick, "/user/gamepad/input/thumbstick_left"},
        {Act::ThumbstickClick, "/user/gamepad/input/thumbstick_left/click"},
        {Act::SecondaryThumbstick, "/user/gamepad/input/thumbstick_right"},
        {Act::PrimaryShoulder, "/user/gamepad/input/shoulder_left/click"},
        {Act::SecondaryShoulder, "/user/gamepad/input/shoulder_right/click"},
        {Act::DpadUp, "/user/gamepad/input/dpad_up/click"},
        {Act::DpadDown, "/user/gamepad/input/dpad_down/click"},
        {Act::DpadLeft, "/user/gamepad/input/dpad_left/click"},
        {Act::DpadRight, "/user/gamepad/input/dpad_right/click"}}},
  };
  return kBindings;
}

// Handles are kept as 64-bit integers outside this file's OpenXR calls, so these helpers cast them
// back. XrPath needs no such cast, being an integer already.
XrInstance AsInstance(std::uint64_t h) {
  return reinterpret_cast<XrInstance>(h);
}
XrSession AsSession(std::uint64_t h) {
  return reinterpret_cast<XrSession>(h);
}
XrActionSet AsSet(std::uint64_t h) {
  return reinterpret_cast<XrActionSet>(h);
}
XrAction AsAction(std::uint64_t h) {
  return reinterpret_cast<XrAction>(h);
}
XrSpace AsSpace(std::uint64_t h) {
  return reinterpret_cast<XrSpace>(h);
}
template <typename H>
std::uint64_t AsHandle(H h) {
  return reinterpret_cast<std::uint64_t>(h);
}

std::size_t Index(Act a) {
  return static_cast<std::size_t>(a);
}

// OpenXR's right-handed axes (-Z forward) to the engine's left-handed ones (+Z forward): the
// mirror through the XY plane.
Pose ToEngine(const XrPosef& p) {
  // Mirroring negates z of the position, but x and y of the quaternion, because a reflection also
  // reverses the sense of rotation. A point two metres ahead at (0, 1.6, -2) becomes (0, 1.6, 2),
  // and a turn about the y axis changes sign.
  const XrQuaternionf& q = p.orientation;
  return Pose{Vec3(p.position.x, p.position.y, -p.position.z), Quat(q.w, -q.x, -q.y, q.z)};
}

// The role a hand plays in a profile.
RuntimeController HandRole(Profile profile, std::size_t hand) {
  switch (profile) {
    case Profile::Touch:
    // A simple controller fills the Touch slots, so the rest of the code meets it as a Touch
    // controller with fewer inputs.
    case Profile::Simple:
      return hand == kLeftHand ? C::LeftTouch : C::RightTouch;
    case Profile::Go:
      return hand == kLeftHand ? C::LeftGo : C::RightGo;
    // A hand without a known controller profile gets None, which makes Sync skip reading it.
    default:
      return C::None;
  }
}

std::string_view ProfileLabel(Profile p) {
  switch (p) {
    case Profile::Touch:
      return "Touch controller";
    case Profile::Go:
      return "Go controller";
    case Profile::Simple:
      return "simple controller";
    case Profile::Gamepad:
      return "gamepad";
    default:
      return "none";
  }
}

}  // namespace

std::unique_ptr<OpenXrInput> OpenXrInput::Create(EngineLog& log, std::uint64_t xrInstance,
                                                 std::string& problem) {
  // Ties the size of the header's handle array to the action table, so a mismatch stops the build
  // instead of writing past the array.
  static_assert(kActCount == std::tuple_size_v<decltype(m_actions)>);
  std::unique_ptr<OpenXrInput> self(new OpenXrInput(log));
  self->m_instance = xrInstance;
  XrInstance instance = AsInstance(xrInstance);
  XrResult r = XR_SUCCESS;
  for (std::size_t u = 0; u < kUsers.size(); ++u) {
    XrPath path = XR_NULL_PATH;
    if (XR_FAILED(r = xrStringToPath(instance, kUsers[u], &path))) {
      // Each failure in Create fills problem and returns null; self then goes out of scope and its
      // destructor releases whatever had been made.
      problem = fmt::format("the OpenXR runtime refused the path {} (XrResult {})", kUsers[u],
                            static_cast<int>(r));
      return nullptr;
    }
    self->m_users[u] = path;
  }
  for (std::size_t p = 1; p < kProfilePaths.size(); ++p) {
    XrPath path = XR_NULL_PATH;
    if (XR_FAILED(r = xrStringToPath(instance, kProfilePaths[p], &path))) {
      problem = fmt::format("the OpenXR runtime refused the path {} (XrResult {})",
                            kProfilePaths[p], static_cast<int>(r));
      return nullptr;
    }
    self->m_profilePaths[p] = path;
  }

  XrActionSetCreateInfo setInfo{};
  setInfo.type = XR_TYPE_ACTION_SET_CREATE_INFO;
  std::snprintf(setInfo.actionSetName, sizeof setInfo.actionSetName, "eva");
  std::snprintf(setInfo.localizedActionSetName, sizeof setInfo.localizedActionSetName, "eva");
  XrActionSet set = XR_NULL_HANDLE;
  if (XR_FAILED(r = xrCreateActionSet(instance, &setInfo, &set))) {
    problem =
        fmt::format("the OpenXR runtime refused the action set (XrResult {})", static_cast<int>(r));
    return nullptr;
  }
  // Stored before the actions are created, so that a failure among them still has the destructor
  // destroy the set, and its actions with it.
  self->m_set = AsHandle(set);
  // The hands come first because a pose action passes a count of 2 and so takes just those two
  // entries.
  const XrPath allUsers[] = {self->m_users[kLeftHand], self->m_users[kRightHand],
                             self->m_users[kGamepad]};
  for (const ActionInfo& a : kActions) {
    XrActionCreateInfo info{};
    info.type = XR_TYPE_ACTION_CREATE_INFO;
    std::snprintf(info.actionName, sizeof info.actionName, "%s", a.name);
    std::snprintf(info.localizedActionName, sizeof info.localizedActionName, "%s", a.localized);
    info.actionType = a.type;
    // Poses are the hands'; buttons and axes also the gamepad's.
    info.countSubactionPaths = a.type == XR_ACTION_TYPE_POSE_INPUT ? 2 : 3;
    info.subactionPaths = allUsers;
    XrAction action = XR_NULL_HANDLE;
    if (XR_FAILED(r = xrCreateAction(set, &info, &action))) {
      problem = fmt::format("the OpenXR runtime refused the action {} (XrResult {})", a.name,
                            static_cast<int>(r));
      return nullptr;
    }
    // Filed under the Act value rather than the row number, so the rows of kActions may stand in
    // another order.
    self->m_actions[Index(a.act)] = AsHandle(action);
  }
  // Suggestions have to be made before the set is attached to a session; OpenXR refuses them
  // afterwards.
  if (!self->Suggest(problem)) return nullptr;
  return self;
}

bool OpenXrInput::Suggest(std::string& problem) {
  XrInstance instance = AsInstance(m_instance);
  int accepted = 0;
  for (const ProfileBindings& pb : SuggestedBindings()) {
    std::vector<XrActionSuggestedBinding> suggested;
    for (const SuggestedPath& b : pb.bindings) {
      std::vector<std::string> paths;
      const std::string_view p = b.path;
      // Dropping the letter keeps the slash: "L/input/x/click" becomes
      // "/user/hand/left/input/x/click", and an "H/" path yields one binding for each hand. A path
      // that already starts with a slash is taken as it stands.
      if (p.starts_with("L/")) paths.push_back(kUsers[kLeftHand] + std::string(p.substr(1)));
      if (p.starts_with("R/")) paths.push_back(kUsers[kRightHand] + std::string(p.substr(1)));
      if (p.starts_with("H/"))
        for (std::size_t h : {kLeftHand, kRightHand})
          paths.push_back(kUsers[h] + std::string(p.substr(1)));
      if (p.starts_with("/")) paths.emplace_back(p);
      for (const std::string& path : paths) {
        XrPath xp = XR_NULL_PATH;
        // A path that cannot be converted costs just that binding; the rest of the profile is
        // still suggested.
        if (XR_FAILED(xrStringToPath(instance, path.c_str(), &xp))) continue;
        suggested.push_back({AsAction(m_actions[Index(b.act)]), xp});
      }
    }
    XrInteractionProfileSuggestedBinding info{};
    info.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING;
    info.interactionProfile = m_profilePaths[static_cast<std::size_t>(pb.profile)];
    info.countSuggestedBindings = static_cast<std::uint32_t>(suggested.size());
    info.suggestedBindings = suggested.data();
    // The runtime judges a profile's list as a whole, so one path it does not support can lose the
    // profile all its bindings. That is logged, and the other profiles are still tried.
    const XrResult r = xrSuggestInteractionProfileBindings(instance, &info);
    if (XR_SUCCEEDED(r)) {
      ++accepted;
    } else {
      m_log.Info("openxr: the runtime takes no bindings for the {} ({}, XrResult {})",
                 ProfileLabel(pb.profile), kProfilePaths[static_cast<std::size_t>(pb.profile)],
                 static_cast<int>(r));
    }
  }
  // One accepted profile is enough to go on; Create fails just when the runtime took none of them.
  if (accepted == 0) {
    problem = "the OpenXR runtime took the bindings of no controller the game knows";
    return false;
  }
  return true;
}

OpenXrInput::~OpenXrInput() {
  // The set is a child of the instance passed to Create, so that instance must still exist here.
  // The spaces are children of the session and are not destroyed here.
  if (m_set) xrDestroyActionSet(AsSet(m_set));
}

bool OpenXrInput::Attach(std::uint64_t xrSession) {
  // The spaces of an earlier session went with it.
  m_session = 0;
  m_spaces = {};
  m_viewSpace = 0;
  // Forgetting the profiles leaves the controllers unbound until a sync finds them again, and has
  // them logged anew for the new session.
  m_profile = {};
  XrSession session = AsSession(xrSession);
  XrActionSet set = AsSet(m_set);
  XrSessionActionSetsAttachInfo attach{};
  attach.type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO;
  attach.countActionSets = 1;
  attach.actionSets = &set;
  // OpenXR lets a session have its action sets attached once, so Attach must be called once for
  // each session.
  XrResult r = xrAttachSessionActionSets(session, &attach);
  if (XR_FAILED(r)) {
    m_log.Error("openxr: the runtime refused the controller actions (XrResult {})",
                static_cast<int>(r));
    return false;
  }
  for (std::size_t i = 0; i < m_spaces.size(); ++i) {
    XrActionSpaceCreateInfo info{};
    info.type = XR_TYPE_ACTION_SPACE_CREATE_INFO;
    // Slots 0 and 1 are the grip of the left and right hand, 2 and 3 the aim. For i = 3 this picks
    // AimPose and i % 2 = 1, the right hand. Sync relies on this layout.
    info.action = AsAction(m_actions[Index(i < 2 ? Act::GripPose : Act::AimPose)]);
    info.subactionPath = m_users[i % 2];
    // The zeroed struct holds no valid rotation; w = 1 makes it the identity, which the runtime
    // requires of a pose.
    info.poseInActionSpace.orientation.w = 1.0f;
    XrSpace space = XR_NULL_HANDLE;
    if (XR_FAILED(r = xrCreateActionSpace(session, &info, &space))) {
      m_log.Error("openxr: the runtime refused a hand's space (XrResult {})", static_cast<int>(r));
      return false;
    }
    m_spaces[i] = AsHandle(space);
  }
  XrReferenceSpaceCreateInfo view{};
  view.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO;
  // The view space follows the head, so locating it in the base space gives the head pose.
  view.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  view.poseInReferenceSpace.orientation.w = 1.0f;
  XrSpace viewSpace = XR_NULL_HANDLE;
  if (XR_FAILED(r = xrCreateReferenceSpace(session, &view, &viewSpace))) {
    m_log.Error("openxr: the runtime refused the view space (XrResult {})", static_cast<int>(r));
    return false;
  }
  m_viewSpace = AsHandle(viewSpace);
  m_session = xrSession;
  return true;
}

void OpenXrInput::ReadProfiles() {
  XrSession session = AsSession(m_session);
  for (std::size_t u = 0; u < kUsers.size(); ++u) {
    XrInteractionProfileState state{};
    state.type = XR_TYPE_INTERACTION_PROFILE_STATE;
    // Remains None when the query fails, when the path has no controller, or when the profile is
    // not one of ours.
    Profile now = Profile::None;
    if (XR_SUCCEEDED(xrGetCurrentInteractionProfile(session, m_users[u], &state)))
      for (std::size_t p = 1; p < m_profilePaths.size(); ++p)
        if (state.interactionProfile == m_profilePaths[p]) now = static_cast<Profile>(p);
    // Reports just changes, so the log gets a line when a controller appears, goes or is swapped,
    // not one per frame.
    if (now == m_profile[u]) continue;
    m_profile[u] = now;
    m_log.Info("openxr: {}: {}",
               u == kLeftHand    ? "left hand"
               : u == kRightHand ? "right hand"
                                 : "gamepad",
               ProfileLabel(now));
  }
}

void OpenXrInput::ReadController(std::size_t user, RawControllerInput& raw) {
  XrSession session = AsSession(m_session);
  // Narrows each query to one user path. The same action is bound to both hands and perhaps the
  // gamepad, and without this their inputs would be merged.
  const XrPath sub = m_users[user];
  const auto get = [&](Act a) {
    XrActionStateGetInfo info{};
    info.type = XR_TYPE_ACTION_STATE_GET_INFO;
    info.action = AsAction(m_actions[Index(a)]);
    info.subactionPath = sub;
    return info;
  };
  const auto button = [&](Act a, B b) {
    const XrActionStateGetInfo info = get(a);
    XrActionStateBoolean s{};
    s.type = XR_TYPE_ACTION_STATE_BOOLEAN;
    // An inactive action, such as one this profile has no binding for, leaves raw untouched. The
    // caller must therefore pass a cleared RawControllerInput, or old values would remain.
    if (XR_FAILED(xrGetActionStateBoolean(session, &info, &s)) || !s.isActive) return;
    const std::uint32_t bit = ControllerState::Bit(b);
    // Bits are added and not removed, so several actions could feed one button; the down and up
    // edges are left to Sync.
    if (s.currentState) raw.held |= bit;
  };
  const auto axis = [&](Act a, RuntimeAxis1D which) {
    const XrActionStateGetInfo info = get(a);
    XrActionStateFloat s{};
    s.type = XR_TYPE_ACTION_STATE_FLOAT;
    if (XR_SUCCEEDED(xrGetActionStateFloat(session, &info, &s)) && s.isActive)
      raw.axis1D[static_cast<std::size_t>(which)] = s.currentState;
  };
  const auto stick = [&](Act a, RuntimeAxis2D which) {
    const XrActionStateGetInfo info = get(a);
    XrActionStateVector2f s{};
    s.type = XR_TYPE_ACTION_STATE_VECTOR2F;
    if (XR_SUCCEEDED(xrGetActionStateVector2f(session, &info, &s)) && s.isActive)
      raw.axis2D[static_cast<std::size_t>(which)] = Vec2(s.currentState.x, s.currentState.y);
  };
  button(Act::One, B::One);
  button(Act::Two, B::Two);
  button(Act::IndexTriggerClick, B::PrimaryIndexTrigger);
  button(Act::HandTriggerClick, B::PrimaryHandTrigger);
  button(Act::ThumbstickClick, B::PrimaryThumbstick);
  button(Act::TouchpadClick, B::PrimaryTouchpad);
  button(Act::PrimaryShoulder, B::PrimaryShoulder);
  button(Act::SecondaryShoulder, B::SecondaryShoulder);
  axis(Act::IndexTrigger, RuntimeAxis1D::PrimaryIndexTrigger);
  axis(Act::HandTrigger, RuntimeAxis1D::PrimaryHandTrigger);
  stick(Act::Thumbstick, RuntimeAxis2D::PrimaryThumbstick);
  stick(Act::Touchpad, RuntimeAxis2D::PrimaryTouchpad);
  stick(Act::SecondaryThumbstick, RuntimeAxis2D::SecondaryThumbstick);
}

void OpenXrInput::Sync(std::uint64_t xrSession, std::uint64_t baseSpace, std::int64_t predictedTime,
                       bool focused) {
  std::array<bool, kRuntimeControllerCount> used{};
  // Copied before m_raw is cleared, as the edges further down need the previous frame's held bits.
  const std::array<RawControllerInput, kRuntimeControllerCount> before = m_raw;
  m_raw = {};
  bool synced = false;
  if (focused && xrSession == m_session && m_session != 0) {
    XrActiveActionSet active{AsSet(m_set), XR_NULL_PATH};
    XrActionsSyncInfo sync{};
    sync.type = XR_TYPE_ACTIONS_SYNC_INFO;
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    // Compared with XR_SUCCESS itself because xrSyncActions also has success codes that bring no
    // usable input, such as XR_SESSION_NOT_FOCUSED, which XR_SUCCEEDED would let through.
    synced = xrSyncActions(AsSession(m_session), &sync) == XR_SUCCESS;
  }
  if (synced) {
    // Must come first: the role of each hand, and whether the gamepad is read, follow from the
    // profiles it stores.
    ReadProfiles();
    for (std::size_t h : {kLeftHand, kRightHand}) {
      const RuntimeController role = HandRole(m_profile[h], h);
      if (role != C::None) ReadController(h, m_raw[static_cast<std::size_t>(role)]);
    }
    if (m_profile[kGamepad] == Profile::Gamepad) {
      RawControllerInput pad;
      ReadController(kGamepad, pad);
      m_raw[static_cast<std::size_t>(C::Gamepad)] = pad;
      // The d-pad is the remote's touch pad: each direction pressed is that edge of the pad, so
      // the virtual direction buttons come from it as from any pad.
      RawControllerInput& remote = m_raw[static_cast<std::size_t>(C::Remote)];
      XrSession session = AsSession(m_session);
      const auto pressed = [&](Act act) {
        XrActionStateGetInfo info{};
        info.type = XR_TYPE_ACTION_STATE_GET_INFO;
        info.action = AsAction(m_actions[Index(act)]);
        info.subactionPath = m_users[kGamepad];
        XrActionStateBoolean s{};
        s.type = XR_TYPE_ACTION_STATE_BOOLEAN;
        return XR_SUCCEEDED(xrGetActionStateBoolean(session, &info, &s)) && s.isActive &&
                       s.currentState
                   ? 1.0f
                   : 0.0f;
      };
      // Opposite directions cancel out: right and up give (1, 1), left and right together give x =
      // 0.
      remote.axis2D[static_cast<std::size_t>(RuntimeAxis2D::PrimaryTouchpad)] =
          Vec2(pressed(Act::DpadRight) - pressed(Act::DpadLeft),
               pressed(Act::DpadUp) - pressed(Act::DpadDown));
    }
    // Edges against the last frame read: a button held when focus comes back goes down again.
    for (std::size_t c = 1; c < kRuntimeControllerCount; ++c) {
      // With held bits 011 before and 110 now, down is 100 and up is 001. The edges must be ready
      // before Update takes the raw input below. Slot 0, which stands for no controller, stays
      // empty.
      m_raw[c].down = m_raw[c].held & ~before[c].held;
      m_raw[c].up = before[c].held & ~m_raw[c].held;
    }
    for (std::size_t c = 1; c < kRuntimeControllerCount; ++c)
      used[c] = Bound(static_cast<C>(c)) ? m_controllers[c].Update(m_raw[c])
                                         : (m_controllers[c].Release(), false);
  } else {
    // Without a sync there is no input to trust, so each tracker is released and a button held as
    // focus goes is not left pressed.
    for (ControllerTracker& t : m_controllers) t.Release();
  }

  // The active controller: the headset's main one until another is used; None without any.
  bool any = false;
  // Bound goes by the profiles of the last successful sync, so losing focus alone does not unbind
  // a controller.
  for (std::size_t c = 1; c < kRuntimeControllerCount; ++c) any = any || Bound(static_cast<C>(c));
  // With nothing bound and no sync this frame, m_active keeps its value, since the absence has not
  // been confirmed.
  if (!any && synced) {
    m_active = C::None;
  } else if (any) {
    if (!Bound(m_active)) {
      const HeadsetType type = TypeFromProfile();
      m_active = MainController(type);
      // The main controller for this headset may itself be missing, for instance when just a
      // gamepad is connected. The bound controllers are then passed in place of the used ones, so
      // that the choice is made among those that exist.
      if (!Bound(m_active)) {
        std::array<bool, kRuntimeControllerCount> bound{};
        for (std::size_t c = 1; c < kRuntimeControllerCount; ++c)
          bound[c] = Bound(static_cast<C>(c));
        m_active = NextActiveController(C::None, bound, type);
      }
    }
    m_active = NextActiveController(m_active, used, TypeFromProfile());
  }

  // Poses.
  if (predictedTime <= 0 || xrSession != m_session || m_session == 0 || baseSpace == 0) return;
  const auto locate = [&](std::uint64_t space, Pose& out) {
    XrSpaceLocation loc{};
    loc.type = XR_TYPE_SPACE_LOCATION;
    if (XR_FAILED(xrLocateSpace(AsSpace(space), AsSpace(baseSpace), predictedTime, &loc)))
      return false;
    constexpr XrSpaceLocationFlags kValid =
        XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
    // Both parts must be valid before out is written; otherwise the last good pose stays. The test
    // asks for valid, not tracked, so a pose the runtime merely estimates is accepted.
    if ((loc.locationFlags & kValid) != kValid) return false;
    out = ToEngine(loc.pose);
    return true;
  };
  locate(m_viewSpace, m_poses[static_cast<std::size_t>(TrackedNode::Head)]);
  for (std::size_t h : {kLeftHand, kRightHand}) {
    Pose& pose = m_poses[static_cast<std::size_t>(h == kLeftHand ? TrackedNode::LeftHand
                                                                 : TrackedNode::RightHand)];
    // Aim is preferred and grip is the fallback: for the right hand, h = 1, slot 3 is tried and
    // then slot 1. If both fail, the hand stays where it was last located.
    if (!locate(m_spaces[2 + h], pose)) locate(m_spaces[h], pose);
  }
}

bool OpenXrInput::Bound(RuntimeController c) const {
  switch (c) {
    case C::Gamepad:
    case C::Remote:
      // The remote has no device of its own here: Sync derives it from the gamepad's d-pad, so the
      // two are bound together.
      return m_profile[kGamepad] == Profile::Gamepad;
    // Needs its own case: HandRole returns None for an empty hand, so the search below would
    // report None as bound.
    case C::None:
      return false;
    default:
      for (std::size_t h : {kLeftHand, kRightHand})
        if (HandRole(m_profile[h], h) == c) return true;
      return false;
  }
}

const ControllerState& OpenXrInput::Controller(RuntimeController controller) const {
  const auto i = static_cast<std::size_t>(controller);
  // A value out of range falls back to slot 0, which Sync does not fill, so the caller still gets
  // a valid reference.
  return m_controllers[i < kRuntimeControllerCount ? i : 0].state;
}

const RawControllerInput& OpenXrInput::Raw(RuntimeController controller) const {
  const auto i = static_cast<std::size_t>(controller);
  return m_raw[i < kRuntimeControllerCount ? i : 0];
}

Pose OpenXrInput::HandPose(TrackedNode node) const {
  // In engine axes, relative to the base space given to Sync when the pose was last located. The
  // node must have a slot in m_poses, as the index is used unchecked.
  return m_poses[static_cast<std::size_t>(node)];
}

HeadsetType OpenXrInput::TypeFromProfile() const {
  // One Go controller in either hand is enough; the other cases, including no controller at all,
  // count as a Rift.
  return m_profile[kLeftHand] == Profile::Go || m_profile[kRightHand] == Profile::Go
             ? HeadsetType::OculusGo
             : HeadsetType::OculusRift;
}

}  // namespace eva
