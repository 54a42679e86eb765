#pragma once
// Fonts, read with FreeType from bytes in memory (a FontFile's, read through the bounded
// data-file reader): TrueType, OpenType and the other outline formats FreeType knows. FreeType is
// written for fonts from anywhere: every table is checked against the file before it is used.
// The first face of a file is used; glyphs are drawn from their outlines, unhinted (no font
// program runs).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eva {

// Why `bytes` is not a usable font ("not a font file FreeType can read (unknown file format)"),
// or nullopt when it is one.
std::optional<std::string> CheckFont(std::string_view bytes);

// One character's place in the atlas and how it is set.
struct AtlasGlyph {
  int x = 0, y = 0, width = 0, height = 0;  // in the atlas, pixels; zero size: nothing drawn
  float left = 0.0f, top = 0.0f;            // bitmap offset from the pen, y down
  float advance = 0.0f;
};

// A coverage atlas of code points 32..255 at one pixel size.
struct FontAtlas {
  static constexpr std::uint32_t kFirst = 32;
  static constexpr std::size_t kCount = 224;
  int size = 0;  // the atlas is size x size, one byte a pixel
  std::vector<std::uint8_t> pixels;
  std::array<AtlasGlyph, kCount> glyphs{};
  float ascent = 0.0f;
  float lineHeight = 0.0f;
  // The glyph of a code point ('?' for those outside the atlas).
  const AtlasGlyph& Glyph(std::uint32_t cp) const {
    return glyphs[cp >= kFirst && cp < kFirst + kCount ? cp - kFirst : '?' - kFirst];
  }
};

// Draws the atlas of a font at `pixelSize` (1..512). Glyphs that do not fit (or whose outline
// reaches far beyond the size) are left blank but keep their advance. nullopt when the bytes are
// not a font (CheckFont says why).
std::optional<FontAtlas> BuildFontAtlas(std::string_view bytes, int pixelSize);

}  // namespace eva
