// `eva xr-info` through the Khronos loader: against the test runtime, a runtime without the
// extensions eva uses, and no runtime at all.
#include <gtest/gtest.h>

#include <string>

#include "support/EvaProcess.h"

namespace eva::test {
namespace {

// Each name here is expected as "present" when the test runtime runs with its default settings and
// as "missing" when its extension list is cut to XR_KHR_opengl_enable, so both tests loop over
// this one list.
const std::vector<std::string> kFbExtensions{"XR_FB_display_refresh_rate", "XR_FB_foveation",
                                             "XR_FB_foveation_configuration",
                                             "XR_FB_swapchain_update_state"};

// The space after the name keeps XR_FB_foveation from matching the line of
// XR_FB_foveation_configuration. An extension that is not listed at all gives false for either
// state, so "missing" has to be printed, not merely implied by absence.
bool Lists(const std::string& out, const std::string& extension, const char* state) {
  const auto at = out.find("  " + extension + " ");
  if (at == std::string::npos) return false;
  // On a last line without a newline the count is huge, and substr clamps it to the end of the
  // text.
  const std::string line = out.substr(at, out.find('\n', at) - at);
  // The state needs a space on both sides, so it does not match as the last word of a line.
  return line.find(std::string(" ") + state + " ") != std::string::npos;
}

TEST(XrInfo, DescribesTheRuntimeTheSystemTheViewsAndTheExtensions) {
  const EvaResult r = RunEva({"xr-info"}, {{"XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("runtime: eva test runtime 0.1.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("system: eva test headset, head-mounted display, orientation and position "
                       "tracking, images up to 2048x2048\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("view configuration: primary stereo, 2 views: 1024x1024 recommended (up "
                       "to 2048x2048), 1024x1024 recommended (up to 2048x2048)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Lists(r.out, "XR_KHR_opengl_enable", "present")) << r.out;
  for (const auto& e : kFbExtensions) EXPECT_TRUE(Lists(r.out, e, "present")) << e << "\n" << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(XrInfo, ReportsTheExtensionsARuntimeLacks) {
  const EvaResult r = RunEva({"xr-info"}, {{"XR_RUNTIME_JSON", EVA_XR_TEST_RUNTIME_JSON},
                                           {"XR_TEST_RUNTIME_EXTENSIONS", "XR_KHR_opengl_enable"}});
  // Lacking extensions are reported, not treated as a failure: the exit code stays 0.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Lists(r.out, "XR_KHR_opengl_enable", "present")) << r.out;
  for (const auto& e : kFbExtensions) EXPECT_TRUE(Lists(r.out, e, "missing")) << e << "\n" << r.out;
}

TEST(XrInfo, WithoutARuntimeSaysSoInOneLineAndHowToChooseOne) {
  const std::string missing = ::testing::TempDir() + "/no-such-runtime.json";
  const EvaResult r = RunEva({"xr-info"}, {{"XR_RUNTIME_JSON", missing}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Compared whole, so any extra line on stderr fails the test too.
  EXPECT_EQ(r.err, "eva: no OpenXR runtime: the loader cannot use XR_RUNTIME_JSON=" + missing +
                       ": install an OpenXR runtime and make it the active one, or choose one "
                       "with XR_RUNTIME_JSON=/path/to/its/manifest.json\n");
}

}  // namespace
}  // namespace eva::test
