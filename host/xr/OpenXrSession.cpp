/*
 * Starts an OpenXR runtime for a head-mounted display and keeps one session on it alive through
 * the runtime's state events. Create() makes the instance and finds the system, Start() stores the
 * graphics binding and opens the session, and Poll() then feeds state changes to OnState(), which
 * begins, ends or destroys the session. m_lost and m_quit carry the outcome between frames: the
 * first makes Poll() try a new session on the stored binding, the second stops such tries.
 * Teardown goes through DestroySession(), so the owner's callback runs while the handle is still
 * valid.
 */
#include "host/xr/OpenXrSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <fmt/core.h>
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include "host/core/Log.h"
#include "host/xr/OpenXrInfo.h"

namespace eva {

namespace {

// Handles are kept as 64-bit integers so that the class's header needs no OpenXR include; they are
// cast back just before each call.
XrInstance AsInstance(std::uint64_t h) {
  return reinterpret_cast<XrInstance>(h);
}
XrSession AsSession(std::uint64_t h) {
  return reinterpret_cast<XrSession>(h);
}

const char* SessionStateName(int state) {
  switch (state) {
#define EVA_XR_STATE(name, value) \
  case value:                     \
    return #name;
    // The reflection header's list macro expands to one case per enumerator, so the names follow
    // the OpenXR headers in use.
    XR_LIST_ENUM_XrSessionState(EVA_XR_STATE)
#undef EVA_XR_STATE
        default : return "none";
  }
}

// "XR_SESSION_STATE_LOSS_PENDING" -> "loss pending".
std::string ShortName(int state) {
  std::string s = SessionStateName(state);
  const std::string prefix = "XR_SESSION_STATE_";
  // rfind with position 0 matches at the start only, so "none" passes through unchanged.
  if (s.rfind(prefix, 0) == 0) s = s.substr(prefix.size());
  for (char& c : s)
    c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::unique_ptr<OpenXrSession> OpenXrSession::Create(EngineLog& log, std::string& problem,
                                                     const std::vector<std::string>& wanted) {
  std::vector<std::string> offered;
  int result = 0;
  if (!OfferedOpenXrExtensions(offered, result)) {
    problem = NoRuntimeProblem(result);
    return nullptr;
  }
  XrResult r = XR_SUCCESS;
  std::unique_ptr<OpenXrSession> self(new OpenXrSession(log));
  std::vector<std::string> asked = wanted;
  // Asked for first, so that it also comes first in m_extensions when offered; the front() check
  // below relies on that order. The std::find in the loop drops a second mention in `wanted`.
  asked.insert(asked.begin(), "XR_KHR_opengl_enable");
  for (const auto& name : asked)
    for (const auto& p : offered)
      if (name == p && std::find(self->m_extensions.begin(), self->m_extensions.end(), name) ==
                           self->m_extensions.end())
        self->m_extensions.push_back(name);
  if (self->m_extensions.empty() || self->m_extensions.front() != "XR_KHR_opengl_enable") {
    problem = "the OpenXR runtime offers no OpenGL rendering (XR_KHR_opengl_enable)";
    return nullptr;
  }
  std::vector<const char*> names;
  // These pointers refer to the strings inside m_extensions, which must not change until
  // xrCreateInstance has returned.
  for (const auto& e : self->m_extensions) names.push_back(e.c_str());
  XrInstanceCreateInfo create{};
  create.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::snprintf(create.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "eva");
  std::snprintf(create.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "eva");
  create.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  create.enabledExtensionCount = static_cast<uint32_t>(names.size());
  create.enabledExtensionNames = names.data();
  XrInstance instance = XR_NULL_HANDLE;
  if (XR_FAILED(r = xrCreateInstance(&create, &instance))) {
    problem = fmt::format("the OpenXR runtime did not start (XrResult {})", static_cast<int>(r));
    return nullptr;
  }
  // Stored before the system is looked up: if that fails, dropping `self` runs the destructor,
  // which destroys the instance.
  self->m_instance = reinterpret_cast<std::uint64_t>(instance);
  XrSystemGetInfo get{};
  get.type = XR_TYPE_SYSTEM_GET_INFO;
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  if (XR_FAILED(r = xrGetSystem(instance, &get, &system))) {
    problem = "the OpenXR runtime has no head-mounted display";
    return nullptr;
  }
  self->m_system = system;
  return self;
}

OpenXrSession::~OpenXrSession() {
  DestroySession();
  if (m_instance) xrDestroyInstance(AsInstance(m_instance));
}

// The binding is kept by pointer and used again after a session loss, so the caller must keep the
// structure alive as long as Poll() may run. A refusal here is not retried by Poll(), since m_lost
// is still false.
bool OpenXrSession::Start(const void* graphicsBinding) {
  m_binding = graphicsBinding;
  return CreateSession();
}

bool OpenXrSession::CreateSession() {
  XrInstance instance = AsInstance(m_instance);
  // The runtime must hear the graphics requirements asked before a session.
  PFN_xrVoidFunction f = nullptr;
  // An extension's function is fetched through the instance rather than linked directly.
  if (XR_SUCCEEDED(xrGetInstanceProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR", &f)) &&
      f) {
    XrGraphicsRequirementsOpenGLKHR req{};
    req.type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR;
    reinterpret_cast<PFN_xrGetOpenGLGraphicsRequirementsKHR>(f)(instance, m_system, &req);
  }
  XrSessionCreateInfo info{};
  info.type = XR_TYPE_SESSION_CREATE_INFO;
  info.next = m_binding;
  info.systemId = m_system;
  XrSession session = XR_NULL_HANDLE;
  const XrResult r = xrCreateSession(instance, &info, &session);
  if (XR_FAILED(r)) {
    m_log.Error("openxr: the runtime refused the session (XrResult {})", static_cast<int>(r));
    return false;
  }
  m_session = reinterpret_cast<std::uint64_t>(session);
  m_lost = false;
  return true;
}

// Does nothing without a session, so the callback runs once per session even when a loss or exit
// is followed by the destructor. The state returns to 0, which also makes Focused() false.
void OpenXrSession::DestroySession() {
  if (!m_session) return;
  if (beforeSessionDestroyed) beforeSessionDestroyed();
  xrDestroySession(AsSession(m_session));
  m_session = 0;
  m_running = false;
  m_state = 0;
}

bool OpenXrSession::Focused() const {
  return m_state == XR_SESSION_STATE_FOCUSED;
}

std::string OpenXrSession::StateName() const {
  return ShortName(m_state);
}

// For a loss or an exit, DestroySession() resets m_state to 0 again, so the log line keeps the
// state's name while State() reads 0 afterwards.
void OpenXrSession::OnState(int state) {
  m_state = state;
  m_log.Info("openxr: session {}", ShortName(state));
  XrSession session = AsSession(m_session);
  switch (state) {
    case XR_SESSION_STATE_READY: {
      XrSessionBeginInfo begin{};
      begin.type = XR_TYPE_SESSION_BEGIN_INFO;
      begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
      const XrResult r = xrBeginSession(session, &begin);
      if (XR_FAILED(r))
        m_log.Error("openxr: the session did not begin (XrResult {})", static_cast<int>(r));
      else
        m_running = true;
      break;
    }
    // The session is ended but not destroyed; a later READY begins the same one again.
    case XR_SESSION_STATE_STOPPING:
      xrEndSession(session);
      m_running = false;
      break;
    case XR_SESSION_STATE_LOSS_PENDING:
      DestroySession();
      m_lost = true;
      break;
    case XR_SESSION_STATE_EXITING:
      DestroySession();
      m_quit = true;
      break;
    default:
      break;
  }
}

void OpenXrSession::Poll() {
  XrInstance instance = AsInstance(m_instance);
  // Runs before the events are read, so those of a new session can be handled in this same call.
  // If creation fails, m_lost stays true and the next Poll() tries again.
  if (m_lost && m_binding && !m_quit) {
    // Try again: the runtime answers for its system once the device is back.
    XrSystemGetInfo get{};
    get.type = XR_TYPE_SYSTEM_GET_INFO;
    get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    if (XR_SUCCEEDED(xrGetSystem(instance, &get, &system))) {
      // The system id may differ after the loss, and CreateSession() reads it from m_system.
      m_system = system;
      if (CreateSession()) m_log.Info("openxr: session created again after the loss");
    }
  }
  for (;;) {
    XrEventDataBuffer event{};
    event.type = XR_TYPE_EVENT_DATA_BUFFER;
    // An empty queue gives XR_EVENT_UNAVAILABLE, which is a success code too; testing with
    // XR_SUCCEEDED would never leave the loop.
    if (xrPollEvent(instance, &event) != XR_SUCCESS) return;
    switch (event.type) {
      case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
        const auto& changed = reinterpret_cast<const XrEventDataSessionStateChanged&>(event);
        // Events still queued for a session already destroyed are skipped, as m_session is then 0
        // or a newer handle.
        if (reinterpret_cast<std::uint64_t>(changed.session) == m_session) OnState(changed.state);
        break;
      }
      case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        m_log.Warning("openxr: the runtime is going away; the game quits");
        DestroySession();
        m_quit = true;
        return;
      default:
        break;
    }
  }
}

}  // namespace eva
