#include "host/render/RenderAssetFiles.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <fmt/core.h>
#include <stb_image_write.h>

#include "host/core/DataFile.h"
#include "host/render/FontAtlas.h"

namespace eva {

namespace fs = std::filesystem;

PixelBytes::PixelBytes(std::size_t n)
    : m_data(static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1))),
      m_size(n),
      m_release(std::free) {
  if (m_data == nullptr) throw std::bad_alloc();
}

PixelBytes::PixelBytes(const PixelBytes& o) : PixelBytes(o.m_size) {
  if (o.m_size != 0) std::memcpy(m_data, o.m_data, o.m_size);
}

PixelBytes::~PixelBytes() {
  if (m_data != nullptr) m_release(m_data);
}

PixelBytes PixelBytes::Adopt(std::uint8_t* p, std::size_t n, void (*release)(void*)) {
  PixelBytes out;
  out.m_data = p;
  out.m_size = n;
  out.m_release = release;
  return out;
}

void PixelBytes::resize(std::size_t n) {
  if (n == m_size) return;
  PixelBytes bigger(n);
  if (m_size != 0) std::memcpy(bigger.m_data, m_data, std::min(n, m_size));
  Swap(bigger);
}

void PixelBytes::Swap(PixelBytes& o) noexcept {
  std::swap(m_data, o.m_data);
  std::swap(m_size, o.m_size);
  std::swap(m_release, o.m_release);
}

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegSignature("\xff\xd8\xff", 3);
// A progressive JPEG goes over the whole image once per scan, so a few bytes per scan repeat the
// work of the largest image without end; real files have about ten.
constexpr int kMaxJpegScans = 100;

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// A PNG's image data must inflate to what its rows need (one filter byte per row and the pixels
// of every interlace pass) and no more: a megabyte of deflated zeros is a gigabyte. The data is
// inflated here first, into a small scratch buffer, and refused past that size, so a bomb is one
// clear error in time linear in the file.
std::optional<std::string> CheckPngData(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = kPngSignature.size();
  std::uint64_t limit = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "cannot be checked (zlib)";
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::uint64_t produced = 0;
  bool done = false;
  unsigned char scratch[16384];
  while (at + 12 <= bytes.size()) {
    const std::uint32_t len = BigEndian32(p + at);
    const std::string_view type(bytes.data() + at + 4, 4);
    if (len > bytes.size() - at - 12) return std::nullopt;  // the decoder says it is cut short
    const unsigned char* data = p + at + 8;
    if (type == "IHDR" && len >= 13) {
      const std::uint64_t w = BigEndian32(data), h = BigEndian32(data + 4);
      const int depth = data[8], colour = data[9];
      const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
      const std::uint64_t row = (w * static_cast<std::uint64_t>(channels * depth) + 7) / 8;
      limit = h * (row + 1) + 8 * (h + 8) + 64;  // the passes of an interlaced image add a little
    } else if (type == "IDAT" && !done) {
      z.next_in = const_cast<unsigned char*>(data);
      z.avail_in = len;
      while (z.avail_in > 0 && !done) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int r = inflate(&z, Z_NO_FLUSH);
        produced += sizeof scratch - z.avail_out;
        if (produced > limit)
          return "is a decompression bomb: its image data inflates to more than its size needs";
        if (r == Z_STREAM_END)
          done = true;
        else if (r != Z_OK)
          return fmt::format("is not a readable PNG image (its image data is corrupt: {})",
                             z.msg != nullptr ? z.msg : "zlib error");
      }
    } else if (type == "IEND") {
      break;
    }
    at += 12 + std::size_t{len};
  }
  return std::nullopt;
}

int JpegScans(std::string_view bytes) {
  int scans = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == '\xff' && bytes[i + 1] == '\xda') ++scans;
  return scans;
}

std::string SizeError(std::uint64_t w, std::uint64_t h) {
  return fmt::format("is {} x {} pixels; an image is at most {} pixels a side and {} pixels in all",
                     w, h, kMaxImageSide, kMaxImagePixels);
}

bool SizeAllowed(std::uint64_t w, std::uint64_t h) {
  return w > 0 && h > 0 && w <= static_cast<std::uint64_t>(kMaxImageSide) &&
         h <= static_cast<std::uint64_t>(kMaxImageSide) &&
         w * h <= static_cast<std::uint64_t>(kMaxImagePixels);
}

// libpng's simplified reader, into bottom-up rows of the image's own buffer.
std::shared_ptr<Image> DecodePng(std::string_view bytes, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const auto fail = [&](std::string_view what) {
    error = fmt::format("is not a readable PNG image ({})",
                        png.message[0] != '\0' ? std::string(png.message) : std::string(what));
    png_image_free(&png);
    return nullptr;
  };
  // The size is in the first chunk: checked before libpng reads on to the image data.
  if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t w = BigEndian32(p + 16), h = BigEndian32(p + 20);
    if (!SizeAllowed(w, h)) {
      error = SizeError(w, h);
      return nullptr;
    }
  }
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0)
    return fail("its header is cut short or corrupt");
  if (!SizeAllowed(png.width, png.height)) {
    error = SizeError(png.width, png.height);
    png_image_free(&png);
    return nullptr;
  }
  if (auto bomb = CheckPngData(bytes)) {
    error = *bomb;
    png_image_free(&png);
    return nullptr;
  }
  png.format = PNG_FORMAT_RGBA;
  auto image = std::make_shared<Image>();
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba = PixelBytes(static_cast<std::size_t>(png.width) * png.height * 4);
  const auto stride = static_cast<png_int_32>(png.width * 4);
  // A negative stride fills the buffer from its last row up: rows bottom to top.
  if (png_image_finish_read(&png, nullptr, image->rgba.data(), -stride, nullptr) == 0)
    return fail("its data is cut short or corrupt");
  return image;
}

// libjpeg's errors end the decode (longjmp back to DecodeJpeg); its warnings (corrupt data it
// would paper over) do too.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);  // a warning: the data is corrupt
}

// The most libjpeg may take while it decodes: a progressive image of the largest size keeps every
// coefficient of its three components (2 bytes each), twice over.
constexpr long kMaxJpegMemory = static_cast<long>(kMaxImagePixels) * 3 * 2 * 2;

std::shared_ptr<Image> DecodeJpeg(std::string_view bytes, std::string& error) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegFail;
  errors.mgr.emit_message = JpegMessage;
  // Everything that must be released when libjpeg jumps back is made before the jump point.
  auto image = std::make_shared<Image>();
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    if (error.empty()) error = fmt::format("is not a readable JPEG image ({})", errors.message);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    error = SizeError(cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  image->width = static_cast<int>(cinfo.output_width);
  image->height = static_cast<int>(cinfo.output_height);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 4;
  image->rgba = PixelBytes(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image->rgba.data() + stride * (cinfo.output_height - 1 - cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

}  // namespace

std::shared_ptr<Image> DecodeImage(std::string_view bytes, std::string& error) {
  const bool png = bytes.substr(0, kPngSignature.size()) == kPngSignature;
  const bool jpeg = bytes.substr(0, kJpegSignature.size()) == kJpegSignature;
  if (!png && !jpeg) {
    error = "is not a PNG or JPEG image (its first bytes are neither signature)";
    return nullptr;
  }
  if (jpeg && JpegScans(bytes) > kMaxJpegScans) {
    error = fmt::format("is a JPEG of more than {} scans", kMaxJpegScans);
    return nullptr;
  }
  return png ? DecodePng(bytes, error) : DecodeJpeg(bytes, error);
}

std::shared_ptr<Image> LoadImageFile(const fs::path& file, std::string& error) {
  std::string why;
  const auto read = ReadDataFile(file, why);
  if (!read) {
    error = fmt::format("cannot be read: {}", why);
    return nullptr;
  }
  return DecodeImage(*read, error);
}

bool WritePng(const fs::path& file, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(file.string().c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

std::shared_ptr<ImageFile> ImageFile::Load(const fs::path& file, std::string& error) {
  auto image = LoadImageFile(file, error);
  if (!image) return nullptr;
  auto out = std::make_shared<ImageFile>();
  out->image = std::move(*image);
  return out;
}

std::shared_ptr<FontFile> FontFile::Load(const fs::path& file, std::string& error) {
  std::string why;
  auto bytes = ReadDataFile(file, why);
  if (!bytes) {
    error = fmt::format("cannot be read: {}", why);
    return nullptr;
  }
  if (auto bad = CheckFont(*bytes)) {
    error = *bad;
    return nullptr;
  }
  auto out = std::make_shared<FontFile>();
  out->bytes = std::move(*bytes);
  return out;
}

std::shared_ptr<MeshFile> MeshFile::Load(const fs::path& file, const fs::path& folder,
                                         std::string& error) {
  auto mesh = LoadGltfMesh(file, folder, error);
  if (!mesh) return nullptr;
  mesh->name = file.filename().string();
  auto out = std::make_shared<MeshFile>();
  out->mesh = std::move(mesh);
  return out;
}

std::shared_ptr<MaterialFile> MaterialFile::Load(const std::filesystem::path& file,
                                                 std::string& error) {
  std::string why;
  const auto text = ReadDataFile(file, why);
  if (!text) {
    error = why;
    return nullptr;
  }
  auto m = ParseMaterial(*text, "", why);
  if (!m) {
    error = why;
    return nullptr;
  }
  if (m->name.empty()) m->name = file.filename().string();
  auto out = std::make_shared<MaterialFile>();
  out->material = std::move(m);
  return out;
}

}  // namespace eva
