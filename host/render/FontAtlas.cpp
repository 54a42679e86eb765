#include "host/render/FontAtlas.h"

#include <freetype/freetype.h>
#include <freetype/ftoutln.h>
#include <ft2build.h>

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace eva {

namespace {

// A FreeType library and the first face of a font in memory, for one use.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

std::string ErrorText(FT_Error e) {
  const char* s = FT_Error_String(e);
  return s != nullptr ? std::string(s) : fmt::format("FreeType error {}", e);
}

// Sets the size as the distance from the highest ascender to the lowest descender, the way the
// font's own line is measured.
FT_Error SetSize(FT_Face face, int pixels) {
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = static_cast<FT_Long>(pixels) * 64;
  return FT_Request_Size(face, &request);
}

std::optional<std::string> Open(std::string_view bytes, Face& f) {
  if (bytes.empty()) return "is empty, not a font";
  if (const FT_Error e = FT_Init_FreeType(&f.library); e != 0)
    return fmt::format("cannot be read ({})", ErrorText(e));
  if (const FT_Error e =
          FT_New_Memory_Face(f.library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                             static_cast<FT_Long>(bytes.size()), 0, &f.face);
      e != 0)
    return fmt::format("is not a font file FreeType can read ({})", ErrorText(e));
  if (!FT_IS_SCALABLE(f.face)) return "is a bitmap font; a font must have outlines";
  if (f.face->num_glyphs <= 0) return "holds no glyphs";
  if (FT_Select_Charmap(f.face, FT_ENCODING_UNICODE) != 0) return "has no Unicode character map";
  if (const FT_Error e = SetSize(f.face, 16); e != 0)
    return fmt::format("has unusable size tables ({})", ErrorText(e));
  // A glyph's data is found only when it is drawn: the printable ASCII ones are read now, so that
  // a font whose glyph offsets point past its data is refused here rather than drawn blank.
  // FreeType reads a glyph whose offset points past the glyph data as an empty one: a font with
  // nothing to draw for any of them is refused as well.
  bool drawn = false;
  for (FT_ULong cp = 33; cp < 127; ++cp) {
    const FT_UInt index = FT_Get_Char_Index(f.face, cp);
    if (index == 0) continue;
    if (const FT_Error e = FT_Load_Glyph(f.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        e != 0)
      return fmt::format("has a glyph that cannot be read (that of '{}': {})",
                         static_cast<char>(cp), ErrorText(e));
    drawn = drawn || (f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                      f.face->glyph->outline.n_points > 0);
  }
  if (!drawn) return "draws nothing: its printable characters have no outlines";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckFont(std::string_view bytes) {
  Face f;
  return Open(bytes, f);
}

std::optional<FontAtlas> BuildFontAtlas(std::string_view bytes, int pixelSize) {
  Face f;
  if (Open(bytes, f)) return std::nullopt;
  pixelSize = std::clamp(pixelSize, 1, 512);
  if (SetSize(f.face, pixelSize) != 0) return std::nullopt;
  FontAtlas atlas;
  atlas.size = pixelSize > 48 ? 2048 : pixelSize > 20 ? 1024 : 512;
  atlas.pixels.assign(static_cast<std::size_t>(atlas.size) * static_cast<std::size_t>(atlas.size),
                      0);
  // Metrics come from the file: kept to what a line of this size can be.
  const float most = 4.0f * static_cast<float>(pixelSize);
  const FT_Size_Metrics& m = f.face->size->metrics;
  atlas.ascent = std::clamp(static_cast<float>(m.ascender) / 64.0f, 0.0f, most);
  atlas.lineHeight = std::clamp(static_cast<float>(m.height) / 64.0f, 1.0f, most);
  // Shelf packing, one pixel apart.
  int penX = 1, penY = 1, shelf = 0;
  for (std::size_t i = 0; i < FontAtlas::kCount; ++i) {
    AtlasGlyph& g = atlas.glyphs[i];
    const FT_UInt index = FT_Get_Char_Index(f.face, static_cast<FT_ULong>(FontAtlas::kFirst + i));
    if (FT_Load_Glyph(f.face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot slot = f.face->glyph;
    g.advance = std::clamp(static_cast<float>(slot->advance.x) / 64.0f, 0.0f, most);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // An outline far larger than the atlas would be rasterised into a bitmap of its size first.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const FT_Pos limit = static_cast<FT_Pos>(atlas.size) * 64;
    if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit || box.xMin < -limit * 4 ||
        box.xMax > limit * 4 || box.yMin < -limit * 4 || box.yMax > limit * 4)
      continue;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = slot->bitmap;
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (w <= 0 || h <= 0 || bm.buffer == nullptr || bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    if (w + 2 > atlas.size || h + 2 > atlas.size) continue;
    if (penX + w + 1 > atlas.size) {
      penX = 1;
      penY += shelf + 1;
      shelf = 0;
    }
    if (penY + h + 1 > atlas.size) continue;  // full: this one stays blank
    for (int row = 0; row < h; ++row) {
      const unsigned char* src =
          bm.pitch >= 0 ? bm.buffer + row * bm.pitch : bm.buffer + (h - 1 - row) * -bm.pitch;
      std::memcpy(&atlas.pixels[static_cast<std::size_t>(penY + row) * atlas.size + penX], src,
                  static_cast<std::size_t>(w));
    }
    g.x = penX;
    g.y = penY;
    g.width = w;
    g.height = h;
    g.left = static_cast<float>(slot->bitmap_left);
    g.top = -static_cast<float>(slot->bitmap_top);
    penX += w + 1;
    shelf = std::max(shelf, h);
  }
  return atlas;
}

}  // namespace eva
