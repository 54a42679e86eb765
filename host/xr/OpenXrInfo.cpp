/*
 * Gathers what the OpenXR loader and runtime report about themselves and turns it into text.
 * QueryOpenXr lists the offered extensions, which needs no instance, then creates a short-lived
 * instance to read the runtime's name, the head-mounted system and its stereo view sizes, and
 * destroys it. A step that fails leaves its fields of OpenXrInfo at their defaults, so
 * FormatOpenXrInfo goes by the flags available, hasSystem and hasStereo. The formatting itself
 * makes no OpenXR call.
 */
#include "host/xr/OpenXrInfo.h"

#include <cstdlib>
#include <cstring>

#include <fmt/core.h>
#include <openxr/openxr.h>

namespace eva {

namespace {

// XrVersion packs the three parts into one 64-bit integer: XR_MAKE_VERSION(1, 0, 34) comes out as
// "1.0.34".
std::string VersionText(XrVersion v) {
  return fmt::format("{}.{}.{}", XR_VERSION_MAJOR(v), XR_VERSION_MINOR(v), XR_VERSION_PATCH(v));
}

// The loader reports a missing runtime on stderr at every call; eva says it once, itself.
void QuietLoader() {
  // A value the user has set stays, even an empty one. Both callers run this ahead of their first
  // loader call, so that the setting is in place when the loader starts.
  if (!std::getenv("XR_LOADER_DEBUG")) setenv("XR_LOADER_DEBUG", "none", 0);
}

}  // namespace

std::vector<OpenXrExtensionUse> OpenXrExtensionsUsed() {
  return {{"XR_KHR_opengl_enable", "rendering into the runtime's swapchains", false},
          {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, "display refresh rate", false},
          {XR_FB_FOVEATION_EXTENSION_NAME, "foveated rendering", false},
          {XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME, "foveation levels", false},
          {XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME, "applying foveation to swapchains", false}};
}

bool OfferedOpenXrExtensions(std::vector<std::string>& names, int& result) {
  QuietLoader();
  uint32_t count = 0;
  // A capacity of 0 asks just for the count; the second call fills the array. If the list grew in
  // between, the second call fails for lack of room and the function returns false with that code.
  XrResult r = xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
  std::vector<XrExtensionProperties> offered;
  if (XR_SUCCEEDED(r)) {
    offered.resize(count, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES, nullptr, {}, 0});
    r = xrEnumerateInstanceExtensionProperties(nullptr, count, &count, offered.data());
    // The second call may write fewer entries than the first one announced; this drops the blank
    // tail.
    offered.resize(count);
  }
  result = static_cast<int>(r);
  // Cleared before the failure return, so a caller's old names do not survive a failed call.
  // Success with no extensions gives true and an empty list.
  names.clear();
  if (XR_FAILED(r)) return false;
  for (const auto& p : offered) names.emplace_back(p.extensionName);
  return true;
}

std::string NoRuntimeProblem(int result) {
  const XrResult r = static_cast<XrResult>(result);
  const char* chosen = std::getenv("XR_RUNTIME_JSON");
  // Just the "runtime unavailable" code leads on to the environment check; another failure is
  // reported with its number, since XR_RUNTIME_JSON need not be its cause.
  if (r != XR_ERROR_RUNTIME_UNAVAILABLE)
    return fmt::format("the OpenXR loader failed (XrResult {})", static_cast<int>(r));
  // A variable that is set but empty counts as not set.
  if (chosen && *chosen)
    return fmt::format("no OpenXR runtime: the loader cannot use XR_RUNTIME_JSON={}", chosen);
  return "no OpenXR runtime is active";
}

OpenXrInfo QueryOpenXr() {
  QuietLoader();
  OpenXrInfo info;
  info.extensions = OpenXrExtensionsUsed();
  std::vector<std::string> offered;
  int result = 0;
  if (!OfferedOpenXrExtensions(offered, result)) {
    info.problem = NoRuntimeProblem(result);
    return info;
  }
  for (auto& use : info.extensions)
    for (const auto& p : offered)
      if (use.name == p) use.present = true;

  // The zeroed struct requests no extension, so creating the instance does not depend on what the
  // list above contained.
  XrInstanceCreateInfo create{};
  create.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::snprintf(create.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "eva");
  std::snprintf(create.applicationInfo.engineName, XR_MAX_ENGINE_NAME_SIZE, "eva");
  create.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
  XrInstance instance = XR_NULL_HANDLE;
  XrResult r = xrCreateInstance(&create, &instance);
  if (XR_FAILED(r)) {
    info.problem =
        fmt::format("the OpenXR runtime did not start (XrResult {})", static_cast<int>(r));
    return info;
  }
  // From here on the runtime counts as available, even if its name or system cannot be read.
  info.available = true;
  XrInstanceProperties props{};
  props.type = XR_TYPE_INSTANCE_PROPERTIES;
  if (XR_SUCCEEDED(xrGetInstanceProperties(instance, &props))) {
    info.runtimeName = props.runtimeName;
    info.runtimeVersion = VersionText(props.runtimeVersion);
  }
  XrSystemGetInfo get{};
  get.type = XR_TYPE_SYSTEM_GET_INFO;
  get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  // Failure here is an ordinary result, such as a headset that is not connected: hasSystem stays
  // false and problem stays empty.
  if (XR_SUCCEEDED(xrGetSystem(instance, &get, &system))) {
    info.hasSystem = true;
    XrSystemProperties sys{};
    sys.type = XR_TYPE_SYSTEM_PROPERTIES;
    if (XR_SUCCEEDED(xrGetSystemProperties(instance, system, &sys))) {
      info.systemName = sys.systemName;
      info.maxImageWidth = static_cast<int>(sys.graphicsProperties.maxSwapchainImageWidth);
      info.maxImageHeight = static_cast<int>(sys.graphicsProperties.maxSwapchainImageHeight);
      info.orientationTracking = sys.trackingProperties.orientationTracking == XR_TRUE;
      info.positionTracking = sys.trackingProperties.positionTracking == XR_TRUE;
    }
    uint32_t n = 0;
    const auto stereo = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    if (XR_SUCCEEDED(xrEnumerateViewConfigurationViews(instance, system, stereo, 0, &n, nullptr))) {
      std::vector<XrViewConfigurationView> views(n);
      for (auto& v : views) v.type = XR_TYPE_VIEW_CONFIGURATION_VIEW;
      if (XR_SUCCEEDED(
              xrEnumerateViewConfigurationViews(instance, system, stereo, n, &n, views.data()))) {
        // Set after the second call has succeeded, so hasStereo implies that both size lists were
        // filled, one entry per view.
        info.hasStereo = true;
        for (const auto& v : views) {
          info.recommendedViewSizes.emplace_back(v.recommendedImageRectWidth,
                                                 v.recommendedImageRectHeight);
          info.maxViewSizes.emplace_back(v.maxImageRectWidth, v.maxImageRectHeight);
        }
      }
    }
  }
  // Each path after a successful xrCreateInstance reaches this line; an early return added above
  // would leak the instance.
  xrDestroyInstance(instance);
  return info;
}

std::string FormatOpenXrInfo(const OpenXrInfo& info) {
  if (!info.available)
    return fmt::format(
        "eva: {}: install an OpenXR runtime and make it the active one, or choose one with "
        "XR_RUNTIME_JSON=/path/to/its/manifest.json\n",
        info.problem);
  std::string out = fmt::format("runtime: {} {}\n", info.runtimeName, info.runtimeVersion);
  if (!info.hasSystem) {
    out += "system: none (no head-mounted display is connected)\n";
  } else {
    // Position is tested first because its text claims both kinds of tracking; the orientation
    // flag matters just when position is missing.
    const char* tracking = info.positionTracking      ? "orientation and position tracking"
                           : info.orientationTracking ? "orientation tracking only"
                                                      : "no tracking";
    out += fmt::format("system: {}, head-mounted display, {}, images up to {}x{}\n",
                       info.systemName, tracking, info.maxImageWidth, info.maxImageHeight);
    if (!info.hasStereo) {
      out += "view configuration: primary stereo is not offered\n";
    } else {
      out += fmt::format("view configuration: primary stereo, {} views",
                         info.recommendedViewSizes.size());
      // Both lists are read at the same index, so they must have equal lengths. Two views print as
      // "2 views: 1440x1584 recommended (up to 2880x3168), 1440x1584 recommended (up to
      // 2880x3168)".
      for (std::size_t i = 0; i < info.recommendedViewSizes.size(); ++i)
        out += fmt::format("{} {}x{} recommended (up to {}x{})", i == 0 ? ":" : ",",
                           info.recommendedViewSizes[i].first, info.recommendedViewSizes[i].second,
                           info.maxViewSizes[i].first, info.maxViewSizes[i].second);
      out += "\n";
    }
  }
  out += "extensions eva uses:\n";
  // The widths line up the columns; a name over 32 characters is not cut but pushes the rest of
  // its line right.
  for (const auto& e : info.extensions)
    out += fmt::format("  {:<32} {:<8} {}\n", e.name, e.present ? "present" : "missing", e.use);
  return out;
}

}  // namespace eva
