/*
 * Keeps two lifetimes apart: one set-up for the whole process and a set of files for each test.
 * The first call that reaches TheMachine() does all the process work, and its outcome, good or
 * bad, is what XrMachine, XrDisplay and XrGlxBinding read from then on. XrTestFiles talks to the
 * runtime and the layer through environment variables alone, so it has to exist before the OpenXR
 * instance that should use its paths is created.
 */
#include "openxr/XrHarness.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

// gtest and SDL before Xlib, whose macros (None, Bool) would break them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <epoxy/glx.h>

#define XR_USE_PLATFORM_XLIB
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

namespace eva::test {

namespace fs = std::filesystem;

namespace {

// `ok` turns true only at the last step of the set-up, so an early return leaves it false with the
// reason in `why`.
struct Machine {
  bool ok = false;
  std::string why;
  std::string display;
  XrGraphicsBindingOpenGLXlibKHR binding{};
};

// Starts Xvfb on the first free display; it ends with this process.
bool StartXvfb(std::string& display, std::string& why) {
  int fds[2];
  if (pipe(fds) != 0) {
    why = "no pipe for Xvfb";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The kernel sends SIGTERM to the server when the thread that forked it ends, so a crashed
    // test run leaves no Xvfb behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    // Reached only if exec failed; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // The parent must drop its write end, or the read below would never see end of file when Xvfb
  // dies without writing a number.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A failed fork also ends up here without blocking, because no writer is left. On success the
  // server wrote, say, "7" and a newline, which becomes ":7".
  if (pid < 0 || number.empty()) {
    why = "Xvfb did not start";
    return false;
  }
  display = ":" + number;
  return true;
}

bool HasValidationLayer() {
  std::uint32_t n = 0;
  if (XR_FAILED(xrEnumerateApiLayerProperties(0, &n, nullptr))) return false;
  XrApiLayerProperties blank{};
  blank.type = XR_TYPE_API_LAYER_PROPERTIES;
  std::vector<XrApiLayerProperties> layers(n, blank);
  if (XR_FAILED(xrEnumerateApiLayerProperties(n, &n, layers.data()))) return false;
  for (const auto& l : layers)
    if (std::string(l.layerName) == "XR_APILAYER_LUNARG_core_validation") return true;
  return false;
}

// A function-local static, so the lambda runs once; a failure is kept too and not tried again.
Machine& TheMachine() {
  static Machine m = [] {
    Machine m;
    std::vector<std::string> missing;
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) missing.push_back("xvfb");
    setenv("XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON, 1);
    unsetenv("XR_TEST_RUNTIME_EXTENSIONS");
    if (!HasValidationLayer()) missing.push_back("openxr-layer-corevalidation");
    if (!missing.empty()) {
      m.why = "the OpenXR backend tests need the Debian packages";
      for (const auto& p : missing) m.why += " " + p;
      m.why += " (tools/test installs them when run as root)";
      return m;
    }
    if (!StartXvfb(m.display, m.why)) return m;
    setenv("DISPLAY", m.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation", 1);
    setenv("XR_CORE_VALIDATION_EXPORT_TYPE", "text", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      m.why = std::string("SDL did not start on Xvfb: ") + SDL_GetError();
      return m;
    }
    // One GL context for the process, never closed: the GL driver stays loaded, as in the game.
    SDL_Window* window =
        SDL_CreateWindow("xr", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) {
      m.why = std::string("no GL context on Xvfb: ") + SDL_GetError();
      return m;
    }
    // SDL made the new context current, so GLX can be asked for the handles SDL does not expose in
    // its own API.
    Display* dpy = glXGetCurrentDisplay();
    GLXContext ctx = glXGetCurrentContext();
    int id = 0;
    glXQueryContext(dpy, ctx, GLX_FBCONFIG_ID, &id);
    // Asking by ID makes GLX ignore other attributes and return just the configuration the context
    // was created with.
    const int attribs[] = {GLX_FBCONFIG_ID, id, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attribs, &count);
    if (configs == nullptr || count == 0) {
      m.why = "the GL context's frame buffer configuration is not found";
      return m;
    }
    XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, configs[0]);
    m.binding.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR;
    m.binding.xDisplay = dpy;
    m.binding.visualid = visual != nullptr ? static_cast<uint32_t>(visual->visualid) : 0;
    m.binding.glxFBConfig = configs[0];
    m.binding.glxDrawable = glXGetCurrentDrawable();
    m.binding.glxContext = ctx;
    if (visual != nullptr) XFree(visual);
    // This frees the array only; the configuration handle copied into the binding stays valid.
    XFree(configs);
    m.ok = true;
    return m;
  }();
  return m;
}

// A file that does not exist reads as an empty string, the same as an empty file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool XrMachine(std::string& why) {
  const Machine& m = TheMachine();
  why = m.why;
  return m.ok;
}

std::string XrDisplay() {
  return TheMachine().display;
}

const void* XrGlxBinding() {
  return &TheMachine().binding;
}

XrTestFiles::XrTestFiles(const std::string& script) {
  // Null outside a running test, so construct this only inside one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  m_dir = fs::path(::testing::TempDir()) /
          (std::string("eva-openxr-") + info->test_suite_name() + "-" + info->name());
  // Clears what an earlier run, or an earlier object in the same test, left under the same name.
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
  if (script.empty()) {
    unsetenv("XR_TEST_RUNTIME_SCRIPT");
  } else {
    std::ofstream(m_dir / "script.json") << script;
    setenv("XR_TEST_RUNTIME_SCRIPT", (m_dir / "script.json").c_str(), 1);
  }
  setenv("XR_TEST_RUNTIME_RECORD", (m_dir / "record.txt").c_str(), 1);
  setenv("XR_CORE_VALIDATION_FILE_NAME", (m_dir / "validation.txt").c_str(), 1);
}

XrTestFiles::~XrTestFiles() {
  unsetenv("XR_TEST_RUNTIME_SCRIPT");
  unsetenv("XR_TEST_RUNTIME_RECORD");
}

std::string XrTestFiles::ValidationMessages() const {
  return ReadAll(m_dir / "validation.txt");
}

std::string XrTestFiles::Record() const {
  return ReadAll(m_dir / "record.txt");
}

}  // namespace eva::test
