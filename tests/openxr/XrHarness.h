#pragma once
// What the tests of the OpenXR backend share: an X server of the test's own (Xvfb, on the first
// free display), a GLX context on it through SDL's X11 driver with the OpenXR graphics binding of
// that context, the test runtime chosen through XR_RUNTIME_JSON with a script written per test,
// and the Khronos core validation layer enabled with its messages written to a file per test
// (a test fails on any of them). The packaged validation layer does not know the EGL binding of
// SDL's offscreen driver, so these tests run on GLX.
//
// The harness skips a test, naming the Debian packages, when Xvfb or the validation layer is not
// installed (tools/test installs them when run as root).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace eva::test {

// Sets the process up once (X server, GL context, loader environment); false with `why` when
// the machine lacks what it needs.
bool XrMachine(std::string& why);

// The X display of XrMachine()'s server (":7"), for child processes.
std::string XrDisplay();

// The XrGraphicsBindingOpenGLXlibKHR of the process's GL context.
const void* XrGlxBinding();

// Per test: the runtime's script (JSON text; empty for none), the validation layer's output
// file and the runtime's record of calls, in a folder of this test.
class XrTestFiles {
 public:
  explicit XrTestFiles(const std::string& script);
  ~XrTestFiles();
  const std::filesystem::path& Dir() const { return m_dir; }
  // The validation layer's messages so far (empty: none).
  std::string ValidationMessages() const;
  // The runtime's record of calls so far.
  std::string Record() const;

 private:
  std::filesystem::path m_dir;
};

}  // namespace eva::test

// Skips the test unless the machine can run the OpenXR tests.
#define EVA_REQUIRE_XR_MACHINE()               \
  do {                                         \
    std::string eva_xr_why;                    \
    if (!::eva::test::XrMachine(eva_xr_why)) { \
      GTEST_SKIP() << eva_xr_why;              \
    }                                          \
  } while (false)
