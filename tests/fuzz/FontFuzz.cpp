// libFuzzer target: any bytes given to the font reader are either refused with a reason or make
// an atlas, never a crash, a read past the input or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/render/FontAtlas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto bad = eva::CheckFont(bytes)) {
    if (bad->empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  const auto atlas = eva::BuildFontAtlas(bytes, 16);
  if (!atlas || atlas->pixels.size() != std::size_t(atlas->size) * std::size_t(atlas->size))
    __builtin_trap();
  for (const eva::AtlasGlyph& g : atlas->glyphs)
    if (g.x < 0 || g.y < 0 || g.x + g.width > atlas->size || g.y + g.height > atlas->size)
      __builtin_trap();
  return 0;
}
