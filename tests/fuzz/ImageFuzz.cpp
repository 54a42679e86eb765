// libFuzzer target: any bytes given to the image decoder give either an error or an image within
// the limits, never a crash, a read past the input, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/render/RenderAssetFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto image =
      eva::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!image) {
    if (error.empty()) __builtin_trap();  // every failure says why
    return 0;
  }
  if (image->width <= 0 || image->height <= 0 || image->width > eva::kMaxImageSide ||
      image->height > eva::kMaxImageSide ||
      image->rgba.size() != std::size_t(image->width) * std::size_t(image->height) * 4)
    __builtin_trap();
  return 0;
}
