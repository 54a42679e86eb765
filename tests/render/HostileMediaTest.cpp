// Images, fonts and sound clips made as an attacker or a careless exporter would make them: each
// is one error naming the file and what is wrong, read within the limits of docs/scene-format.md
// ("Limits"), and the rest of the game goes on. The files are made here, at test time.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>

#include "host/audio/SoundClip.h"
#include "host/core/Log.h"
#include "host/render/Camera.h"
#include "host/render/RenderAssets.h"
#include "host/render/RenderService.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::string BigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string Chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian(static_cast<std::uint32_t>(data.size())) + body +
         BigEndian(static_cast<std::uint32_t>(crc));
}

std::string Deflate(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// An 8-bit RGBA PNG of `w` x `h` whose image data is `raw` deflated (nullopt: rows of grey), or
// only its header when `idat` is false.
std::string Png(std::uint32_t w, std::uint32_t h, std::optional<std::string> raw = std::nullopt,
                bool idat = true) {
  std::string ihdr = BigEndian(w) + BigEndian(h) + std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr);
  if (!idat) return out;
  if (!raw) {
    raw.emplace();
    for (std::uint32_t y = 0; y < h; ++y) *raw += '\0' + std::string(w * 4, '\x80');
  }
  return out + Chunk("IDAT", Deflate(*raw)) + Chunk("IEND", "");
}

// A JPEG header: a comment holding `comment`, then the frame of a `w` x `h` image (progressive
// when asked) and the start of a scan without data.
std::string Jpeg(std::uint16_t w, std::uint16_t h, bool progressive, std::string comment = "") {
  const auto u16 = [](std::size_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string out("\xff\xd8", 2);
  if (!comment.empty()) out += std::string("\xff\xfe", 2) + u16(comment.size() + 2) + comment;
  out += std::string(progressive ? "\xff\xc2" : "\xff\xc0", 2) + u16(11) + '\x08' + u16(h) +
         u16(w) + std::string("\x01\x01\x11\x00", 4);
  // The start of a scan (one component, the DC coefficients), so that the header reads whole.
  return out + std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00\xff\xd9", 12);
}

// A WAV header of 16-bit mono at 48 kHz announcing `frames` frames, and nothing after it.
std::string WavHeader(std::uint32_t frames) {
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  return "RIFF" + le32(36 + frames * 2) + "WAVEfmt " + le32(16) +
         std::string("\x01\x00\x01\x00", 4) + le32(48000) + le32(96000) +
         std::string("\x02\x00\x10\x00", 4) + "data" + le32(frames * 2);
}

// The small TrueType font of the fixtures with one table's entry in its directory changed.
std::string TinyFont() {
  std::ifstream in(FixturePath("media/tiny.ttf"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
std::uint32_t TableOffset(const std::string& font, std::string_view tag) {
  const int tables =
      (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
  for (int i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * static_cast<std::size_t>(i);
    if (font.compare(at, 4, tag) == 0) {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(font[at + 8 + k]);
      return v;
    }
  }
  return 0;
}
std::string WithTableOffset(std::string font, std::string_view tag, std::uint32_t offset) {
  const int tables =
      (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
  for (int i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * static_cast<std::size_t>(i);
    if (font.compare(at, 4, tag) == 0) font.replace(at + 8, 4, BigEndian(offset));
  }
  return font;
}
// Every glyph's offset in `loca` (long offsets) pushed far past the end of `glyf`.
std::string WithGlyphsPastTheEnd(std::string font) {
  const std::uint32_t loca = TableOffset(font, "loca");
  for (std::size_t g = 1; g < 30; ++g) font.replace(loca + 4 * g, 4, BigEndian(0x00100000));
  return font;
}

enum class Kind { Image, Font, Clip };

struct Hostile {
  const char* file;
  Kind kind;
  std::string (*bytes)();  // nullptr: made by the test itself (a FIFO, a link, a sparse file)
  const char* expected;
};

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string LoadError(const fs::path& root, const Hostile& h) {
  EngineLog log;
  RenderAssets assets(root, log);
  std::string error;
  switch (h.kind) {
    case Kind::Image:
      EXPECT_FALSE(assets.LoadImage(h.file, error)) << h.file;
      break;
    case Kind::Font:
      EXPECT_FALSE(assets.LoadFont(h.file, error)) << h.file;
      break;
    case Kind::Clip:
      EXPECT_FALSE(SoundClip::Load(root / h.file, error)) << h.file;
      error = fmt::format("sound clip \"{}\": {}", h.file, error);
      break;
  }
  return error;
}

TEST(HostileMedia, EachIsOneErrorNamingTheFileAndWhatIsWrong) {
  const Hostile rows[] = {
      // Images: PNG and JPEG only, told by their signature.
      {"words.png", Kind::Image, [] { return std::string("these are words, not pixels\n"); },
       "image \"words.png\" is not a PNG or JPEG image (its first bytes are neither signature)"},
      {"one_byte.png", Kind::Image, [] { return std::string("\x89"); },
       "image \"one_byte.png\" is not a PNG or JPEG image"},
      {"bomb.tga", Kind::Image,
       [] {  // 27 bytes announcing 65535 x 65535 pixels of 32 bits
         return std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff\x20\0", 18) +
                std::string(9, '\0');
       },
       "image \"bomb.tga\" is not a PNG or JPEG image"},
      {"grey16.pgm", Kind::Image, [] { return std::string("P5 1 1 65535\n\x01\x02"); },
       "image \"grey16.pgm\" is not a PNG or JPEG image"},
      // Sizes, from the header, before anything is decoded.
      {"huge.png", Kind::Image, [] { return Png(100000, 100000, std::nullopt, false); },
       "image \"huge.png\" is 100000 x 100000 pixels; an image is at most 8192 pixels a side and "
       "16777216 pixels in all"},
      {"square.png", Kind::Image, [] { return Png(8192, 8192, std::nullopt, false); },
       "image \"square.png\" is 8192 x 8192 pixels"},
      {"progressive.jpg", Kind::Image, [] { return Jpeg(30000, 30000, true); },
       "image \"progressive.jpg\" is 30000 x 30000 pixels"},
      {"scans.jpg", Kind::Image,
       [] {
         std::string scans;
         for (int i = 0; i < 101; ++i) scans += "\xff\xda";
         return Jpeg(64, 64, true, scans);
       },
       "image \"scans.jpg\" is a JPEG of more than 100 scans"},
      // The data: a bomb, a cut, garbage.
      {"bomb.png", Kind::Image, [] { return Png(64, 64, std::string(4u << 20, '\0')); },
       "image \"bomb.png\" is a decompression bomb: its image data inflates to more than its size "
       "needs"},
      {"cut.png", Kind::Image,
       [] {
         const std::string whole = Png(64, 64);
         return whole.substr(0, whole.size() - 20);
       },
       "image \"cut.png\" is not a readable PNG image (read beyond end of data)"},
      {"garbage.png", Kind::Image,
       [] {
         const std::string head = Png(4, 4, std::nullopt, false);
         return head + Chunk("IDAT", "\x78\x9c not deflate at all") + Chunk("IEND", "");
       },
       "image \"garbage.png\" is not a readable PNG image (its image data is corrupt: "},
      // Fonts: what FreeType cannot read, or reads to find its glyphs outside the file.
      {"words.ttf", Kind::Font, [] { return std::string("these are words, not a font\n"); },
       "font \"words.ttf\" is not a font file FreeType can read ("},
      {"one_byte.ttf", Kind::Font, [] { return std::string("\x01"); },
       "font \"one_byte.ttf\" is not a font file FreeType can read ("},
      {"empty.ttf", Kind::Font, [] { return std::string(); }, "font \"empty.ttf\" is empty"},
      {"collection.ttc", Kind::Font,
       [] { return std::string("ttcf\0\1\0\0\0\0\0\1\xff\xff\xff\x00", 16); },
       "font \"collection.ttc\" is not a font file FreeType can read ("},
      {"tables_past_end.ttf", Kind::Font,
       [] {
         std::string font = TinyFont();
         for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"})
           font = WithTableOffset(font, tag, 0x7fffff00);
         return font;
       },
       "font \"tables_past_end.ttf\" is not a font file FreeType can read ("},
      {"glyphs_past_end.ttf", Kind::Font, [] { return WithGlyphsPastTheEnd(TinyFont()); },
       "font \"glyphs_past_end.ttf\" draws nothing: its printable characters have no outlines"},
      // Sound clips: WAV, FLAC and Ogg only; the sound a header announces must be there.
      {"words.wav", Kind::Clip, [] { return std::string("these are words, not sound\n"); },
       "sound clip \"words.wav\": not a sound file: a clip is WAV, FLAC or Ogg"},
      {"form.aiff", Kind::Clip,
       [] {
         return std::string(
                    "FORM\0\0\0\x40"
                    "AIFFCOMM",
                    16) +
                std::string(48, '\0');
       },
       "sound clip \"form.aiff\": not a sound file: a clip is WAV, FLAC or Ogg"},
      {"ten_minutes.wav", Kind::Clip, [] { return WavHeader(48000 * 600); },
       "sound clip \"ten_minutes.wav\": is truncated"},
      // Files that are not files, too large, or outside the folder.
      {"large.png", Kind::Image, nullptr,
       "image \"large.png\" cannot be read: it is larger than 64 MiB"},
      {"large.ttf", Kind::Font, nullptr,
       "font \"large.ttf\" cannot be read: it is larger than 64 MiB"},
      {"large.wav", Kind::Clip, nullptr,
       "sound clip \"large.wav\": cannot be read: it is larger than 64 MiB"},
      {"pipe.png", Kind::Image, nullptr, "image \"pipe.png\" is not a plain file"},
      {"link.ttf", Kind::Font, nullptr, "font \"link.ttf\" lies outside the scene folder"},
  };
  TempDir dir;
  const fs::path root = dir / "scene";
  fs::create_directories(root);
  WriteFile(dir / "outside.ttf", TinyFont());
  fs::create_symlink(dir / "outside.ttf", root / "link.ttf");
  ASSERT_EQ(mkfifo((root / "pipe.png").c_str(), 0600), 0);  // reading it would wait for a writer
  for (const char* large : {"large.png", "large.ttf", "large.wav"}) {
    WriteFile(root / large, std::string(large).ends_with(".png") ? Png(4, 4) : WavHeader(4));
    fs::resize_file(root / large, (64u << 20) + 1);  // sparse: nothing is written
  }
  for (const Hostile& h : rows)
    if (h.bytes != nullptr) WriteFile(root / h.file, h.bytes());
  for (const Hostile& h : rows) {
    SCOPED_TRACE(h.file);
    const std::string error = LoadError(root, h);
    EXPECT_NE(error.find(h.expected), std::string::npos) << error;
    EXPECT_EQ(error.find("()"), std::string::npos) << error;  // every reason says something
  }
  // The same sources, well made, load.
  EngineLog log;
  RenderAssets assets(root, log);
  std::string error;
  WriteFile(root / "good.png", Png(64, 32));
  const auto image = assets.LoadImage("good.png", error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->rgba.size(), 64u * 32u * 4u);
  EXPECT_EQ(image->rgba[0], 0x80);
  WriteFile(root / "good.ttf", TinyFont());
  EXPECT_TRUE(assets.LoadFont("good.ttf", error)) << error;
}

// An image named by a material is read and decoded with the scene: a bad one is a load error at
// the material's JSON path (and, in a material file, naming that file).
TEST(HostileMedia, AMaterialsBadImageIsALoadErrorAtItsPath) {
  TempDir dir;
  WriteFile(dir / "huge.png", Png(100000, 100000, std::nullopt, false));
  WriteFile(dir / "bricks.json", R"({"shader": "Standard", "mainTexture": "huge.png"})");
  struct Row {
    const char* materials;
    const char* expected;
  };
  const Row rows[] = {
      {R"([{"shader": "Unlit/Texture", "mainTexture": "huge.png"}])",
       "/mainTexture: image \"huge.png\": is 100000 x 100000 pixels"},
      {R"(["bricks.json"])",
       "material \"bricks.json\": /mainTexture: image \"huge.png\": is 100000 x 100000 pixels"},
      {R"([{"mainTexture": "../outside.png"}])",
       "/mainTexture: image \"../outside.png\" lies outside the scene folder"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.materials);
    const std::string scene =
        std::string(R"({"objects": [{"name": "A", "components": [{"kind": "MeshRenderer", )"
                    R"("fields": {"materials": )") +
        r.materials + "}}]}]}";
    std::vector<SceneError> errors;
    ParseSceneText(TestRegistry(), scene, "scene.json", dir.Path(), errors);
    ASSERT_EQ(errors.size(), 1u) << scene;
    const std::string text = errors[0].Text();
    EXPECT_NE(text.find("scene.json: /objects/0/components/0/fields/materials"), std::string::npos)
        << text;
    EXPECT_NE(text.find(r.expected), std::string::npos) << text;
  }
}

// A text whose font cannot be had: in scene data a load error at the field's JSON path (so
// `eva check` reports it); set at run time, one error line however many frames draw it, and the
// text drawn in the engine's font.
TEST(HostileMedia, TextInABadFontIsALoadErrorOrOneErrorAndTheEnginesFont) {
  TempDir dir;
  WriteFile(dir / "words.ttf", "these are words, not a font\n");
  std::vector<SceneError> errors;
  ParseSceneText(TestRegistry(), R"({"objects": [{"name": "Hint", "components": [
    {"kind": "Text", "fields": {"text": "Go to the door", "font": "words.ttf"}}]}]})",
                 "scene.json", dir.Path(), errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text().find("scene.json: /objects/0/components/0/fields/font: font "
                                  "\"words.ttf\": is not a font file FreeType can read"),
            std::string::npos)
      << errors[0].Text();

  HostContext ctx;
  WriteFile(ctx.Dir() / "words.ttf", "these are words, not a font\n");
  GameOptions o;
  o.assetRoot = ctx.Dir();
  ctx.UseServices(o);
  ctx.Load(R"({"objects": [{"name": "Hint", "id": "hint", "components": [
    {"kind": "Text", "fields": {"text": "Go to the door"}}]}]})");
  ctx.Get<Text>("hint").font = "words.ttf";
  ctx.StepFrames(3);
  EXPECT_EQ(ctx.Errors(), 1u) << ctx.LogText();
  EXPECT_EQ(ctx.ErrorsContaining("font \"words.ttf\" is not a font file FreeType can read"), 1u);
  const auto& texts = ctx.engine.FindService<RenderService>()->LastFrame().texts;
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].fontFile, nullptr);  // the engine's
  EXPECT_EQ(texts[0].text, "Go to the door");
}

}  // namespace
}  // namespace eva::test
