#pragma once
// What the active OpenXR runtime offers, read through the Khronos loader: its name, the system it
// drives, the stereo view configuration and which of the extensions eva uses it has. `eva xr-info`
// prints it; without a runtime it says so in one line.
//
// The loader chooses the runtime: XR_RUNTIME_JSON=path/to/manifest.json when set, else the active
// runtime file (/etc/xdg/openxr/1/active_runtime.json or the user's $XDG_CONFIG_HOME/openxr/1/).

#include <string>
#include <vector>

namespace eva {

struct OpenXrExtensionUse {
  std::string name;
  std::string use;  // what eva does with it
  bool present = false;
};

struct OpenXrInfo {
  bool available = false;
  std::string problem;  // why there is no runtime, when !available
  std::string runtimeName;
  std::string runtimeVersion;  // "major.minor.patch"
  bool hasSystem = false;      // a head-mounted display is there
  std::string systemName;
  int maxImageWidth = 0, maxImageHeight = 0;
  bool orientationTracking = false, positionTracking = false;
  bool hasStereo = false;  // the primary stereo view configuration
  std::vector<std::pair<int, int>> recommendedViewSizes, maxViewSizes;
  std::vector<OpenXrExtensionUse> extensions;
};

// The extensions eva uses, with what for (present: false).
std::vector<OpenXrExtensionUse> OpenXrExtensionsUsed();

// The names of the instance extensions the active runtime offers; false, with the loader's
// XrResult in `result`, when it offers none (no runtime, or the loader failed).
bool OfferedOpenXrExtensions(std::vector<std::string>& names, int& result);

// Why there is no runtime, from the XrResult of OfferedOpenXrExtensions: no active runtime, the
// one XR_RUNTIME_JSON names cannot be used, or the loader failed.
std::string NoRuntimeProblem(int result);

// Asks the loader. Never throws; an absent runtime or system is reported in the fields. The
// loader's own diagnostics on stderr are silenced unless XR_LOADER_DEBUG is set.
OpenXrInfo QueryOpenXr();

// The report of `eva xr-info`, lines ending in '\n'; without a runtime, the one line that says so
// and how to choose one.
std::string FormatOpenXrInfo(const OpenXrInfo& info);

}  // namespace eva
