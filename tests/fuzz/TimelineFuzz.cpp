// libFuzzer target: any bytes given to the input timeline parser give either an error that names
// the file or a timeline, never a crash, a hang or a leak. A timeline that parses also drives a
// few frames of input, so that what the parser lets through is safe to apply.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Input.h"
#include "host/input/TimelinePlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto timeline = eva::InputTimeline::Parse(text, "fuzz.json", error);
  if (!timeline) {
    if (error.rfind("fuzz.json: ", 0) != 0) __builtin_trap();  // every error names the file
    return 0;
  }
  std::vector<std::int64_t> frames;
  for (const eva::TimelineEvent& e : timeline->events) {
    if (e.frame < 1) __builtin_trap();
    if (frames.empty() || frames.back() != e.frame) frames.push_back(e.frame);
  }
  eva::Input input;
  eva::TimelinePlayback playback(*timeline);
  for (std::int64_t frame : frames) {
    playback.Apply(input, frame);
    input.BeginFrame(1.0f / 72.0f);
    if (!std::isfinite(input.GetAxis("Horizontal"))) __builtin_trap();
  }
  return 0;
}
