// The test runtime's OpenXR entry points (the device and the script: TestRuntime.h).
#include "TestRuntime.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#define XR_NO_PROTOTYPES  // the entry points below are the runtime's own
#define XR_USE_PLATFORM_XLIB
#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

// The loader's runtime interface (the loader documents it; its header is not packaged).
enum XrLoaderInterfaceStructs {
  // The other values count up from here, so the order is part of the interface: a runtime request
  // has to come out as 3.
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
};
// Filled in by the loader and passed to xrNegotiateLoaderRuntimeInterface. The layout has to agree
// with the loader's field for field, which structVersion and structSize allow the runtime to
// check.
struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
};
// The first three fields arrive filled in and are checked, and the runtime sets the rest during
// negotiation. getInstanceProcAddr is the loader's way to the other entry points, as those have
// internal linkage.
struct XrNegotiateRuntimeRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};
constexpr uint32_t kLoaderInfoStructVersion = 1;
constexpr uint32_t kRuntimeInfoStructVersion = 1;
constexpr uint32_t kLoaderRuntimeVersion = 1;

namespace {

using Clock = std::chrono::steady_clock;

// The one system id there is: xrGetSystem hands it out and later calls compare against it. It is
// not 0, because 0 is XR_NULL_SYSTEM_ID.
constexpr XrSystemId kSystemId = 1;
constexpr uint32_t kRecommendedSize = 1024, kMaxSize = 2048;
constexpr uint32_t kImageCount = 3;
// Distance between the eyes in metres. xrLocateViews puts an eye half of it, 0.032, to its side of
// the head.
constexpr float kIpd = 0.064f;
const std::vector<float> kRefreshRates{60.0f, 72.0f, 90.0f};
constexpr float kDefaultRefreshRate = 72.0f;

// --- the record and the script ------------------------------------------------------------------

std::mutex g_mutex;  // one call at a time
// Atomic although the runtime's calls are serialised: a CallTimer adds its time after the lock has
// been released, and the getters at the end of the file read both counters without the lock.
std::atomic<std::uint64_t> g_framesSubmitted{0};
std::atomic<std::uint64_t> g_nanosecondsInside{0};

// Adds the time from its making to its end to the time spent inside the runtime's functions.
struct CallTimer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~CallTimer() {
    g_nanosecondsInside +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
  }
};
bool g_lossSent = false;  // a loss happens once per process: the device then comes back

// Appends to the file XR_TEST_RUNTIME_RECORD names at the time of the call.
void Record(const std::string& line) {
  // The variable is read on each call, so a test can point it elsewhere while the process runs.
  // The file is opened and closed for each line, so that a line can be read from it as soon as the
  // call returns. Unset or empty means no record.
  const char* path = std::getenv("XR_TEST_RUNTIME_RECORD");
  if (!path || !*path) return;
  std::ofstream(path, std::ios::app) << line << '\n';
}

// Who a script event presses: a hand, or the gamepad (hands[2]).
enum class Hand { Left, Right, Pad };

// Index into Session::hands and Session::tapped, which share this order: left 0, right 1, gamepad
// 2.
int HandIndex(Hand h) {
  return h == Hand::Left ? 0 : h == Hand::Right ? 1 : 2;
}

// One parsed entry of the script. Which fields count depends on kind: a pose uses position and
// rotation, a button uses hand and action, an axis uses hand and value.x, a stick uses hand and
// both parts of value. The remaining fields keep their defaults, so a button or axis without a
// controller goes to the right hand.
struct Event {
  // Number of the xrWaitFrame call since xrBeginSession at which the event happens. LoadScript
  // refuses values below 1.
  int frame = 0;
  enum Kind { Pose, Button, Axis, Stick, Session, Capture } kind = Pose;
  std::string name;  // pose node, button, axis, stick, session event or capture prefix
  Hand hand = Hand::Right;
  std::string action;  // down, up, tap
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec2 value{0.0f};
};

// The events in file order, or a non-empty error. After an error the events read up to then may
// still be present, but xrCreateInstance gives up and does not use them.
struct Script {
  std::vector<Event> events;
  std::string error;
};

// Takes degrees about x, y and z and combines them as yaw, pitch, roll (the matrix is Ry * Rx *
// Rz). For (0, 90, 0) the result has w = y = 0.7071, which carries +x to -z.
glm::quat FromEuler(const glm::vec3& degrees) {
  const glm::vec3 r = glm::radians(degrees);
  return glm::normalize(glm::quat_cast(glm::eulerAngleYXZ(r.y, r.x, r.z)));
}

// Reads the whole script up front and checks it strictly, so that a misspelt script stops
// xrCreateInstance rather than quietly doing nothing. No path set gives an empty script without an
// error. Inside the try block, the exceptions of the JSON library and the ones thrown here both
// end up in script.error, prefixed with the file's path.
Script LoadScript() {
  Script script;
  const char* path = std::getenv("XR_TEST_RUNTIME_SCRIPT");
  if (!path || !*path) return script;
  std::ifstream in(path);
  if (!in) {
    script.error = std::string(path) + ": cannot open the script";
    return script;
  }
  try {
    const nlohmann::json doc = nlohmann::json::parse(in);
    const auto& events = doc.at("events");
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& e = events[i];
      // Messages start with a JSON pointer to the offending entry, such as /events/0/controller,
      // counting from 0.
      const std::string where = "/events/" + std::to_string(i);
      Event ev;
      ev.frame = e.at("frame").get<int>();
      if (ev.frame < 1) throw std::runtime_error(where + "/frame: frames count from 1");
      // Fetches an array member of exactly n numbers. A missing member makes at() throw, which
      // ends the loading as well.
      auto vec = [&](const char* member, std::size_t n) {
        std::vector<float> v = e.at(member).get<std::vector<float>>();
        if (v.size() != n) throw std::runtime_error(where + "/" + member + ": wrong size");
        return v;
      };
      // Parsed before the kind is known, so a misspelt controller is reported as such. Whether the
      // kind takes a controller at all is settled by the member check further down.
      if (e.contains("controller")) {
        const std::string c = e["controller"].get<std::string>();
        if (c == "LeftTouch" || c == "LeftGo")
          ev.hand = Hand::Left;
        else if (c == "RightTouch" || c == "RightGo")
          ev.hand = Hand::Right;
        else if (c == "Gamepad" || c == "Remote")
          ev.hand = Hand::Pad;
        else
          throw std::runtime_error(where + "/controller: unknown controller \"" + c + "\"");
      }
      // The first kind found in this chain wins. An entry that names two, say pose and button, is
      // then refused below, because button is not a member of a pose event.
      if (e.contains("pose")) {
        ev.kind = Event::Pose;
        ev.name = e["pose"].get<std::string>();
        if (ev.name != "head" && ev.name != "left-hand" && ev.name != "right-hand")
          throw std::runtime_error(where + "/pose: unknown pose \"" + ev.name + "\"");
        // A member left out keeps the Event's default and not the previous pose: a head event with
        // a rotation alone puts the head at the origin.
        if (e.contains("position")) {
          auto p = vec("position", 3);
          ev.position = {p[0], p[1], p[2]};
        }
        if (e.contains("rotation")) {
          auto r = vec("rotation", 3);
          ev.rotation = FromEuler({r[0], r[1], r[2]});
        }
      } else if (e.contains("button")) {
        ev.kind = Event::Button;
        ev.name = e["button"].get<std::string>();
        ev.action = e.value("action", std::string("tap"));
        if (ev.action != "down" && ev.action != "up" && ev.action != "tap")
          throw std::runtime_error(where + "/action: unknown action \"" + ev.action + "\"");
      } else if (e.contains("axis")) {
        ev.kind = Event::Axis;
        ev.name = e["axis"].get<std::string>();
        ev.value.x = e.at("value").get<float>();
      } else if (e.contains("stick")) {
        ev.kind = Event::Stick;
        ev.name = e["stick"].get<std::string>();
        auto v = vec("value", 2);
        ev.value = {v[0], v[1]};
      } else if (e.contains("session")) {
        ev.kind = Event::Session;
        ev.name = e["session"].get<std::string>();
        if (ev.name != "focus-lost" && ev.name != "focus" && ev.name != "hidden" &&
            ev.name != "shown" && ev.name != "exit" && ev.name != "loss-pending")
          throw std::runtime_error(where + "/session: unknown session event \"" + ev.name + "\"");
      } else if (e.contains("capture")) {
        ev.kind = Event::Capture;
        ev.name = e["capture"].get<std::string>();
      } else {
        throw std::runtime_error(where +
                                 ": an event needs pose, button, axis, stick, session "
                                 "or capture");
      }
      // Every member is one its kind reads, and names are the ones the runtime knows.
      static const std::map<Event::Kind, std::set<std::string>> kMembers{
          {Event::Pose, {"frame", "pose", "position", "rotation"}},
          {Event::Button, {"frame", "button", "controller", "action"}},
          {Event::Axis, {"frame", "axis", "controller", "value"}},
          {Event::Stick, {"frame", "stick", "controller", "value"}},
          {Event::Session, {"frame", "session"}},
          {Event::Capture, {"frame", "capture"}}};
      // Catches misspelt optional members, which would otherwise fall back to their defaults
      // unnoticed: with "actoin" the button would simply be tapped. A new member has to be added
      // to kMembers as well as to the parsing above.
      for (const auto& [key, value] : e.items())
        if (!kMembers.at(ev.kind).count(key))
          throw std::runtime_error(where + "/" + key + ": not a member of this kind of event");
      static const std::set<std::string> kButtons{"One",
                                                  "Two",
                                                  "PrimaryIndexTrigger",
                                                  "PrimaryHandTrigger",
                                                  "PrimaryThumbstick",
                                                  "PrimaryTouchpad",
                                                  "Start",
                                                  "PrimaryShoulder",
                                                  "SecondaryShoulder",
                                                  "Up",
                                                  "Down",
                                                  "Left",
                                                  "Right"};
      // The names are checked per kind, since the same name can belong to two: PrimaryThumbstick
      // is both a button and a stick, PrimaryIndexTrigger both a button and an axis.
      if ((ev.kind == Event::Button && !kButtons.count(ev.name)) ||
          (ev.kind == Event::Axis && ev.name != "PrimaryIndexTrigger" &&
           ev.name != "PrimaryHandTrigger") ||
          (ev.kind == Event::Stick && ev.name != "PrimaryThumbstick" &&
           ev.name != "PrimaryTouchpad" && ev.name != "SecondaryThumbstick"))
        throw std::runtime_error(where + ": unknown name \"" + ev.name + "\"");
      script.events.push_back(ev);
    }
  } catch (const std::exception& e) {
    script.error = std::string(path) + ": " + e.what();
  }
  return script;
}

// --- objects ------------------------------------------------------------------------------------

struct Instance;
struct Session;

struct ActionSet {
  Instance* instance;
  std::string name;
  // While this is true, xrCreateAction and xrSuggestInteractionProfileBindings refuse to touch the
  // set. xrAttachSessionActionSets sets it, and destroying the session clears it.
  bool attached = false;
};

struct Action {
  ActionSet* set;
  std::string name;
  XrActionType type;
  std::vector<XrPath> subactions;
};

// Either a reference space, with action null, or an action space, in which case reference is
// ignored. The pose is worked out by SpacePose at the time of a locate call and is not stored.
struct Space {
  Session* session;
  XrReferenceSpaceType reference = XR_REFERENCE_SPACE_TYPE_STAGE;
  Action* action = nullptr;  // an action space
  XrPath subaction = XR_NULL_PATH;
  XrPosef offset{};
};

// Images move through a fixed cycle: acquire appends to acquired, wait marks the front one, and
// release takes the front one out and makes it lastReleased, which is the image xrEndFrame looks
// at.
struct Swapchain {
  Session* session;
  XrSwapchainCreateInfo info{};
  std::vector<GLuint> textures;
  std::deque<uint32_t> acquired;  // in acquisition order
  bool waited = false;
  uint32_t next = 0;
  // UINT32_MAX until the first release. A layer that uses the swapchain before that is refused.
  uint32_t lastReleased = UINT32_MAX;
  bool foveation = false;
  XrFoveationLevelFB level = XR_FOVEATION_LEVEL_NONE_FB;
};

struct FoveationProfile {
  Session* session;
  XrFoveationLevelFB level = XR_FOVEATION_LEVEL_NONE_FB;
};

// Current state of one controller as the script has left it. A value stays until another event or,
// for a tap, the next sync changes it, and a component absent from the map reads as 0.
struct Controller {
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  std::map<std::string, float> values;  // component path under the hand -> value
};

// State of the one session an instance can have. xrWaitFrame drives it: it counts frame up and
// lets ApplyScript change tracking, input and state, and the other calls answer from what is
// stored here. After creation, state is changed through SetState alone, as the application has to
// get an event for each change.
struct Session {
  Instance* instance;
  XrGraphicsBindingOpenGLXlibKHR binding{};  // a GLX context, or
  XrGraphicsBindingEGLMNDX eglBinding{};     // an EGL one (type 0 when GLX)
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  // True between xrBeginSession and xrEndSession. Kept apart from state, because a lost session
  // still counts as running and its frame calls go on returning XR_SESSION_LOSS_PENDING.
  bool running = false;
  bool exitRequested = false;
  bool lost = false;
  // waited: xrWaitFrame has been called and no xrBeginFrame has used it up yet. begun: a frame is
  // open until xrEndFrame.
  bool waited = false, begun = false;
  std::int64_t frame = 0;  // frames predicted by xrWaitFrame
  XrTime start = 0;
  float refreshRate = kDefaultRefreshRate;
  // Chosen when the action sets are attached, from the profiles the application suggested bindings
  // for. Null until then, or when none fits.
  XrPath profile = XR_NULL_PATH;
  bool leftHeld = true;  // false: only the right hand holds a controller (the Go controller)
  std::vector<ActionSet*> attached;
  glm::vec3 headPosition{0.0f, 1.6f, 0.0f};
  glm::quat headRotation{1, 0, 0, 0};
  Controller hands[3];               // left, right, the gamepad (no pose)
  // Component names set to 1 by a tap. xrSyncActions puts them back to 0 after reading them.
  std::set<std::string> tapped[3];   // released after the frame's sync
  XrPath padProfile = XR_NULL_PATH;  // the gamepad's, when the device has one
  std::map<Action*, XrTime> changed;
};

// Root of ownership: the session, the action sets and the actions hang off it, and
// xrDestroyInstance deletes them. It also holds what has to outlive a session, namely the path
// table, the suggested bindings, the event queue and the parsed script.
struct Instance {
  std::set<std::string> extensions;
  // Set by xrGetOpenGLGraphicsRequirementsKHR and kept for the instance's life, so a second
  // session needs no second query.
  bool requirementsQueried = false;
  // The empty string takes index 0, which is XR_NULL_PATH, so the first real path gets 1. Entries
  // are appended and not removed, which keeps earlier XrPath values valid.
  std::vector<std::string> paths{""};  // XrPath is the index
  std::map<XrPath, std::vector<XrActionSuggestedBinding>> suggested;
  // Each entry is the raw bytes of one event struct, oldest first. The structs differ in size.
  std::deque<std::vector<unsigned char>> events;
  Session* session = nullptr;
  std::set<ActionSet*> sets;
  std::set<Action*> actions;
  Script script;
};

// Live handles and their types: a handle of another type is as invalid as a destroyed one.
enum class Kind { Instance, Session, Space, Swapchain, ActionSet, Action, FoveationProfile };
// Ties an object type to its Kind at compile time. There is no general definition, so using Get or
// Register with a type that lacks a specialisation fails to build.
template <typename T>
constexpr Kind KindOf();
template <>
constexpr Kind KindOf<Instance>() {
  return Kind::Instance;
}
template <>
constexpr Kind KindOf<Session>() {
  return Kind::Session;
}
template <>
constexpr Kind KindOf<Space>() {
  return Kind::Space;
}
template <>
constexpr Kind KindOf<Swapchain>() {
  return Kind::Swapchain;
}
template <>
constexpr Kind KindOf<ActionSet>() {
  return Kind::ActionSet;
}
template <>
constexpr Kind KindOf<Action>() {
  return Kind::Action;
}
template <>
constexpr Kind KindOf<FoveationProfile>() {
  return Kind::FoveationProfile;
}

// Handles are numbers that are never given twice in a process (as a runtime's handle table
// gives them), not the objects' addresses: an application or a layer that still knows the
// handle of an object destroyed with its parent (a session's spaces) never meets it again on a
// new object that happens to reuse the memory.
struct HandleEntry {
  void* object;
  Kind kind;
};
// Two maps that mirror each other: g_handles answers calls that bring a handle, and g_handleOf
// gives the handle of an object for events. Both change under g_mutex and are kept in step by
// Register and Unregister.
std::map<std::uint64_t, HandleEntry> g_handles;
std::map<const void*, std::uint64_t> g_handleOf;
// Incremented before use, so the first handle is 1 and 0 remains XR_NULL_HANDLE.
std::uint64_t g_lastHandle = 0;

// Returns null for an unknown handle, a destroyed one, the null handle and a handle of another
// type, which lets an entry point answer XR_ERROR_HANDLE_INVALID after a single check. A space
// handle passed as a swapchain is found in the map but fails on its kind.
template <typename T, typename H>
T* Get(H handle) {
  auto it = g_handles.find(reinterpret_cast<std::uint64_t>(handle));
  return it != g_handles.end() && it->second.kind == KindOf<T>()
             ? static_cast<T*>(it->second.object)
             : nullptr;
}

// Gives the object its handle, after which Unregister is the way to delete it. An object that is
// refused before this point has to be freed by the code that made it.
template <typename H, typename T>
H Register(T* object) {
  const std::uint64_t h = ++g_lastHandle;
  g_handles[h] = {object, KindOf<T>()};
  g_handleOf[object] = h;
  return reinterpret_cast<H>(h);
}

// The handle of a registered object.
template <typename H>
H HandleOf(const void* object) {
  auto it = g_handleOf.find(object);
  return reinterpret_cast<H>(it == g_handleOf.end() ? 0 : it->second);
}

template <typename T>
void Unregister(T* object) {
  // Takes the object out of both maps and then deletes it, so pointers to it elsewhere have to be
  // cleared by the caller. T has to be the object's real type, as the deletion goes by it.
  auto it = g_handleOf.find(object);
  if (it != g_handleOf.end()) {
    g_handles.erase(it->second);
    g_handleOf.erase(it);
  }
  delete object;
}

XrTime Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The two-call idiom of every enumeration.
template <typename T, typename Fill>
XrResult Enumerate(uint32_t capacity, uint32_t* count, T* out, std::size_t n, Fill fill) {
  // The count is written before the capacity is examined, so a caller with too small a buffer
  // learns the size it needs. Capacity 0 is the size query. With n = 2, a capacity of 1 gives
  // XR_ERROR_SIZE_INSUFFICIENT and writes no element. fill is given an element and its index.
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(n);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < n || !out) return XR_ERROR_SIZE_INSUFFICIENT;
  for (std::size_t i = 0; i < n; ++i) fill(out[i], i);
  return XR_SUCCESS;
}

// The terminating zero is counted: a string of 4 characters asks for a capacity of 5.
XrResult CopyString(const std::string& s, uint32_t capacity, uint32_t* count, char* out) {
  return Enumerate(capacity, count, out, s.size() + 1,
                   [&](char& c, std::size_t i) { c = i < s.size() ? s[i] : '\0'; });
}

// Walks the caller's chain for the first struct of the given type, and gives null when there is
// none. The chain is the application's memory, so what is needed from it has to be copied before
// the entry point returns.
const void* FindNext(const void* next, XrStructureType type) {
  for (auto* p = static_cast<const XrBaseInStructure*>(next); p; p = p->next)
    if (p->type == type) return p;
  return nullptr;
}

// The reflection macro of the OpenXR headers expands to one case per enumerator, so the names
// follow the header without a list here.
const char* StateName(XrSessionState s) {
  switch (s) {
#define EVA_STATE_CASE(name, value) \
  case name:                        \
    return #name;
    XR_LIST_ENUM_XrSessionState(EVA_STATE_CASE)
#undef EVA_STATE_CASE
        default : return "?";
  }
}

// Stores the event by value as bytes. xrPollEvent copies them into the application's buffer, so T
// has to be one of the XrEventData structs.
template <typename T>
void Push(Instance& instance, const T& event) {
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &event, sizeof(T));
  instance.events.push_back(std::move(bytes));
}

// Changes the state, queues the event and writes the record line in one go. The session has to be
// registered by then, or the event would carry a null session handle.
void SetState(Session& s, XrSessionState state) {
  s.state = state;
  XrEventDataSessionStateChanged e{};
  e.type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
  e.session = HandleOf<XrSession>(&s);
  e.state = state;
  e.time = Now();
  Push(*s.instance, e);
  Record(std::string("state ") + StateName(state));
}

// An extension counts as supported when it is in the list below and, if XR_TEST_RUNTIME_EXTENSIONS
// is set, the comma-separated value names it too. Items are compared as they stand, without
// trimming spaces, and an empty value offers nothing. The variable is read each time, so a test
// can narrow the list in a running process.
bool Supported(const std::string& name) {
  static const std::vector<std::string> all{XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                            XR_MNDX_EGL_ENABLE_EXTENSION_NAME,
                                            XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME,
                                            XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME,
                                            XR_FB_FOVEATION_EXTENSION_NAME,
                                            XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME};
  if (std::find(all.begin(), all.end(), name) == all.end()) return false;
  const char* only = std::getenv("XR_TEST_RUNTIME_EXTENSIONS");
  if (!only) return true;
  std::stringstream list(only);
  for (std::string item; std::getline(list, item, ',');)
    if (item == name) return true;
  return false;
}

std::vector<XrExtensionProperties> OfferedExtensions() {
  const std::pair<const char*, uint32_t> all[] = {
      {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_opengl_enable_SPEC_VERSION},
      {XR_MNDX_EGL_ENABLE_EXTENSION_NAME, XR_MNDX_egl_enable_SPEC_VERSION},
      {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, XR_FB_display_refresh_rate_SPEC_VERSION},
      {XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME, XR_FB_swapchain_update_state_SPEC_VERSION},
      {XR_FB_FOVEATION_EXTENSION_NAME, XR_FB_foveation_SPEC_VERSION},
      {XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME, XR_FB_foveation_configuration_SPEC_VERSION}};
  std::vector<XrExtensionProperties> out;
  for (auto& [name, version] : all) {
    // Supported has a list of its own: a name added to the table above has to be added there too,
    // or it is left out at this point.
    if (!Supported(name)) continue;
    XrExtensionProperties p{};
    p.type = XR_TYPE_EXTENSION_PROPERTIES;
    std::snprintf(p.extensionName, sizeof(p.extensionName), "%s", name);
    p.extensionVersion = version;
    out.push_back(p);
  }
  return out;
}

// --- poses --------------------------------------------------------------------------------------

struct Rigid {
  glm::vec3 p{0.0f};
  glm::quat q{1, 0, 0, 0};
};

Rigid FromXr(const XrPosef& pose) {
  // glm's constructor takes w first, while the OpenXR struct stores it last.
  return {
      {pose.position.x, pose.position.y, pose.position.z},
      glm::quat(pose.orientation.w, pose.orientation.x, pose.orientation.y, pose.orientation.z)};
}

XrPosef ToXr(const Rigid& r) {
  // Products of several rotations drift away from unit length, so the quaternion is normalised
  // before it is handed to the application.
  const glm::quat q = glm::normalize(r.q);
  return {{q.x, q.y, q.z, q.w}, {r.p.x, r.p.y, r.p.z}};
}

// Applies b inside a's frame. With a at (1, 1.5, 2) turned 90 degrees about y and b an offset of
// (-0.032, 0, 0), the rotated offset is (0, 0, 0.032) and the result sits at (1, 1.5, 2.032).
Rigid Compose(const Rigid& a, const Rigid& b) {
  return {a.p + a.q * b.p, a.q * b.q};
}

// Undoes a: Compose(Inverse(a), a) is the identity. The locate calls use it to go from stage space
// into the frame of a base space.
Rigid Inverse(const Rigid& a) {
  const glm::quat qi = glm::inverse(a.q);
  return {qi * -a.p, qi};
}

bool PoseValid(const XrPosef& pose) {
  const auto& q = pose.orientation;
  // Accepts a length within 0.01 of 1. A zeroed quaternion has length 0 and is refused, and so is
  // one containing NaN, since the comparison is then false.
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return std::fabs(len - 1.0f) < 0.01f;
}

Rigid Head(const Session& s) {
  return {s.headPosition, s.headRotation};
}

// A space's pose in stage space; false when it has none (an unbound or inactive action).
bool SpacePose(const Space& space, Rigid& out) {
  // For an action space the pose comes from the first suggested binding of the session's profile
  // that belongs to the action, passes the space's subaction filter and lies on a hand that is
  // held. For the view space it is the head. Local and stage keep the identity, so the two share
  // one origin. The space's own offset is applied last.
  const Session& s = *space.session;
  Rigid base;
  if (space.action) {
    const Instance& inst = *s.instance;
    // Without focus the hands count as untracked, the same rule that ProfileBindings applies to
    // the actions.
    if (s.profile == XR_NULL_PATH || s.state != XR_SESSION_STATE_FOCUSED) return false;
    auto it = inst.suggested.find(s.profile);
    if (it == inst.suggested.end()) return false;
    bool found = false;
    for (const auto& b : it->second) {
      // Bindings keep the application's handles. One whose action has been destroyed resolves to
      // null and does not match.
      if (Get<Action>(b.action) != space.action) continue;
      const std::string& path = inst.paths[b.binding];
      for (int h = 0; h < 2; ++h) {
        const std::string user = h == 0 ? "/user/hand/left" : "/user/hand/right";
        if (path.rfind(user + "/", 0) != 0) continue;
        if (space.subaction != XR_NULL_PATH && inst.paths[space.subaction] != user) continue;
        if (h == 0 && !s.leftHeld) continue;
        base = {s.hands[h].position, s.hands[h].rotation};
        found = true;
        break;
      }
      if (found) break;
    }
    if (!found) return false;
  } else if (space.reference == XR_REFERENCE_SPACE_TYPE_VIEW) {
    base = Head(s);
  }
  out = Compose(base, FromXr(space.offset));
  return true;
}

// --- input --------------------------------------------------------------------------------------

// The component under /user/hand/<side>/input (or /user/gamepad/input) that a script name
// presses.
std::vector<std::string> Components(const std::string& name, Hand hand) {
  // A name may stand for several components, because profiles name the same button differently:
  // One on the right hand sets both a/click and select/click, and the path of the binding decides
  // which is read. An empty result means that this device has no such control, and the button
  // event then changes nothing.
  if (hand == Hand::Pad) {
    if (name == "One") return {"a/click"};
    if (name == "Two") return {"b/click"};
    if (name == "PrimaryThumbstick") return {"thumbstick_left/click"};
    if (name == "PrimaryShoulder") return {"shoulder_left/click"};
    if (name == "SecondaryShoulder") return {"shoulder_right/click"};
    if (name == "Up") return {"dpad_up/click"};
    if (name == "Down") return {"dpad_down/click"};
    if (name == "Left") return {"dpad_left/click"};
    if (name == "Right") return {"dpad_right/click"};
    if (name == "Start") return {"menu/click"};
    return {};
  }
  const bool left = hand == Hand::Left;
  if (name == "One") return {left ? "x/click" : "a/click", "select/click"};
  if (name == "Two") return {left ? "y/click" : "b/click", "back/click"};
  if (name == "PrimaryIndexTrigger") return {"trigger/value", "trigger/click", "select/click"};
  if (name == "PrimaryHandTrigger") return {"squeeze/value"};
  if (name == "PrimaryThumbstick") return {"thumbstick/click"};
  if (name == "PrimaryTouchpad") return {"trackpad/click"};
  if (name == "Start") return {"menu/click"};
  return {};
}

// Applies the events of the frame that xrWaitFrame has just counted, in file order. Tracking and
// input are written into the session and wait there for the next locate or sync, while session
// events go through SetState at once. The frame has to match exactly, so an event is applied at
// one call and does not repeat within the session.
void ApplyScript(Session& s) {
  Instance& inst = *s.instance;
  for (const Event& e : inst.script.events) {
    if (e.frame != s.frame) continue;
    Controller& c = s.hands[HandIndex(e.hand)];
    const bool pad = e.hand == Hand::Pad;
    switch (e.kind) {
      case Event::Pose:
        if (e.name == "head") {
          s.headPosition = e.position;
          s.headRotation = e.rotation;
        } else {
          Controller& h = s.hands[e.name == "left-hand" ? 0 : 1];
          h.position = e.position;
          h.rotation = e.rotation;
        }
        break;
      case Event::Button:
        for (const std::string& comp : Components(e.name, e.hand)) {
          // Down and tap both set 1, and the tap is also noted in tapped. It is released by the
          // next xrSyncActions and not by the next frame, so a tap is still seen if the
          // application skips a sync.
          c.values[comp] = e.action == "up" ? 0.0f : 1.0f;
          if (e.action == "tap") s.tapped[HandIndex(e.hand)].insert(comp);
        }
        break;
      case Event::Axis:
        // One script name, two devices: on the gamepad the index trigger stands for the right
        // trigger and the hand trigger for the left one.
        if (e.name == "PrimaryIndexTrigger")
          c.values[pad ? "trigger_right/value" : "trigger/value"] = e.value.x;
        if (e.name == "PrimaryHandTrigger")
          c.values[pad ? "trigger_left/value" : "squeeze/value"] = e.value.x;
        break;
      case Event::Stick: {
        const std::string stick =
            pad ? (e.name == "SecondaryThumbstick" ? "thumbstick_right" : "thumbstick_left")
            : e.name == "PrimaryTouchpad" ? "trackpad"
                                          : "thumbstick";
        c.values[stick + "/x"] = e.value.x;
        c.values[stick + "/y"] = e.value.y;
        break;
      }
      case Event::Session:
        // A session event acts from the states named in its condition and is otherwise ignored
        // without an error. The event focus, for example, does nothing in a session that is
        // hidden.
        if (e.name == "focus-lost" && s.state == XR_SESSION_STATE_FOCUSED) {
          SetState(s, XR_SESSION_STATE_VISIBLE);
        } else if (e.name == "focus" && s.state == XR_SESSION_STATE_VISIBLE) {
          SetState(s, XR_SESSION_STATE_FOCUSED);
        } else if (e.name == "hidden" &&
                   (s.state == XR_SESSION_STATE_FOCUSED || s.state == XR_SESSION_STATE_VISIBLE)) {
          if (s.state == XR_SESSION_STATE_FOCUSED) SetState(s, XR_SESSION_STATE_VISIBLE);
          SetState(s, XR_SESSION_STATE_SYNCHRONIZED);
        } else if (e.name == "shown" && s.state == XR_SESSION_STATE_SYNCHRONIZED && s.running &&
                   !s.exitRequested) {
          SetState(s, XR_SESSION_STATE_VISIBLE);
          SetState(s, XR_SESSION_STATE_FOCUSED);
        } else if (e.name == "exit" && s.running && !s.exitRequested) {
          // Marks the exit so that a second exit event, a later shown event or
          // xrRequestExitSession does not start the walk again, and so that xrEndSession goes on
          // to the exiting state.
          s.exitRequested = true;
          if (s.state == XR_SESSION_STATE_FOCUSED) SetState(s, XR_SESSION_STATE_VISIBLE);
          if (s.state == XR_SESSION_STATE_VISIBLE) SetState(s, XR_SESSION_STATE_SYNCHRONIZED);
          SetState(s, XR_SESSION_STATE_STOPPING);
        } else if (e.name == "loss-pending" && !s.lost && !g_lossSent) {
          // A new session on the same instance counts its frames from 1 again and meets the same
          // script. Without the process-wide flag it would be lost again at the same frame, and an
          // application could not show that it recovers.
          s.lost = g_lossSent = true;
          SetState(s, XR_SESSION_STATE_LOSS_PENDING);
        }
        break;
      // Nothing to do yet: the images of this frame are not submitted until xrEndFrame, which
      // looks for capture events itself.
      case Event::Capture:
        break;
    }
  }
}

// The value of a binding's source, and whether the hand has that component in the profile.
bool SourceValue(const Session& s, const std::string& path, float& x, float& y) {
  // h runs in the order of Session::hands. The return value tells whether the source exists, and x
  // and y stay untouched when it does not. A component that exists but has not been pressed
  // returns true with 0.
  for (int h = 0; h < 3; ++h) {
    const std::string prefix = h == 0   ? "/user/hand/left/input/"
                               : h == 1 ? "/user/hand/right/input/"
                                        : "/user/gamepad/input/";
    if (path.rfind(prefix, 0) != 0) continue;
    if (h == 0 && !s.leftHeld) return false;
    if (h == 2 && s.padProfile == XR_NULL_PATH) return false;
    std::string comp = path.substr(prefix.size());
    const auto& v = s.hands[h].values;
    auto value = [&](const std::string& c) {
      auto it = v.find(c);
      return it == v.end() ? 0.0f : it->second;
    };
    // A component named without its feature (".../trigger") reads its value or click.
    if (comp.find('/') == std::string::npos) {
      // Sticks and pads are two-dimensional: the bare name reads both parts, while a path ending
      // in thumbstick/x reads that one part into x further down.
      if (comp == "thumbstick" || comp == "trackpad" || comp == "thumbstick_left" ||
          comp == "thumbstick_right") {
        x = value(comp + "/x");
        y = value(comp + "/y");
        return true;
      }
      // The value is preferred once the script has set one. A binding to .../input/trigger reads
      // trigger/value after an axis event for it; before that it reads trigger/click, which is 0
      // as long as nothing has pressed it.
      comp += v.count(comp + "/value") ? "/value" : "/click";
    }
    if (comp.ends_with("/x") || comp.ends_with("/y") || comp.ends_with("/value") ||
        comp.ends_with("/click") || comp.ends_with("/touch")) {
      x = value(comp);
      y = 0.0f;
      return true;
    }
    return false;
  }
  return false;
}

struct ActionValue {
  bool active = false;
  float x = 0.0f, y = 0.0f;
};

// Last synced values, for the changed-since-last-sync flags.
struct Synced {
  // before is the value of the previous sync, and changed is the frame time at which x or y last
  // differed between two syncs.
  ActionValue now, before;
  XrTime changed = 0;
};
// Keyed by the action's address and the subaction path, so entries have to be erased with their
// action: a later action could be given the same address and would inherit the old values.
std::map<std::pair<Action*, XrPath>, Synced> g_synced;

// Creates a default entry when there is none, so an action that was not synced yet reads as
// inactive and 0.
Synced& SyncedOf(Action* a, XrPath sub) {
  return g_synced[{a, sub}];
}

// The bindings suggested for the session's profile, each with its action resolved once per sync.
struct ResolvedBinding {
  // Both pointers are borrowed and are good for the one xrSyncActions call that made them, during
  // which the lock keeps the path table from growing. action is null when it has been destroyed
  // since the suggestion.
  const Action* action;
  const std::string* path;
};
std::vector<ResolvedBinding> ProfileBindings(const Session& s) {
  std::vector<ResolvedBinding> out;
  const Instance& inst = *s.instance;
  // No bindings without focus, which makes ReadAction return inactive zeros for the whole sync.
  if (s.state != XR_SESSION_STATE_FOCUSED) return out;
  for (XrPath profile : {s.profile, s.padProfile}) {
    auto it = inst.suggested.find(profile);
    if (profile == XR_NULL_PATH || it == inst.suggested.end()) continue;
    for (const auto& b : it->second) out.push_back({Get<Action>(b.action), &inst.paths[b.binding]});
  }
  return out;
}

// Combines the bindings of one action, optionally limited to one subaction path, into a single
// value. An action without a matching source comes back inactive with 0.
ActionValue ReadAction(const Session& s, const Action& action, XrPath subaction,
                       const std::vector<ResolvedBinding>& bindings) {
  ActionValue out;
  const std::string* sub = subaction != XR_NULL_PATH ? &s.instance->paths[subaction] : nullptr;
  for (const ResolvedBinding& b : bindings) {
    if (b.action != &action) continue;
    const std::string& path = *b.path;
    // The slash after the prefix is required, so that /user/hand/left does not match a longer name
    // that merely begins the same way. The size test comes first and keeps that index within the
    // string.
    if (sub != nullptr && (path.size() <= sub->size() || path.compare(0, sub->size(), *sub) != 0 ||
                           path[sub->size()] != '/'))
      continue;
    float x = 0.0f, y = 0.0f;
    // A pose has no number to read: a matching binding that ends in /pose makes the action active,
    // and the pose itself comes from SpacePose.
    if (action.type == XR_ACTION_TYPE_POSE_INPUT) {
      out.active = path.ends_with("/pose");
      if (out.active) return out;
      continue;
    }
    if (!SourceValue(s, path, x, y)) continue;
    out.active = true;
    // Of several sources the largest magnitude wins.
    if (std::fabs(x) + std::fabs(y) > std::fabs(out.x) + std::fabs(out.y)) {
      // The comparison is by |x| + |y|: sources reading 0.3 and 0.8 give 0.8, and on a tie the
      // earlier binding stays.
      out.x = x;
      out.y = y;
    }
  }
  return out;
}

// --- validity of names and paths ----------------------------------------------------------------

bool ValidName(const char* name, std::size_t max) {
  // strnlen stops at max, so n == max means that the array has no terminator, and the name is
  // refused before it is used as a C string.
  const std::size_t n = strnlen(name, max);
  if (n == 0 || n == max) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  }
  return true;
}

// Accepts paths such as /user/hand/left: a leading slash, no trailing or doubled one, and
// components of lower-case letters, digits, '-', '_' and '.'. The length limit includes the
// terminating zero, hence the >= in the test.
bool ValidPath(const std::string& p) {
  if (p.size() < 2 || p[0] != '/' || p.back() == '/' || p.size() >= XR_MAX_PATH_LENGTH)
    return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '/') {
      if (i > 0 && p[i - 1] == '/') return false;
      continue;
    }
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  }
  return true;
}

// --- capture ------------------------------------------------------------------------------------

// Reads a swapchain image back from the current context (the application's) and writes it.
void Capture(const Swapchain& chain, uint32_t image, const std::string& path) {
  // Writes a binary PPM. For 64 x 32 the read-back is 64 * 32 * 4 = 8192 bytes of RGBA, of which
  // three per pixel are written, as the format has no alpha.
  const int w = static_cast<int>(chain.info.width), h = static_cast<int>(chain.info.height);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
  // The texture binding is put back afterwards, since this may run in the very context the
  // application draws with.
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, chain.textures[image]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << ' ' << h << "\n255\n";
  for (int y = h - 1; y >= 0; --y)  // GL rows run bottom-up
    for (int x = 0; x < w; ++x) out.write(reinterpret_cast<const char*>(&rgba[(y * w + x) * 4]), 3);
  Record("capture " + path);
}

// Makes the session's context current for the runtime's own GL work, and restores the caller's.
class SessionContext {
 public:
  // Remembers what is current and switches only if the session's context is not already the one.
  // eglBinding.type is 0 for a GLX session, which selects the GLX half.
  explicit SessionContext(const Session& s) : m_egl(s.eglBinding.type != 0) {
    if (m_egl) {
      m_eglDisplay = eglGetCurrentDisplay();
      m_eglDraw = eglGetCurrentSurface(EGL_DRAW);
      m_eglRead = eglGetCurrentSurface(EGL_READ);
      m_eglContext = eglGetCurrentContext();
      m_switched = m_eglContext != s.eglBinding.context;
      if (m_switched)
        m_ok = eglMakeCurrent(s.eglBinding.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                              s.eglBinding.context);
      return;
    }
    m_display = glXGetCurrentDisplay();
    m_drawable = glXGetCurrentDrawable();
    m_context = glXGetCurrentContext();
    m_switched = m_context != s.binding.glxContext;
    if (m_switched)
      m_ok = glXMakeCurrent(s.binding.xDisplay, s.binding.glxDrawable, s.binding.glxContext);
  }
  ~SessionContext() {
    if (!m_switched) return;
    if (m_egl && m_eglDisplay != EGL_NO_DISPLAY)
      eglMakeCurrent(m_eglDisplay, m_eglDraw, m_eglRead, m_eglContext);
    else if (!m_egl && m_display)
      glXMakeCurrent(m_display, m_drawable, m_context);
  }
  // Also true when no switch was needed. A caller must not issue GL calls when it is false, as
  // they would reach another context or none.
  bool Ok() const { return m_ok; }

 private:
  bool m_egl;
  Display* m_display = nullptr;
  GLXDrawable m_drawable = 0;
  GLXContext m_context = nullptr;
  EGLDisplay m_eglDisplay = EGL_NO_DISPLAY;
  EGLSurface m_eglDraw = EGL_NO_SURFACE, m_eglRead = EGL_NO_SURFACE;
  EGLContext m_eglContext = EGL_NO_CONTEXT;
  bool m_switched = false;
  bool m_ok = true;
};

// --- entry points -------------------------------------------------------------------------------

#define LOCK()                               \
  const CallTimer callTimer;                 \
  std::lock_guard<std::mutex> lock(g_mutex); \
  Record(__func__)

XRAPI_ATTR XrResult XRAPI_CALL xrGetInstanceProcAddr(XrInstance, const char*, PFN_xrVoidFunction*);
void DestroySessionChildren(Session* s);

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateApiLayerProperties(uint32_t capacity, uint32_t* count,
                                                             XrApiLayerProperties* out) {
  LOCK();
  return Enumerate(capacity, count, out, 0, [](XrApiLayerProperties&, std::size_t) {});
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateInstanceExtensionProperties(const char* layerName,
                                                                      uint32_t capacity,
                                                                      uint32_t* count,
                                                                      XrExtensionProperties* out) {
  LOCK();
  if (layerName && *layerName) return XR_ERROR_API_LAYER_NOT_PRESENT;
  const auto offered = OfferedExtensions();
  return Enumerate(
      capacity, count, out, offered.size(), [&](XrExtensionProperties& p, std::size_t i) {
        if (p.type != XR_TYPE_EXTENSION_PROPERTIES) return;
        std::memcpy(p.extensionName, offered[i].extensionName, sizeof(p.extensionName));
        p.extensionVersion = offered[i].extensionVersion;
      });
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateInstance(const XrInstanceCreateInfo* info,
                                                XrInstance* instance) {
  LOCK();
  if (!info || !instance || info->type != XR_TYPE_INSTANCE_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  const XrVersion v = info->applicationInfo.apiVersion;
  // Versions 1.0.x are accepted whatever the patch number, while 1.1.0 is refused.
  if (XR_VERSION_MAJOR(v) != 1 || XR_VERSION_MINOR(v) != 0) return XR_ERROR_API_VERSION_UNSUPPORTED;
  if (info->enabledApiLayerCount > 0) return XR_ERROR_API_LAYER_NOT_PRESENT;
  // Held by a unique_ptr so that the refusals below free it. Ownership passes to the handle table
  // with release().
  auto inst = std::make_unique<Instance>();
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const std::string name = info->enabledExtensionNames[i];
    if (!Supported(name)) return XR_ERROR_EXTENSION_NOT_PRESENT;
    inst->extensions.insert(name);
  }
  inst->script = LoadScript();
  // A bad script stops the application here, with the message on stderr and in the record, where a
  // test can look for it.
  if (!inst->script.error.empty()) {
    std::fprintf(stderr, "eva test runtime: %s\n", inst->script.error.c_str());
    Record("script error " + inst->script.error);
    return XR_ERROR_RUNTIME_FAILURE;
  }
  *instance = Register<XrInstance>(inst.release());
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroyInstance(XrInstance handle) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  // Children go with their parent.
  if (inst->session) {
    // The children go before the session, since deleting textures needs its graphics binding, and
    // the actions and action sets go after it.
    DestroySessionChildren(inst->session);
    Unregister(inst->session);
  }
  for (Action* a : inst->actions) Unregister(a);
  for (ActionSet* s : inst->sets) Unregister(s);
  Unregister(inst);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetInstanceProperties(XrInstance handle,
                                                       XrInstanceProperties* props) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (!props || props->type != XR_TYPE_INSTANCE_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  props->runtimeVersion = XR_MAKE_VERSION(0, 1, 0);
  std::snprintf(props->runtimeName, sizeof(props->runtimeName), "eva test runtime");
  return XR_SUCCESS;
}

// An empty poll leaves no trace: the record line below is written when an event is delivered.
// Without a CallTimer, polling is not part of the time reported either.
XRAPI_ATTR XrResult XRAPI_CALL xrPollEvent(XrInstance handle, XrEventDataBuffer* buffer) {
  std::lock_guard<std::mutex> lock(g_mutex);  // not recorded: applications poll every frame
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!buffer || buffer->type != XR_TYPE_EVENT_DATA_BUFFER) return XR_ERROR_VALIDATION_FAILURE;
  if (inst->events.empty()) return XR_EVENT_UNAVAILABLE;
  const auto& bytes = inst->events.front();
  // Overwrites the buffer's type with the event's, so the application has to reset it before the
  // next poll. The bytes past a shorter event are left as they were.
  std::memcpy(buffer, bytes.data(), std::min(bytes.size(), sizeof(XrEventDataBuffer)));
  inst->events.pop_front();
  Record("xrPollEvent");
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrResultToString(XrInstance handle, XrResult value,
                                                char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  // One case per known result. A value outside the header's list is spelt out with its number, as
  // in XR_UNKNOWN_FAILURE_-9999.
  switch (value) {
#define EVA_RESULT_CASE(name, val)                                 \
  case name:                                                       \
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", #name); \
    return XR_SUCCESS;
    XR_LIST_ENUM_XrResult(EVA_RESULT_CASE)
#undef EVA_RESULT_CASE
        default : std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_%s_%d",
                                XR_SUCCEEDED(value) ? "UNKNOWN_SUCCESS" : "UNKNOWN_FAILURE",
                                static_cast<int>(value));
    return XR_SUCCESS;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL xrStructureTypeToString(XrInstance handle, XrStructureType value,
                                                       char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  switch (value) {
#define EVA_TYPE_CASE(name, val)                                    \
  case name:                                                        \
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", #name); \
    return XR_SUCCESS;
    XR_LIST_ENUM_XrStructureType(EVA_TYPE_CASE)
#undef EVA_TYPE_CASE
        default : std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d",
                                static_cast<int>(value));
    return XR_SUCCESS;
  }
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetSystem(XrInstance handle, const XrSystemGetInfo* info,
                                           XrSystemId* system) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !system || info->type != XR_TYPE_SYSTEM_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // A hand-held display is a valid request that this device cannot serve. Values outside the two
  // form factors are invalid input.
  if (info->formFactor == XR_FORM_FACTOR_HANDHELD_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_VALIDATION_FAILURE;
  *system = kSystemId;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetSystemProperties(XrInstance handle, XrSystemId system,
                                                     XrSystemProperties* props) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (!props || props->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  props->systemId = kSystemId;
  props->vendorId = 0;
  std::snprintf(props->systemName, sizeof(props->systemName), "eva test headset");
  props->graphicsProperties.maxSwapchainImageWidth = kMaxSize;
  props->graphicsProperties.maxSwapchainImageHeight = kMaxSize;
  props->graphicsProperties.maxLayerCount = XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
  props->trackingProperties.orientationTracking = XR_TRUE;
  props->trackingProperties.positionTracking = XR_TRUE;
  for (auto* p = static_cast<XrBaseOutStructure*>(props->next); p; p = p->next) {
    if (p->type == XR_TYPE_SYSTEM_FOVEATED_RENDERING_PROPERTIES_VARJO) continue;
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateEnvironmentBlendModes(XrInstance handle,
                                                                XrSystemId system,
                                                                XrViewConfigurationType config,
                                                                uint32_t capacity, uint32_t* count,
                                                                XrEnvironmentBlendMode* out) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (config != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  return Enumerate(capacity, count, out, 1, [](XrEnvironmentBlendMode& m, std::size_t) {
    m = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  });
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateViewConfigurations(XrInstance handle, XrSystemId system,
                                                             uint32_t capacity, uint32_t* count,
                                                             XrViewConfigurationType* out) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  return Enumerate(capacity, count, out, 1, [](XrViewConfigurationType& t, std::size_t) {
    t = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  });
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetViewConfigurationProperties(
    XrInstance handle, XrSystemId system, XrViewConfigurationType config,
    XrViewConfigurationProperties* props) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (config != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (!props || props->type != XR_TYPE_VIEW_CONFIGURATION_PROPERTIES)
    return XR_ERROR_VALIDATION_FAILURE;
  props->viewConfigurationType = config;
  props->fovMutable = XR_TRUE;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateViewConfigurationViews(XrInstance handle,
                                                                 XrSystemId system,
                                                                 XrViewConfigurationType config,
                                                                 uint32_t capacity, uint32_t* count,
                                                                 XrViewConfigurationView* out) {
  LOCK();
  if (!Get<Instance>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (config != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  // The caller has to set the type of the elements before the filling call. They are checked up
  // front, so that a refusal leaves the array untouched.
  if (capacity > 0 && out)
    for (uint32_t i = 0; i < capacity; ++i)
      if (out[i].type != XR_TYPE_VIEW_CONFIGURATION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
  return Enumerate(capacity, count, out, 2, [](XrViewConfigurationView& v, std::size_t) {
    v.recommendedImageRectWidth = kRecommendedSize;
    v.recommendedImageRectHeight = kRecommendedSize;
    v.maxImageRectWidth = kMaxSize;
    v.maxImageRectHeight = kMaxSize;
    v.recommendedSwapchainSampleCount = 1;
    v.maxSwapchainSampleCount = 4;
  });
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetOpenGLGraphicsRequirementsKHR(
    XrInstance handle, XrSystemId system, XrGraphicsRequirementsOpenGLKHR* req) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (!req || req->type != XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR)
    return XR_ERROR_VALIDATION_FAILURE;
  req->minApiVersionSupported = XR_MAKE_VERSION(3, 3, 0);
  req->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
  inst->requirementsQueried = true;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateSession(XrInstance handle, const XrSessionCreateInfo* info,
                                               XrSession* session) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!info || !session || info->type != XR_TYPE_SESSION_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  if (info->systemId != kSystemId) return XR_ERROR_SYSTEM_INVALID;
  if (!inst->extensions.count(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME))
    return XR_ERROR_GRAPHICS_DEVICE_INVALID;  // no headless session
  if (!inst->requirementsQueried) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
  auto* binding = static_cast<const XrGraphicsBindingOpenGLXlibKHR*>(
      FindNext(info->next, XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR));
  // An EGL binding is looked at if the instance enabled its extension. Without that the struct in
  // the chain is ignored, and the session is refused unless there is a GLX binding.
  auto* egl = inst->extensions.count(XR_MNDX_EGL_ENABLE_EXTENSION_NAME)
                  ? static_cast<const XrGraphicsBindingEGLMNDX*>(
                        FindNext(info->next, XR_TYPE_GRAPHICS_BINDING_EGL_MNDX))
                  : nullptr;
  // A binding without display or context counts as absent. With two usable ones the GLX binding is
  // taken.
  if (binding && (!binding->xDisplay || !binding->glxContext)) binding = nullptr;
  if (egl && (!egl->display || !egl->context)) egl = nullptr;
  if (!binding && !egl) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  // One session at a time: xrDestroySession clears the pointer and makes room for the next.
  if (inst->session) return XR_ERROR_LIMIT_REACHED;
  auto* s = new Session{};
  s->instance = inst;
  if (binding) {
    s->binding = *binding;
    // The chain belongs to the caller and may be gone after this call, so the copy must not keep
    // the pointer.
    s->binding.next = nullptr;
  } else {
    s->eglBinding = *egl;
    s->eglBinding.next = nullptr;
  }
  inst->session = s;
  *session = Register<XrSession>(s);
  // After Register, because the events carry the session's handle. The device is ready at once, so
  // both states are queued before the application can poll for them.
  SetState(*s, XR_SESSION_STATE_IDLE);
  SetState(*s, XR_SESSION_STATE_READY);
  return XR_SUCCESS;
}

// Deletes the spaces, swapchains and foveation profiles of s. Called with g_mutex held and before
// s itself is unregistered, as the children point to it and the textures need its context.
void DestroySessionChildren(Session* s) {
  // Collected first and deleted in a second loop, because Unregister erases from g_handles and
  // would invalidate the iterator.
  std::vector<std::pair<void*, Kind>> doomed;
  for (const auto& [handle, entry] : g_handles) {
    void* h = entry.object;
    const Kind kind = entry.kind;
    if ((kind == Kind::Space && static_cast<Space*>(h)->session == s) ||
        (kind == Kind::Swapchain && static_cast<Swapchain*>(h)->session == s) ||
        (kind == Kind::FoveationProfile && static_cast<FoveationProfile*>(h)->session == s))
      doomed.emplace_back(h, kind);
  }
  for (auto [h, kind] : doomed) {
    if (kind == Kind::Space) Unregister(static_cast<Space*>(h));
    if (kind == Kind::FoveationProfile) Unregister(static_cast<FoveationProfile*>(h));
    if (kind == Kind::Swapchain) {
      auto* c = static_cast<Swapchain*>(h);
      SessionContext context(*s);
      if (context.Ok())
        glDeleteTextures(static_cast<GLsizei>(c->textures.size()), c->textures.data());
      Unregister(c);
    }
  }
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroySession(XrSession handle) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  DestroySessionChildren(s);
  // The values belong to the session's input. With the map empty, a new session finds its actions
  // inactive until the first sync.
  g_synced.clear();
  const bool wasLost = s->lost;
  s->instance->session = nullptr;
  // Detached sets can be extended with new actions and attached to the next session.
  for (ActionSet* set : s->attached) set->attached = false;
  // Events still queued for the session are dropped with it.
  auto& events = s->instance->events;
  // The session's state changes are picked out by copying an entry's bytes into a typed struct,
  // and min bounds the copy for events that are shorter.
  events.erase(std::remove_if(events.begin(), events.end(),
                              [&](const std::vector<unsigned char>& e) {
                                XrEventDataSessionStateChanged c;
                                std::memcpy(&c, e.data(), std::min(e.size(), sizeof(c)));
                                return c.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED &&
                                       c.session == handle;
                              }),
               events.end());
  Unregister(s);
  if (wasLost) Record("session lost and destroyed: the next session starts again");
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrBeginSession(XrSession handle, const XrSessionBeginInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // Tested before running, so a lost session reports the loss even though it still counts as
  // running.
  if (s->lost) return XR_ERROR_SESSION_LOST;
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (s->running) return XR_ERROR_SESSION_RUNNING;
  // READY is entered once, in xrCreateSession, so a session that has ended cannot be begun again
  // and the application needs a new one.
  if (s->state != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
  s->running = true;
  s->frame = 0;
  s->start = Now();
  // The device gives focus at once. The three events wait in the queue together, and no frame has
  // to be submitted in between.
  SetState(*s, XR_SESSION_STATE_SYNCHRONIZED);
  SetState(*s, XR_SESSION_STATE_VISIBLE);
  SetState(*s, XR_SESSION_STATE_FOCUSED);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEndSession(XrSession handle) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (s->lost) return XR_ERROR_SESSION_LOST;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  // An application cannot end a session whenever it likes: it has to ask with xrRequestExitSession
  // or wait for the script's exit event, both of which lead to STOPPING.
  if (s->state != XR_SESSION_STATE_STOPPING) return XR_ERROR_SESSION_NOT_STOPPING;
  s->running = false;
  s->waited = s->begun = false;
  SetState(*s, XR_SESSION_STATE_IDLE);
  if (s->exitRequested) SetState(*s, XR_SESSION_STATE_EXITING);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrRequestExitSession(XrSession handle) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (s->lost) return XR_ERROR_SESSION_LOST;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  // A repeated request succeeds without queueing the states again.
  if (s->exitRequested) return XR_SUCCESS;
  s->exitRequested = true;
  if (s->state == XR_SESSION_STATE_FOCUSED) SetState(*s, XR_SESSION_STATE_VISIBLE);
  if (s->state == XR_SESSION_STATE_VISIBLE) SetState(*s, XR_SESSION_STATE_SYNCHRONIZED);
  SetState(*s, XR_SESSION_STATE_STOPPING);
  return XR_SUCCESS;
}

// XR_TEST_RUNTIME_NO_STAGE plays a runtime without a stage (a seated device).
bool HasStage() {
  return std::getenv("XR_TEST_RUNTIME_NO_STAGE") == nullptr;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateReferenceSpaces(XrSession handle, uint32_t capacity,
                                                          uint32_t* count,
                                                          XrReferenceSpaceType* out) {
  LOCK();
  if (!Get<Session>(handle)) return XR_ERROR_HANDLE_INVALID;
  static const XrReferenceSpaceType types[] = {
      XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE};
  return Enumerate(capacity, count, out, HasStage() ? 3 : 2,
                   [](XrReferenceSpaceType& t, std::size_t i) { t = types[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateReferenceSpace(XrSession handle,
                                                      const XrReferenceSpaceCreateInfo* info,
                                                      XrSpace* space) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !space || info->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  if (s->lost) return XR_ERROR_SESSION_LOST;
  if (info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_VIEW &&
      info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_LOCAL &&
      (info->referenceSpaceType != XR_REFERENCE_SPACE_TYPE_STAGE || !HasStage()))
    return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  if (!PoseValid(info->poseInReferenceSpace)) return XR_ERROR_POSE_INVALID;
  auto* sp = new Space{s};
  sp->reference = info->referenceSpaceType;
  sp->offset = info->poseInReferenceSpace;
  *space = Register<XrSpace>(sp);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetReferenceSpaceBoundsRect(XrSession handle,
                                                             XrReferenceSpaceType type,
                                                             XrExtent2Df* bounds) {
  LOCK();
  if (!Get<Session>(handle)) return XR_ERROR_HANDLE_INVALID;
  if (!bounds) return XR_ERROR_VALIDATION_FAILURE;
  // The stage is a 3 x 3 metre square. View and local spaces are known but have no bounds, which
  // is reported by a success code and a zero extent.
  if (type == XR_REFERENCE_SPACE_TYPE_STAGE && HasStage()) {
    *bounds = {3.0f, 3.0f};
    return XR_SUCCESS;
  }
  if (type != XR_REFERENCE_SPACE_TYPE_VIEW && type != XR_REFERENCE_SPACE_TYPE_LOCAL)
    return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  *bounds = {0.0f, 0.0f};
  return XR_SPACE_BOUNDS_UNAVAILABLE;
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateActionSpace(XrSession handle,
                                                   const XrActionSpaceCreateInfo* info,
                                                   XrSpace* space) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !space || info->type != XR_TYPE_ACTION_SPACE_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  Action* a = Get<Action>(info->action);
  // The second test makes sure that the action belongs to this session's instance and not to
  // another one in the process.
  if (!a || !s->instance->actions.count(a)) return XR_ERROR_HANDLE_INVALID;
  if (a->type != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  // The subaction path has to be one the action was created with. Null means no restriction.
  if (info->subactionPath != XR_NULL_PATH && std::find(a->subactions.begin(), a->subactions.end(),
                                                       info->subactionPath) == a->subactions.end())
    return XR_ERROR_PATH_UNSUPPORTED;
  if (!PoseValid(info->poseInActionSpace)) return XR_ERROR_POSE_INVALID;
  auto* sp = new Space{s};
  sp->action = a;
  sp->subaction = info->subactionPath;
  sp->offset = info->poseInActionSpace;
  *space = Register<XrSpace>(sp);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrLocateSpace(XrSpace handle, XrSpace baseHandle, XrTime time,
                                             XrSpaceLocation* location) {
  LOCK();
  Space* space = Get<Space>(handle);
  Space* base = Get<Space>(baseHandle);
  if (!space || !base) return XR_ERROR_HANDLE_INVALID;
  if (!location || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
  // The time is checked but does not enter the result: the pose is the one the script has set by
  // now.
  if (time <= 0) return XR_ERROR_TIME_INVALID;
  Rigid a, b;
  // A space without a pose is no error. The flags say that nothing is valid, and an identity pose
  // is written so that the fields are defined.
  if (!SpacePose(*space, a) || !SpacePose(*base, b)) {
    location->locationFlags = 0;
    location->pose = {{0, 0, 0, 1}, {0, 0, 0}};
    return XR_SUCCESS;
  }
  // Both poses are in stage space, so the inverse of the base carries the other into the base's
  // frame. Relative to a stage space without an offset, whose pose is the identity, a comes out
  // unchanged.
  location->pose = ToXr(Compose(Inverse(b), a));
  location->locationFlags =
      XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
      XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroySpace(XrSpace handle) {
  LOCK();
  Space* s = Get<Space>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  Unregister(s);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrLocateViews(XrSession handle, const XrViewLocateInfo* info,
                                             XrViewState* state, uint32_t capacity, uint32_t* count,
                                             XrView* views) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !state || info->type != XR_TYPE_VIEW_LOCATE_INFO ||
      state->type != XR_TYPE_VIEW_STATE)
    return XR_ERROR_VALIDATION_FAILURE;
  if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
  Space* base = Get<Space>(info->space);
  if (!base) return XR_ERROR_HANDLE_INVALID;
  Rigid b;
  const bool located = SpacePose(*base, b);
  state->viewStateFlags =
      located ? XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                    XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT
              : 0;
  // Just the two views that will be filled are checked, even when the caller's array is longer.
  if (capacity > 0 && views)
    for (uint32_t i = 0; i < std::min(capacity, 2u); ++i)
      if (views[i].type != XR_TYPE_VIEW) return XR_ERROR_VALIDATION_FAILURE;
  return Enumerate(capacity, count, views, 2, [&](XrView& v, std::size_t i) {
    const float side = i == 0 ? -1.0f : 1.0f;
    // Index 0 is the left eye. The offset is in head space, so the eyes turn with the head.
    const Rigid eye = Compose(Head(*s), Rigid{{side * kIpd / 2.0f, 0.0f, 0.0f}, {1, 0, 0, 0}});
    v.pose = located ? ToXr(Compose(Inverse(b), eye)) : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
    // Wider towards the temple than towards the nose.
    const float temple = 0.82f, nose = 0.72f;
    v.fov.angleLeft = i == 0 ? -temple : -nose;
    v.fov.angleRight = i == 0 ? nose : temple;
    v.fov.angleUp = 0.80f;
    v.fov.angleDown = -0.84f;
  });
}

// --- swapchains ---------------------------------------------------------------------------------

const std::vector<int64_t>& SwapchainFormats() {
  // OpenXR reads the order as the runtime's preference, so sRGB comes first.
  static const std::vector<int64_t> formats{GL_SRGB8_ALPHA8,      GL_RGBA8,
                                            GL_RGBA16F,           GL_RGB10_A2,
                                            GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32F};
  return formats;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateSwapchainFormats(XrSession handle, uint32_t capacity,
                                                           uint32_t* count, int64_t* out) {
  LOCK();
  if (!Get<Session>(handle)) return XR_ERROR_HANDLE_INVALID;
  const auto& f = SwapchainFormats();
  return Enumerate(capacity, count, out, f.size(), [&](int64_t& v, std::size_t i) { v = f[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateSwapchain(XrSession handle,
                                                 const XrSwapchainCreateInfo* info,
                                                 XrSwapchain* swapchain) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !swapchain || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  if (s->lost) return XR_ERROR_SESSION_LOST;
  const auto& f = SwapchainFormats();
  if (std::find(f.begin(), f.end(), info->format) == f.end())
    return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
  // Cube maps, multisampling and sizes above 2048 are refused, while array textures and mip levels
  // are allowed.
  if (info->width == 0 || info->height == 0 || info->width > kMaxSize || info->height > kMaxSize ||
      info->faceCount != 1 || info->arraySize == 0 || info->mipCount == 0 || info->sampleCount != 1)
    return XR_ERROR_FEATURE_UNSUPPORTED;
  // Texture names belong to a context, so the session's has to be current until the function
  // returns, including the clean-up after an error.
  SessionContext context(*s);
  if (!context.Ok()) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  auto chain = std::make_unique<Swapchain>();
  chain->session = s;
  chain->info = *info;
  // The copy keeps no pointer into the caller's chain. The one struct of interest there is
  // searched for on the next line, through info.
  chain->info.next = nullptr;
  chain->foveation = FindNext(info->next, XR_TYPE_SWAPCHAIN_CREATE_INFO_FOVEATION_FB) != nullptr;
  chain->textures.resize(kImageCount);
  // More than one layer needs an array texture. The binding saved below has to be the one for this
  // target, as the two kinds of texture are bound separately.
  const GLenum target = info->arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  GLint previous = 0;
  glGetIntegerv(target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_2D_ARRAY,
                &previous);
  glGenTextures(kImageCount, chain->textures.data());
  for (GLuint t : chain->textures) {
    glBindTexture(target, t);
    if (target == GL_TEXTURE_2D)
      glTexStorage2D(target, static_cast<GLsizei>(info->mipCount),
                     static_cast<GLenum>(info->format), static_cast<GLsizei>(info->width),
                     static_cast<GLsizei>(info->height));
    else
      glTexStorage3D(target, static_cast<GLsizei>(info->mipCount),
                     static_cast<GLenum>(info->format), static_cast<GLsizei>(info->width),
                     static_cast<GLsizei>(info->height), static_cast<GLsizei>(info->arraySize));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindTexture(target, static_cast<GLuint>(previous));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(kImageCount, chain->textures.data());
    return XR_ERROR_RUNTIME_FAILURE;
  }
  *swapchain = Register<XrSwapchain>(chain.release());
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroySwapchain(XrSwapchain handle) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  {
    SessionContext context(*c->session);
    if (context.Ok())
      glDeleteTextures(static_cast<GLsizei>(c->textures.size()), c->textures.data());
  }
  Unregister(c);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateSwapchainImages(XrSwapchain handle, uint32_t capacity,
                                                          uint32_t* count,
                                                          XrSwapchainImageBaseHeader* out) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  auto* images = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(out);
  // The application passes the array as base headers. The type of the elements to be filled has to
  // be the OpenGL one, or the cast above would not fit the memory.
  if (capacity > 0 && images)
    for (uint32_t i = 0; i < std::min<uint32_t>(capacity, kImageCount); ++i)
      if (images[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR) return XR_ERROR_VALIDATION_FAILURE;
  return Enumerate(
      capacity, count, images, c->textures.size(),
      [&](XrSwapchainImageOpenGLKHR& img, std::size_t i) { img.image = c->textures[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL xrAcquireSwapchainImage(XrSwapchain handle,
                                                       const XrSwapchainImageAcquireInfo* info,
                                                       uint32_t* index) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  if (!index || (info && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO))
    return XR_ERROR_VALIDATION_FAILURE;
  // The three images may be held at the same time, but a fourth acquire without a release is
  // refused.
  if (c->acquired.size() == c->textures.size()) return XR_ERROR_CALL_ORDER_INVALID;
  *index = c->next;
  c->acquired.push_back(c->next);
  // Round robin: 0, 1, 2, 0. Releases happen in the same order, so the image handed out next is
  // one that is not held.
  c->next = (c->next + 1) % static_cast<uint32_t>(c->textures.size());
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrWaitSwapchainImage(XrSwapchain handle,
                                                    const XrSwapchainImageWaitInfo* info) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // The wait is for the oldest acquired image, and one wait covers one release.
  if (c->acquired.empty() || c->waited) return XR_ERROR_CALL_ORDER_INVALID;
  c->waited = true;  // the image is never held by a compositor here: ready at once
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrReleaseSwapchainImage(XrSwapchain handle,
                                                       const XrSwapchainImageReleaseInfo* info) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  if (info && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  // A release needs its wait, which in turn needs an acquire, so acquired is not empty when its
  // front is taken.
  if (!c->waited) return XR_ERROR_CALL_ORDER_INVALID;
  c->lastReleased = c->acquired.front();
  c->acquired.pop_front();
  c->waited = false;
  return XR_SUCCESS;
}

// --- frames -------------------------------------------------------------------------------------

XrDuration Period(const Session& s) {
  // In nanoseconds, cut to a whole number: 72 Hz gives 13888888.
  return static_cast<XrDuration>(1e9 / static_cast<double>(s.refreshRate));
}

XRAPI_ATTR XrResult XRAPI_CALL xrWaitFrame(XrSession handle, const XrFrameWaitInfo* info,
                                           XrFrameState* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if ((info && info->type != XR_TYPE_FRAME_WAIT_INFO) || !state ||
      state->type != XR_TYPE_FRAME_STATE)
    return XR_ERROR_VALIDATION_FAILURE;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  // Frames are counted here and not in xrEndFrame, so an event for frame 2 happens during the
  // second wait, whether or not the first frame was submitted.
  ++s->frame;
  s->waited = true;
  // Before the state is filled in, so that a change scripted for this frame shows in this frame's
  // shouldRender and in the poses located afterwards.
  ApplyScript(*s);
  state->predictedDisplayPeriod = Period(*s);
  // Reckoned from the start of the session and not from the clock, and the call returns without
  // sleeping. At 72 Hz frame 3 is predicted 41666664 ns after the start.
  state->predictedDisplayTime = s->start + s->frame * Period(*s);
  state->shouldRender = s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED
                            ? XR_TRUE
                            : XR_FALSE;
  // Both are success codes: the application of a lost session still gets a filled state and learns
  // of the loss from the code.
  return s->lost ? XR_SESSION_LOSS_PENDING : XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrBeginFrame(XrSession handle, const XrFrameBeginInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (info && info->type != XR_TYPE_FRAME_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  if (!s->waited) return XR_ERROR_CALL_ORDER_INVALID;
  s->waited = false;
  // Beginning again without an xrEndFrame drops the open frame. begun stays true and now stands
  // for the new one.
  const bool discarded = s->begun;
  s->begun = true;
  if (s->lost) return XR_SESSION_LOSS_PENDING;
  return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrEndFrame(XrSession handle, const XrFrameEndInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  if (!s->begun) return XR_ERROR_CALL_ORDER_INVALID;
  if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
    return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
  if (info->layerCount > XR_MIN_COMPOSITION_LAYERS_SUPPORTED) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
  // Found by the frame number, as ApplyScript does nothing for captures. If several captures name
  // the same frame, the last in the file is used.
  std::string capture;
  for (const Event& e : s->instance->script.events)
    if (e.kind == Event::Capture && e.frame == s->frame) capture = e.name;
  // The layers are checked although nothing is displayed, and the first problem found decides the
  // result.
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info->layers[i];
    if (!layer) return XR_ERROR_LAYER_INVALID;
    if (!Get<Space>(layer->space)) return XR_ERROR_HANDLE_INVALID;
    if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) return XR_ERROR_LAYER_INVALID;
    auto* proj = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
    if (proj->viewCount != 2 || !proj->views) return XR_ERROR_VALIDATION_FAILURE;
    for (uint32_t v = 0; v < 2; ++v) {
      const XrCompositionLayerProjectionView& view = proj->views[v];
      if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW)
        return XR_ERROR_VALIDATION_FAILURE;
      if (!PoseValid(view.pose)) return XR_ERROR_POSE_INVALID;
      Swapchain* c = Get<Swapchain>(view.subImage.swapchain);
      if (!c) return XR_ERROR_HANDLE_INVALID;
      if (c->lastReleased == UINT32_MAX) return XR_ERROR_LAYER_INVALID;  // never released
      const XrRect2Di& r = view.subImage.imageRect;
      // The signs are tested first, so the sums can be compared as unsigned numbers. In a 64 pixel
      // wide swapchain, offset 0 with width 64 fits, while offset 1 with width 64 reaches 65 and
      // is refused.
      if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
          static_cast<uint32_t>(r.offset.x + r.extent.width) > c->info.width ||
          static_cast<uint32_t>(r.offset.y + r.extent.height) > c->info.height ||
          view.subImage.imageArrayIndex >= c->info.arraySize)
        return XR_ERROR_SWAPCHAIN_RECT_INVALID;
      // The files are named prefix-0.ppm for the left view and prefix-1.ppm for the right. What is
      // written is the whole last released image, not just imageRect. Array swapchains are left
      // out, as Capture reads a plain 2D texture.
      if (!capture.empty() && c->info.arraySize == 1) {
        SessionContext context(*s);
        if (context.Ok()) Capture(*c, c->lastReleased, capture + "-" + std::to_string(v) + ".ppm");
      }
    }
  }
  // Reached after the checks have passed: a refused xrEndFrame leaves the frame open, and the
  // application may end it again with corrected input.
  s->begun = false;
  // A frame without layers shows nothing and is not counted.
  if (info->layerCount > 0) ++g_framesSubmitted;
  return s->lost ? XR_SESSION_LOSS_PENDING : XR_SUCCESS;
}

// --- actions ------------------------------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL xrStringToPath(XrInstance handle, const char* string, XrPath* path) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!string || !path) return XR_ERROR_VALIDATION_FAILURE;
  const std::string s = string;
  if (!ValidPath(s)) return XR_ERROR_PATH_FORMAT_INVALID;
  // Equal strings have to give equal XrPath values, so the table is searched before a string is
  // appended.
  auto it = std::find(inst->paths.begin(), inst->paths.end(), s);
  if (it == inst->paths.end()) {
    inst->paths.push_back(s);
    it = inst->paths.end() - 1;
  }
  *path = static_cast<XrPath>(it - inst->paths.begin());
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrPathToString(XrInstance handle, XrPath path, uint32_t capacity,
                                              uint32_t* count, char* buffer) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (path == XR_NULL_PATH || path >= inst->paths.size()) return XR_ERROR_PATH_INVALID;
  return CopyString(inst->paths[path], capacity, count, buffer);
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateActionSet(XrInstance handle,
                                                 const XrActionSetCreateInfo* info,
                                                 XrActionSet* set) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!info || !set || info->type != XR_TYPE_ACTION_SET_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  if (!ValidName(info->actionSetName, XR_MAX_ACTION_SET_NAME_SIZE)) return XR_ERROR_NAME_INVALID;
  if (strnlen(info->localizedActionSetName, XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE) == 0)
    return XR_ERROR_LOCALIZED_NAME_INVALID;
  for (ActionSet* s : inst->sets)
    if (s->name == info->actionSetName) return XR_ERROR_NAME_DUPLICATED;
  auto* s = new ActionSet{inst, info->actionSetName};
  inst->sets.insert(s);
  *set = Register<XrActionSet>(s);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroyActionSet(XrActionSet handle) {
  LOCK();
  ActionSet* s = Get<ActionSet>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  Instance* inst = s->instance;
  // The set's actions go with it. erase returns the next position, so the loop advances by hand in
  // the other branch alone. The synced values are removed before the action's address becomes free
  // for reuse.
  for (auto it = inst->actions.begin(); it != inst->actions.end();) {
    if ((*it)->set == s) {
      Action* a = *it;
      it = inst->actions.erase(it);
      std::erase_if(g_synced, [&](const auto& entry) { return entry.first.first == a; });
      Unregister(a);
    } else {
      ++it;
    }
  }
  inst->sets.erase(s);
  // The session keeps plain pointers to its attached sets, so this one is taken out before it is
  // deleted.
  if (inst->session) std::erase(inst->session->attached, s);
  Unregister(s);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrCreateAction(XrActionSet handle, const XrActionCreateInfo* info,
                                              XrAction* action) {
  LOCK();
  ActionSet* set = Get<ActionSet>(handle);
  if (!set) return XR_ERROR_HANDLE_INVALID;
  if (!info || !action || info->type != XR_TYPE_ACTION_CREATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  if (set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
  if (!ValidName(info->actionName, XR_MAX_ACTION_NAME_SIZE)) return XR_ERROR_NAME_INVALID;
  if (strnlen(info->localizedActionName, XR_MAX_LOCALIZED_ACTION_NAME_SIZE) == 0)
    return XR_ERROR_LOCALIZED_NAME_INVALID;
  Instance* inst = set->instance;
  // Action names are unique within their set, so two sets may each have an action of the same
  // name.
  for (Action* a : inst->actions)
    if (a->set == set && a->name == info->actionName) return XR_ERROR_NAME_DUPLICATED;
  auto* a = new Action{set, info->actionName, info->actionType, {}};
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    // The action is not registered yet, so a refusal in this loop has to delete it.
    const XrPath p = info->subactionPaths[i];
    if (p == XR_NULL_PATH || p >= inst->paths.size()) {
      delete a;
      return XR_ERROR_PATH_INVALID;
    }
    const std::string& name = inst->paths[p];
    if (name != "/user/hand/left" && name != "/user/hand/right" && name != "/user/head" &&
        name != "/user/gamepad") {
      delete a;
      return XR_ERROR_PATH_UNSUPPORTED;
    }
    a->subactions.push_back(p);
  }
  inst->actions.insert(a);
  *action = Register<XrAction>(a);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroyAction(XrAction handle) {
  LOCK();
  Action* a = Get<Action>(handle);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  a->set->instance->actions.erase(a);
  std::erase_if(g_synced, [&](const auto& entry) { return entry.first.first == a; });
  Unregister(a);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrSuggestInteractionProfileBindings(
    XrInstance handle, const XrInteractionProfileSuggestedBinding* info) {
  LOCK();
  Instance* inst = Get<Instance>(handle);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING ||
      info->countSuggestedBindings == 0 || !info->suggestedBindings)
    return XR_ERROR_VALIDATION_FAILURE;
  if (info->interactionProfile == XR_NULL_PATH || info->interactionProfile >= inst->paths.size())
    return XR_ERROR_PATH_INVALID;
  // rfind with position 0 looks at the beginning alone, which makes this a starts-with test.
  if (inst->paths[info->interactionProfile].rfind("/interaction_profiles/", 0) != 0)
    return XR_ERROR_PATH_UNSUPPORTED;
  // Built in a local list, so a refused call leaves the profile's earlier suggestion in force. An
  // accepted one replaces it as a whole.
  std::vector<XrActionSuggestedBinding> bindings;
  for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
    const XrActionSuggestedBinding& b = info->suggestedBindings[i];
    Action* a = Get<Action>(b.action);
    if (!a || !inst->actions.count(a)) return XR_ERROR_HANDLE_INVALID;
    if (a->set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    if (b.binding == XR_NULL_PATH || b.binding >= inst->paths.size()) return XR_ERROR_PATH_INVALID;
    if (inst->paths[b.binding].rfind("/user/", 0) != 0) return XR_ERROR_PATH_UNSUPPORTED;
    bindings.push_back(b);
  }
  inst->suggested[info->interactionProfile] = std::move(bindings);
  return XR_SUCCESS;
}

// Unlike xrStringToPath this does not add the string: a path the application has not named cannot
// have suggested bindings.
XrPath FindPath(const Instance& inst, const std::string& s) {
  auto it = std::find(inst.paths.begin(), inst.paths.end(), s);
  return it == inst.paths.end() ? XR_NULL_PATH : static_cast<XrPath>(it - inst.paths.begin());
}

XRAPI_ATTR XrResult XRAPI_CALL
xrAttachSessionActionSets(XrSession handle, const XrSessionActionSetsAttachInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO || info->countActionSets == 0)
    return XR_ERROR_VALIDATION_FAILURE;
  if (!s->attached.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
  for (uint32_t i = 0; i < info->countActionSets; ++i) {
    ActionSet* set = Get<ActionSet>(info->actionSets[i]);
    if (!set) return XR_ERROR_HANDLE_INVALID;
    s->attached.push_back(set);
  }
  for (ActionSet* set : s->attached) set->attached = true;
  // The controllers are Touch-style; the simple controller when only that was suggested.
  // XR_TEST_RUNTIME_CONTROLLERS plays other hardware: "simple" (controllers that answer to the
  // simple controller only) or "go" (one Go controller, in the right hand); "+gamepad" adds an
  // Xbox-style gamepad.
  const char* which = std::getenv("XR_TEST_RUNTIME_CONTROLLERS");
  // The value has two parts: what stands before +gamepad selects the hand controllers, and the
  // suffix adds the pad. From go+gamepad the erase leaves go. An unset variable, or a word other
  // than simple and go, plays the touch controllers.
  std::string controllers = which ? which : "touch";
  if (const auto plus = controllers.find("+gamepad"); plus != std::string::npos) {
    controllers.erase(plus);
    const XrPath pad = FindPath(*s->instance, "/interaction_profiles/microsoft/xbox_controller");
    // The gamepad counts as present if the application suggested bindings for it. Otherwise
    // padProfile stays null and SourceValue ignores its components.
    if (pad != XR_NULL_PATH && s->instance->suggested.count(pad)) s->padProfile = pad;
  }
  // In order of preference: the first profile that has suggested bindings is used, so an
  // application that offers both gets the touch controller.
  std::vector<const char*> profiles{"/interaction_profiles/oculus/touch_controller",
                                    "/interaction_profiles/khr/simple_controller"};
  if (controllers == "simple") profiles = {"/interaction_profiles/khr/simple_controller"};
  if (controllers == "go") profiles = {"/interaction_profiles/oculus/go_controller"};
  s->leftHeld = controllers != "go";
  for (const char* profile : profiles) {
    const XrPath p = FindPath(*s->instance, profile);
    if (p != XR_NULL_PATH && s->instance->suggested.count(p)) {
      s->profile = p;
      break;
    }
  }
  // Announced when a profile was found. Without one the session keeps a null profile and the
  // hands' actions stay inactive.
  if (s->profile != XR_NULL_PATH) {
    XrEventDataInteractionProfileChanged e{};
    e.type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
    e.session = handle;
    Push(*s->instance, e);
    Record("profile " + s->instance->paths[s->profile]);
  }
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetCurrentInteractionProfile(XrSession handle,
                                                              XrPath topLevelUserPath,
                                                              XrInteractionProfileState* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!state || state->type != XR_TYPE_INTERACTION_PROFILE_STATE)
    return XR_ERROR_VALIDATION_FAILURE;
  if (s->attached.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  if (topLevelUserPath == XR_NULL_PATH || topLevelUserPath >= s->instance->paths.size())
    return XR_ERROR_PATH_INVALID;
  const std::string& user = s->instance->paths[topLevelUserPath];
  const bool hand = user == "/user/hand/left" || user == "/user/hand/right";
  if (!hand && user != "/user/head" && user != "/user/gamepad") return XR_ERROR_PATH_UNSUPPORTED;
  // The gamepad has its own profile, a hand has the session's if it holds a controller, and the
  // head has none.
  state->interactionProfile = user == "/user/gamepad"                              ? s->padProfile
                              : hand && (s->leftHeld || user != "/user/hand/left") ? s->profile
                                                                                   : XR_NULL_PATH;
  return XR_SUCCESS;
}

// The checks that the state getters share. On success a is set for the caller. A null session is
// allowed in, so a getter can pass on the result of Get unchecked, and the getter already holds
// the lock.
XrResult CheckActionGet(Session* s, const XrActionStateGetInfo* info, Action*& a,
                        XrActionType type) {
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTION_STATE_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  a = Get<Action>(info->action);
  if (!a || !s->instance->actions.count(a)) return XR_ERROR_HANDLE_INVALID;
  if (std::find(s->attached.begin(), s->attached.end(), a->set) == s->attached.end())
    return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  if (a->type != type) return XR_ERROR_ACTION_TYPE_MISMATCH;
  if (info->subactionPath != XR_NULL_PATH && std::find(a->subactions.begin(), a->subactions.end(),
                                                       info->subactionPath) == a->subactions.end())
    return XR_ERROR_PATH_UNSUPPORTED;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrSyncActions(XrSession handle, const XrActionsSyncInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
  for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
    ActionSet* set = Get<ActionSet>(info->activeActionSets[i].actionSet);
    if (!set) return XR_ERROR_HANDLE_INVALID;
    if (std::find(s->attached.begin(), s->attached.end(), set) == s->attached.end())
      return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  }
  // The same formula as the predicted display time, so changes are stamped with the time of the
  // current frame.
  const XrTime now = s->start + s->frame * Period(*s);
  const std::vector<ResolvedBinding> bindings = ProfileBindings(*s);
  for (Action* a : s->instance->actions) {
    // An action is kept once per declared subaction path and once for the null path, which takes
    // its bindings together. A trigger bound on the right hand and pulled to 0.8 then reads 0.8
    // for the right, inactive for the left and 0.8 for null.
    std::vector<XrPath> subs = a->subactions;
    subs.push_back(XR_NULL_PATH);
    for (XrPath sub : subs) {
      Synced& sy = SyncedOf(a, sub);
      // The previous value is moved aside before the new one is read. The changed flags of the
      // getters compare the two and so describe exactly one sync.
      sy.before = sy.now;
      sy.now = ReadAction(*s, *a, sub, bindings);
      if (sy.now.x != sy.before.x || sy.now.y != sy.before.y) sy.changed = now;
    }
  }
  // A tap was down for this sync only.
  for (int h = 0; h < 3; ++h) {
    // After the loop above has read them, so this sync sees 1 and the next one 0.
    for (const std::string& comp : s->tapped[h]) s->hands[h].values[comp] = 0.0f;
    s->tapped[h].clear();
  }
  // Without focus the sync still took place and turned the values to inactive zeros. The code
  // tells the application so and is not an error.
  return s->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetActionStateBoolean(XrSession handle,
                                                       const XrActionStateGetInfo* info,
                                                       XrActionStateBoolean* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  Action* a = nullptr;
  if (XrResult r = CheckActionGet(s, info, a, XR_ACTION_TYPE_BOOLEAN_INPUT); r != XR_SUCCESS)
    return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_BOOLEAN) return XR_ERROR_VALIDATION_FAILURE;
  const Synced& sy = SyncedOf(a, info->subactionPath);
  state->isActive = sy.now.active;
  // Sources are floats, so a boolean action bound to a trigger is down above one half: 0.8 is
  // true, 0.5 is not.
  state->currentState = sy.now.x > 0.5f;
  // Compares the two readings after the threshold: a move from 0.6 to 0.9 is no change for a
  // boolean.
  state->changedSinceLastSync = (sy.now.x > 0.5f) != (sy.before.x > 0.5f);
  state->lastChangeTime = sy.changed;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetActionStateFloat(XrSession handle,
                                                     const XrActionStateGetInfo* info,
                                                     XrActionStateFloat* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  Action* a = nullptr;
  if (XrResult r = CheckActionGet(s, info, a, XR_ACTION_TYPE_FLOAT_INPUT); r != XR_SUCCESS)
    return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_FLOAT) return XR_ERROR_VALIDATION_FAILURE;
  const Synced& sy = SyncedOf(a, info->subactionPath);
  state->isActive = sy.now.active;
  state->currentState = sy.now.x;
  state->changedSinceLastSync = sy.now.x != sy.before.x;
  state->lastChangeTime = sy.changed;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetActionStateVector2f(XrSession handle,
                                                        const XrActionStateGetInfo* info,
                                                        XrActionStateVector2f* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  Action* a = nullptr;
  if (XrResult r = CheckActionGet(s, info, a, XR_ACTION_TYPE_VECTOR2F_INPUT); r != XR_SUCCESS)
    return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_VECTOR2F) return XR_ERROR_VALIDATION_FAILURE;
  const Synced& sy = SyncedOf(a, info->subactionPath);
  state->isActive = sy.now.active;
  state->currentState = {sy.now.x, sy.now.y};
  state->changedSinceLastSync = sy.now.x != sy.before.x || sy.now.y != sy.before.y;
  state->lastChangeTime = sy.changed;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetActionStatePose(XrSession handle,
                                                    const XrActionStateGetInfo* info,
                                                    XrActionStatePose* state) {
  LOCK();
  Session* s = Get<Session>(handle);
  Action* a = nullptr;
  if (XrResult r = CheckActionGet(s, info, a, XR_ACTION_TYPE_POSE_INPUT); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_POSE) return XR_ERROR_VALIDATION_FAILURE;
  // Tells whether the pose is bound and in focus. Its position is asked for through xrLocateSpace.
  state->isActive = SyncedOf(a, info->subactionPath).now.active;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL
xrEnumerateBoundSourcesForAction(XrSession handle, const XrBoundSourcesForActionEnumerateInfo* info,
                                 uint32_t capacity, uint32_t* count, XrPath* out) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  Action* a = Get<Action>(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  if (std::find(s->attached.begin(), s->attached.end(), a->set) == s->attached.end())
    return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  std::vector<XrPath> sources;
  auto it = s->instance->suggested.find(s->profile);
  if (it != s->instance->suggested.end())
    for (const auto& b : it->second)
      if (Get<Action>(b.action) == a) sources.push_back(b.binding);
  return Enumerate(capacity, count, out, sources.size(),
                   [&](XrPath& p, std::size_t i) { p = sources[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL
xrGetInputSourceLocalizedName(XrSession handle, const XrInputSourceLocalizedNameGetInfo* info,
                              uint32_t capacity, uint32_t* count, char* buffer) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO ||
      info->whichComponents == 0)
    return XR_ERROR_VALIDATION_FAILURE;
  if (s->attached.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
  if (info->sourcePath == XR_NULL_PATH || info->sourcePath >= s->instance->paths.size())
    return XR_ERROR_PATH_INVALID;
  const std::string& path = s->instance->paths[info->sourcePath];
  std::string name;
  // The parts come out in a fixed order, hand, controller, component, with single spaces between
  // them: the right trigger with the three bits set gives "Right Hand Touch Controller
  // trigger/value".
  auto add = [&](const std::string& part) { name += (name.empty() ? "" : " ") + part; };
  if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT)
    add(path.rfind("/user/hand/left", 0) == 0 ? "Left Hand" : "Right Hand");
  if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT)
    add(s->profile == XR_NULL_PATH                                     ? "Simple Controller"
        : s->instance->paths[s->profile].ends_with("touch_controller") ? "Touch Controller"
        : s->instance->paths[s->profile].ends_with("go_controller")    ? "Go Controller"
                                                                       : "Simple Controller");
  if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) {
    // "/user/hand/left/input/squeeze/value" names "squeeze/value", ".../output/haptic" "haptic".
    std::string component = path;
    for (const char* kind : {"/input/", "/output/"})
      if (const auto at = path.find(kind); at != std::string::npos)
        component = path.substr(at + std::strlen(kind));
    add(component);
  }
  return CopyString(name, capacity, count, buffer);
}

XRAPI_ATTR XrResult XRAPI_CALL xrApplyHapticFeedback(XrSession handle,
                                                     const XrHapticActionInfo* info,
                                                     const XrHapticBaseHeader* haptic) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !haptic || info->type != XR_TYPE_HAPTIC_ACTION_INFO)
    return XR_ERROR_VALIDATION_FAILURE;
  Action* a = Get<Action>(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  // No vibration is played: the call is checked, recorded by its name and answered according to
  // the focus.
  if (a->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  return s->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

XRAPI_ATTR XrResult XRAPI_CALL xrStopHapticFeedback(XrSession handle,
                                                    const XrHapticActionInfo* info) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
  Action* a = Get<Action>(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  if (a->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
  return s->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

// --- XR_FB_display_refresh_rate -----------------------------------------------------------------

XRAPI_ATTR XrResult XRAPI_CALL xrEnumerateDisplayRefreshRatesFB(XrSession handle, uint32_t capacity,
                                                                uint32_t* count, float* out) {
  LOCK();
  if (!Get<Session>(handle)) return XR_ERROR_HANDLE_INVALID;
  return Enumerate(capacity, count, out, kRefreshRates.size(),
                   [](float& f, std::size_t i) { f = kRefreshRates[i]; });
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetDisplayRefreshRateFB(XrSession handle, float* rate) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!rate) return XR_ERROR_VALIDATION_FAILURE;
  *rate = s->refreshRate;
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrRequestDisplayRefreshRateFB(XrSession handle, float rate) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (rate == 0.0f) rate = kDefaultRefreshRate;  // 0: the runtime's own choice
  if (std::find(kRefreshRates.begin(), kRefreshRates.end(), rate) == kRefreshRates.end())
    return XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB;
  // A request for the rate in use succeeds without an event. Otherwise the event is filled before
  // refreshRate changes, as it reports the old rate too, and later calls to Period use the new
  // one.
  if (rate != s->refreshRate) {
    XrEventDataDisplayRefreshRateChangedFB e{};
    e.type = XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB;
    e.fromDisplayRefreshRate = s->refreshRate;
    e.toDisplayRefreshRate = rate;
    s->refreshRate = rate;
    Push(*s->instance, e);
    Record("refresh rate " + std::to_string(static_cast<int>(rate)));
  }
  return XR_SUCCESS;
}

// --- XR_FB_foveation, XR_FB_foveation_configuration, XR_FB_swapchain_update_state ---------------

XRAPI_ATTR XrResult XRAPI_CALL xrCreateFoveationProfileFB(
    XrSession handle, const XrFoveationProfileCreateInfoFB* info, XrFoveationProfileFB* profile) {
  LOCK();
  Session* s = Get<Session>(handle);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !profile || info->type != XR_TYPE_FOVEATION_PROFILE_CREATE_INFO_FB)
    return XR_ERROR_VALIDATION_FAILURE;
  auto* p = new FoveationProfile{s};
  // Without a level struct in the chain the profile stands for no foveation.
  if (auto* level = static_cast<const XrFoveationLevelProfileCreateInfoFB*>(
          FindNext(info->next, XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB)))
    p->level = level->level;
  *profile = Register<XrFoveationProfileFB>(p);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrDestroyFoveationProfileFB(XrFoveationProfileFB handle) {
  LOCK();
  FoveationProfile* p = Get<FoveationProfile>(handle);
  if (!p) return XR_ERROR_HANDLE_INVALID;
  Unregister(p);
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrUpdateSwapchainFB(XrSwapchain handle,
                                                   const XrSwapchainStateBaseHeaderFB* state) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  if (!state) return XR_ERROR_VALIDATION_FAILURE;
  // The one kind of state understood here. The type has to be checked before the cast below.
  if (state->type != XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB) return XR_ERROR_VALIDATION_FAILURE;
  auto* fov = reinterpret_cast<const XrSwapchainStateFoveationFB*>(state);
  FoveationProfile* p = Get<FoveationProfile>(fov->profile);
  if (!p) return XR_ERROR_HANDLE_INVALID;
  if (!c->foveation) return XR_ERROR_VALIDATION_FAILURE;  // not created for foveation
  // The level is copied, so the profile may be destroyed after the update.
  c->level = p->level;
  Record("foveation level " + std::to_string(static_cast<int>(c->level)));
  return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL xrGetSwapchainStateFB(XrSwapchain handle,
                                                     XrSwapchainStateBaseHeaderFB* state) {
  LOCK();
  Swapchain* c = Get<Swapchain>(handle);
  if (!c) return XR_ERROR_HANDLE_INVALID;
  if (!state || state->type != XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB)
    return XR_ERROR_VALIDATION_FAILURE;
  auto* fov = reinterpret_cast<XrSwapchainStateFoveationFB*>(state);
  fov->flags = 0;
  fov->profile = XR_NULL_HANDLE;  // profiles are not kept past the update
  return XR_SUCCESS;
}

// --- dispatch -----------------------------------------------------------------------------------

struct Entry {
  // The extension of a row decides who may look the function up: xrGetInstanceProcAddr refuses it
  // unless the instance enabled that extension.
  const char* name;
  PFN_xrVoidFunction function;
  const char* extension;  // nullptr for core functions
};

#define EVA_CORE(fn) \
  { #fn, reinterpret_cast < PFN_xrVoidFunction>(fn), nullptr }
#define EVA_EXT(fn, ext) \
  { #fn, reinterpret_cast < PFN_xrVoidFunction>(fn), ext }

// The table is the way out for the functions above, since they have internal linkage. A new entry
// point without a row here is answered with XR_ERROR_FUNCTION_UNSUPPORTED.
const Entry kEntries[] = {
    EVA_CORE(xrGetInstanceProcAddr),
    EVA_CORE(xrEnumerateApiLayerProperties),
    EVA_CORE(xrEnumerateInstanceExtensionProperties),
    EVA_CORE(xrCreateInstance),
    EVA_CORE(xrDestroyInstance),
    EVA_CORE(xrGetInstanceProperties),
    EVA_CORE(xrPollEvent),
    EVA_CORE(xrResultToString),
    EVA_CORE(xrStructureTypeToString),
    EVA_CORE(xrGetSystem),
    EVA_CORE(xrGetSystemProperties),
    EVA_CORE(xrEnumerateEnvironmentBlendModes),
    EVA_CORE(xrCreateSession),
    EVA_CORE(xrDestroySession),
    EVA_CORE(xrEnumerateReferenceSpaces),
    EVA_CORE(xrCreateReferenceSpace),
    EVA_CORE(xrGetReferenceSpaceBoundsRect),
    EVA_CORE(xrCreateActionSpace),
    EVA_CORE(xrLocateSpace),
    EVA_CORE(xrDestroySpace),
    EVA_CORE(xrEnumerateViewConfigurations),
    EVA_CORE(xrGetViewConfigurationProperties),
    EVA_CORE(xrEnumerateViewConfigurationViews),
    EVA_CORE(xrEnumerateSwapchainFormats),
    EVA_CORE(xrCreateSwapchain),
    EVA_CORE(xrDestroySwapchain),
    EVA_CORE(xrEnumerateSwapchainImages),
    EVA_CORE(xrAcquireSwapchainImage),
    EVA_CORE(xrWaitSwapchainImage),
    EVA_CORE(xrReleaseSwapchainImage),
    EVA_CORE(xrBeginSession),
    EVA_CORE(xrEndSession),
    EVA_CORE(xrRequestExitSession),
    EVA_CORE(xrWaitFrame),
    EVA_CORE(xrBeginFrame),
    EVA_CORE(xrEndFrame),
    EVA_CORE(xrLocateViews),
    EVA_CORE(xrStringToPath),
    EVA_CORE(xrPathToString),
    EVA_CORE(xrCreateActionSet),
    EVA_CORE(xrDestroyActionSet),
    EVA_CORE(xrCreateAction),
    EVA_CORE(xrDestroyAction),
    EVA_CORE(xrSuggestInteractionProfileBindings),
    EVA_CORE(xrAttachSessionActionSets),
    EVA_CORE(xrGetCurrentInteractionProfile),
    EVA_CORE(xrGetActionStateBoolean),
    EVA_CORE(xrGetActionStateFloat),
    EVA_CORE(xrGetActionStateVector2f),
    EVA_CORE(xrGetActionStatePose),
    EVA_CORE(xrSyncActions),
    EVA_CORE(xrEnumerateBoundSourcesForAction),
    EVA_CORE(xrGetInputSourceLocalizedName),
    EVA_CORE(xrApplyHapticFeedback),
    EVA_CORE(xrStopHapticFeedback),
    EVA_EXT(xrGetOpenGLGraphicsRequirementsKHR, XR_KHR_OPENGL_ENABLE_EXTENSION_NAME),
    EVA_EXT(xrEnumerateDisplayRefreshRatesFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    EVA_EXT(xrGetDisplayRefreshRateFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    EVA_EXT(xrRequestDisplayRefreshRateFB, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME),
    EVA_EXT(xrCreateFoveationProfileFB, XR_FB_FOVEATION_EXTENSION_NAME),
    EVA_EXT(xrDestroyFoveationProfileFB, XR_FB_FOVEATION_EXTENSION_NAME),
    EVA_EXT(xrUpdateSwapchainFB, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME),
    EVA_EXT(xrGetSwapchainStateFB, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME),
};

// Does not use LOCK, so lookups are neither recorded nor timed. The result is nulled right after
// the argument check, and the refusals that follow leave it null.
XRAPI_ATTR XrResult XRAPI_CALL xrGetInstanceProcAddr(XrInstance instance, const char* name,
                                                     PFN_xrVoidFunction* function) {
  if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  if (instance == XR_NULL_HANDLE) {
    // Without an instance, only what creates one.
    for (const char* global : {"xrEnumerateInstanceExtensionProperties",
                               "xrEnumerateApiLayerProperties", "xrCreateInstance"}) {
      if (std::strcmp(name, global) != 0) continue;
      for (const Entry& e : kEntries)
        if (std::strcmp(e.name, name) == 0) *function = e.function;
      return XR_SUCCESS;
    }
    return XR_ERROR_HANDLE_INVALID;
  }
  // Taken from here on, because the handle table and the instance are read. The branch above uses
  // the constant table alone.
  std::lock_guard<std::mutex> lock(g_mutex);
  Instance* inst = Get<Instance>(instance);
  if (!inst) return XR_ERROR_HANDLE_INVALID;
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) != 0) continue;
    if (e.extension && !inst->extensions.count(e.extension)) return XR_ERROR_FUNCTION_UNSUPPORTED;
    *function = e.function;
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

// The symbol the loader looks up in the runtime's library, hence the C linkage and the default
// visibility. It checks that both sides mean the same structs, by type, version and size, that
// interface version 1 lies in the loader's range, and that the loader's API range overlaps 1.0.x.
// On a mismatch nothing is written to the request.
extern "C" __attribute__((visibility("default"))) XrResult XRAPI_CALL
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                  XrNegotiateRuntimeRequest* runtimeRequest) {
  if (!loaderInfo || !runtimeRequest ||
      loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      loaderInfo->structVersion != kLoaderInfoStructVersion ||
      loaderInfo->structSize != sizeof(XrNegotiateLoaderInfo) ||
      runtimeRequest->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
      runtimeRequest->structVersion != kRuntimeInfoStructVersion ||
      runtimeRequest->structSize != sizeof(XrNegotiateRuntimeRequest) ||
      loaderInfo->minInterfaceVersion > kLoaderRuntimeVersion ||
      loaderInfo->maxInterfaceVersion < kLoaderRuntimeVersion ||
      loaderInfo->maxApiVersion < XR_MAKE_VERSION(1, 0, 0) ||
      loaderInfo->minApiVersion >= XR_MAKE_VERSION(1, 1, 0))
    return XR_ERROR_INITIALIZATION_FAILED;
  runtimeRequest->runtimeInterfaceVersion = kLoaderRuntimeVersion;
  runtimeRequest->runtimeApiVersion = XR_CURRENT_API_VERSION;
  runtimeRequest->getInstanceProcAddr = xrGetInstanceProcAddr;
  Record("negotiated");
  return XR_SUCCESS;
}

// Counts the frames that were ended with at least one layer, since the process started and across
// sessions.
extern "C" std::uint64_t evaTestRuntimeFramesSubmitted() {
  return g_framesSubmitted.load();
}

// The sum of what the CallTimers measured, including time spent waiting for the lock. It grows for
// the life of the process, so a caller interested in one stretch has to take the difference of two
// readings.
extern "C" std::uint64_t evaTestRuntimeNanoseconds() {
  return g_nanosecondsInside.load();
}
