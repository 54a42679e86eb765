#pragma once
// The OpenXR session's life, the start of the OpenXR headset backend: the instance (with the
// extensions eva uses that the runtime has), the head-mounted system and one session over the
// application's GL context, with the session's state machine handled whole:
//   IDLE -> READY: the session is begun (primary stereo)      SYNCHRONIZED, VISIBLE: running
//   FOCUSED: input is the game's                              STOPPING: the session is ended
//   LOSS_PENDING: the session is destroyed; Poll() creates a new one on the same binding, once
//                 the runtime's system answers again (a new instance when the instance is lost)
//   EXITING: QuitRequested() turns true (the game quits through its level flow)
// The graphics binding is the XrGraphicsBinding...* structure the window code builds for its
// context (Xlib or EGL); this file needs no platform header. Each state change is an info line
// "openxr: session <state>" of the engine log.
//
//   [x] instance, system, session, every state, loss and recovery, exit
// The frame loop, swapchains, views and display settings are the backend's (OpenXrHeadset.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eva {

class EngineLog;

class OpenXrSession {
 public:
  ~OpenXrSession();
  OpenXrSession(const OpenXrSession&) = delete;
  OpenXrSession& operator=(const OpenXrSession&) = delete;

  // The instance and its system; nullptr with `problem` set when there is no runtime, it does
  // not start or has no head-mounted display. `wanted` are the extensions to enable when present
  // (XR_KHR_opengl_enable is always asked for).
  static std::unique_ptr<OpenXrSession> Create(EngineLog& log, std::string& problem,
                                               const std::vector<std::string>& wanted = {});

  // Creates the session over `graphicsBinding` (the chain of XrSessionCreateInfo::next); false,
  // with a log line, when the runtime refuses it.
  bool Start(const void* graphicsBinding);
  // Handles the runtime's events (call once per frame, before the frame loop).
  void Poll();

  // The session's state, as the XrSessionState number (0: no session).
  int State() const { return m_state; }
  std::string StateName() const;
  bool Running() const { return m_running; }
  bool Focused() const;
  bool QuitRequested() const { return m_quit; }
  const std::vector<std::string>& Extensions() const { return m_extensions; }
  std::uint64_t InstanceHandle() const { return m_instance; }
  std::uint64_t SessionHandle() const { return m_session; }
  std::uint64_t SystemId() const { return m_system; }

  // Called just before the session is destroyed (a loss, the exit, the end), so that what was
  // made on it (spaces, swapchains, action state) goes first.
  std::function<void()> beforeSessionDestroyed;

 private:
  explicit OpenXrSession(EngineLog& log) : m_log(log) {}
  bool CreateSession();
  void DestroySession();
  void OnState(int state);

  EngineLog& m_log;
  std::uint64_t m_instance = 0, m_session = 0, m_system = 0;  // XrInstance, XrSession, XrSystemId
  std::vector<std::string> m_extensions;
  const void* m_binding = nullptr;
  int m_state = 0;
  bool m_running = false;
  bool m_lost = false;  // waiting to create the session again
  bool m_quit = false;
};

}  // namespace eva
