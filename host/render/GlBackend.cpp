// The OpenGL 3.3 core backend (see GlBackend.h). epoxy/gl.h comes before SDL.h, and SDL_opengl.h
// is never included.
#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/core.h>
#include <glm/gtc/type_ptr.hpp>

#include "host/assets/Asset.h"
#include "host/core/Log.h"
#include "host/render/DriverAllocations.h"
#include "host/render/FontAtlas.h"
#include "host/render/GlBackend.h"
#include "host/render/GlShaders.h"

namespace eva {

namespace {

// Used for each text item that brings no font file of its own. DefaultFont splits the path into
// folder and file name for the asset cache; if it cannot be loaded, the session goes on without
// that text.
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Counted in Submit calls, not seconds: at 60 frames a second, 120 is two seconds.
constexpr int kEvictFrames = 120;  // GPU copies unused this long are freed

// Returns 0 on failure with the driver's log in `error`, cut to what the 2048-byte buffer holds.
// On success `error` is left as it was, so a caller can chain several compiles and still find the
// first failure's text.
GLuint Compile(GLenum type, const char* src, std::string& error) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

// Compiles both stages and links them; 0 means failure, with the reason in `error`, and each
// shader or program made on the way is deleted again. The caller owns the returned program.
unsigned gl::LinkProgram(const char* vs, const char* fs, std::string& error) {
  const GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (v == 0) return 0;
  const GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (f == 0) {
    glDeleteShader(v);
    return 0;
  }
  const GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // An attached shader is only marked for deletion here and goes when its program does, so the
  // program becomes the one object left to look after.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

namespace {

// Uniform locations looked up once per program.
class Uniforms {
 public:
  // Does not empty the cache, since locations belong to one program: each Uniforms object is bound
  // once, in Create, and keeps to that program.
  void Bind(GLuint program) { m_program = program; }
  GLint operator()(const char* name) {
    auto it = m_cache.find(name);
    if (it != m_cache.end()) return it->second;
    // A name the program does not use gives -1, which is cached as well. OpenGL ignores writes to
    // location -1, so callers may set uniforms the shader compiler has dropped.
    const GLint loc = glGetUniformLocation(m_program, name);
    m_cache.emplace(name, loc);
    return loc;
  }

 private:
  GLuint m_program = 0;
  std::unordered_map<std::string, GLint> m_cache;
};

// The GPU copy of one Mesh. A zero `vao` means the buffers do not exist yet; `version` is the mesh
// version they were last filled from, and Upload compares it to decide whether to fill them again.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::uint64_t version = 0;
  // Ranges in the one shared index buffer. Lists of 6 and 12 indices become (0, 6) and (6, 12), so
  // the second is drawn from byte offset 6 * 4 = 24.
  std::vector<std::pair<std::size_t, std::size_t>> subMeshes;  // (first index, count)
  std::int64_t lastUsed = 0;
};

struct GpuTexture {
  GLuint id = 0;
  // Set once the size error has been logged. The entry keeps id 0, so later frames take the same
  // path to the white texture without logging again.
  bool tooLarge = false;
  std::int64_t lastUsed = 0;
};

struct Font {
  // The font map is keyed by this file's address: holding the file here keeps that address from
  // being reused by another font while the entry exists.
  std::shared_ptr<const FontFile> file;  // kept while its atlas is
  GLuint atlas = 0;
  FontAtlas glyphs;  // placements; the pixels are dropped once uploaded
};

// Code points of a UTF-8 string (invalid bytes read as '?').
std::vector<std::uint32_t> Decode(const std::string& s) {
  std::vector<std::uint32_t> out;
  // The loop advances by a whole sequence, or by one byte after a bad one, so it ends for any
  // input.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
    // 3, 11110xxx is 4. Anything else, such as a continuation byte standing alone, gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is treated like a bad lead byte, which keeps the
    // inner loop from reading past the end. Its remaining bytes are then looked at one by one.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
      out.push_back('?');
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte, then each following byte adds six bits.
    // For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9, which is é.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace

// All state behind GlBackend: the window, its context, and the GPU copies made on demand from
// meshes, images and fonts. Its methods call OpenGL directly, so the context must be current on
// the calling thread. They also share OpenGL's own state (program, blending, depth, culling),
// which each drawing method sets for itself or expects from its caller.
struct GlBackend::Impl {
  EngineLog* log = nullptr;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint meshProgram = 0, flatProgram = 0, textProgram = 0;
  Uniforms meshU, flatU, textU;
  // One buffer for the instance matrices of all meshes. Each mesh's vertex array refers to it by
  // name, so it must exist before the first Upload, and DrawBatches refills it before each draw.
  GLuint instanceVbo = 0;
  GLuint flatVao = 0, flatVbo = 0;
  GLuint textVao = 0, textVbo = 0;
  GLuint whiteTexture = 0;
  // Keyed by Mesh::Id, not by address; entries unused for a while are freed by Evict.
  std::unordered_map<std::uint64_t, GpuMesh> meshes;
  std::unordered_map<const Image*, GpuTexture> textures;
  std::map<std::pair<const FontFile*, int>, Font> fonts;  // by file (held by `font`) and size
  // Files whose atlas could not be built, so that each is tried and logged once. Holding them
  // keeps their addresses from being taken by other fonts.
  std::vector<std::shared_ptr<const FontFile>> badFonts;
  std::shared_ptr<const FontFile> defaultFont;
  bool defaultFontTried = false;
  // Counts Submit calls and stamps `lastUsed`. Several methods have a FrameList parameter of the
  // same name, which hides this counter inside them.
  std::int64_t frame = 0;
  Image captured;
  bool hasCapture = false;
  std::function<void()> overlay;
  std::function<void()> overlayShutdown;
  double startTicks = 0.0;

  // Also runs when Create gives up halfway, so window and context may still be null. The order
  // matters: overlay first, then OpenGL objects, the context, the window, and the video subsystem
  // last. Programs and the shared buffers are not deleted one by one; they go with the context.
  ~Impl() {
    if (overlayShutdown) overlayShutdown();  // while the context still exists
    if (context != nullptr) {
      for (auto& [id, m] : meshes) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
      }
      for (auto& [img, t] : textures) glDeleteTextures(1, &t.id);
      for (auto& [key, f] : fonts) glDeleteTextures(1, &f.atlas);
      for (Target& t : targets) {
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteRenderbuffers(1, &t.depth);
      }
      SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) SDL_DestroyWindow(window);
    // Balances the SDL_InitSubSystem in Create, which has succeeded before an Impl is made.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Returns the mesh's GPU copy, filling it only when it is new or the mesh's version has changed.
  // A change to the mesh's data that leaves the version alone is therefore not seen here. Marking
  // it used on every call keeps Evict away from meshes still being drawn.
  GpuMesh& Upload(const Mesh& mesh) {
    GpuMesh& g = meshes[mesh.Id()];
    g.lastUsed = frame;
    if (g.vao != 0 && g.version == mesh.Version()) return g;
    if (g.vao == 0) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
    }
    g.version = mesh.Version();
    std::vector<float> data;
    data.reserve(mesh.vertices.size() * 8);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
      // Normals and texture coordinates may be shorter than the vertex list: missing normals point
      // up and missing coordinates are zero, so each vertex still has its full 8 floats.
      const Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : kUp;
      const Vec2 t = i < mesh.uv.size() ? mesh.uv[i] : Vec2(0.0f);
      const Vec3& p = mesh.vertices[i];
      data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
    }
    std::vector<std::uint32_t> indices;
    g.subMeshes.clear();
    for (const auto& list : mesh.subMeshes) {
      g.subMeshes.emplace_back(indices.size(), list.size());
      // An index beyond the vertices is replaced by 0, so the GPU is not sent past the end of the
      // vertex buffer. The list keeps its length, and with it the ranges recorded above.
      for (std::uint32_t i : list) indices.push_back(i < mesh.vertices.size() ? i : 0);
    }
    // The vertex array must be bound before the element buffer, because the element buffer binding
    // is stored in it; DrawBatches later binds only the vertex array.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    constexpr GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(6 * sizeof(float)));
    // glVertexAttribPointer records whichever array buffer is bound at the time, so the switch to
    // the instance buffer has to come after the three vertex attributes and before the matrix
    // ones.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    // An attribute holds at most four floats, so a matrix takes four locations, 3 to 6, one for
    // each column. Column 2, for example, is location 5 at byte offset 32.
    for (int c = 0; c < 4; ++c) {
      glEnableVertexAttribArray(static_cast<GLuint>(3 + c));
      glVertexAttribPointer(static_cast<GLuint>(3 + c), 4, GL_FLOAT, GL_FALSE, sizeof(Mat4),
                            reinterpret_cast<void*>(sizeof(Vec4) * static_cast<std::size_t>(c)));
      // Divisor 1 moves to the next matrix once per instance instead of once per vertex.
      glVertexAttribDivisor(static_cast<GLuint>(3 + c), 1);
    }
    glBindVertexArray(0);
    return g;
  }

  // Gives the texture for an image, uploading it at first use. Null gives the 1 x 1 white texture,
  // so the shader's sampler has something complete to read even for untextured materials. It
  // leaves GL_TEXTURE_2D bound to a new texture after an upload, so callers bind the result
  // themselves.
  GLuint Texture(const Image* image) {
    if (image == nullptr) return whiteTexture;
    GpuTexture& t = textures[image];
    t.lastUsed = frame;
    if (t.id != 0) return t.id;
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    if (image->width > most || image->height > most) {  // drawn white, said once
      if (!t.tooLarge)
        log->Error("an image of {} x {} pixels is larger than this GPU's textures ({} a side)",
                   image->width, image->height, most);
      t.tooLarge = true;
      return whiteTexture;
    }
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return t.id;
  }

  // The engine's font, through the same asset cache as the scene's files.
  std::shared_ptr<const FontFile> DefaultFont() {
    if (!defaultFontTried) {
      // Set before the load, so a failed load is not repeated, nor its error logged, for each text
      // of each frame.
      defaultFontTried = true;
      const std::filesystem::path file(kDefaultFont);
      std::string error;
      defaultFont = AssetCache::Shared().Load<FontFile>(
          file.parent_path(), file.filename().string(), FontFile::kAssetTypeName, error);
      if (!defaultFont) log->Error("{}; text is not drawn", error);
    }
    return defaultFont;
  }

  // Finds or builds the atlas for a text's font and size; each size of a file gets its own
  // texture. Null means the text cannot be drawn, and the reason has already been logged.
  const Font* GetFont(const TextItem& t) {
    const std::shared_ptr<const FontFile> file = t.fontFile ? t.fontFile : DefaultFont();
    if (!file) return nullptr;
    const std::string name = t.font.empty() ? std::string(kDefaultFont) : t.font;
    auto key = std::make_pair(file.get(), t.size);
    if (auto it = fonts.find(key); it != fonts.end()) return &it->second;
    // Failure is remembered by file alone: once one size has failed, the others are not tried.
    if (std::find(badFonts.begin(), badFonts.end(), file) != badFonts.end()) return nullptr;
    std::optional<FontAtlas> atlas = BuildFontAtlas(file->bytes, t.size);
    if (!atlas) {  // font files are checked when loaded: only the engine's own can get here
      log->Error("font {}: not a readable font; its text is not drawn", name);
      badFonts.push_back(file);
      return nullptr;
    }
    Font f;
    f.file = file;
    f.glyphs = std::move(*atlas);
    glGenTextures(1, &f.atlas);
    glBindTexture(GL_TEXTURE_2D, f.atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, f.glyphs.size, f.glyphs.size, 0, GL_RED, GL_UNSIGNED_BYTE,
                 f.glyphs.pixels.data());
    f.glyphs.pixels = {};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The pointer stays valid while more fonts are added, because a std::map does not move its
    // entries on insertion.
    return &fonts.emplace(key, std::move(f)).first->second;
  }

  // Writes the lights chosen for this batch into the mesh program, which must be in use. The batch
  // holds indices into the frame's light list, and entry 0 of the batch becomes element 0 of each
  // shader array, whatever its place in the frame.
  void SetLights(const FrameList& frame, const DrawBatch& b) {
    Uniforms& u = meshU;
    int n = 0;
    for (int i = 0; i < b.lightCount; ++i) {
      const LightData& l =
          frame.lights[static_cast<std::size_t>(b.lights[static_cast<std::size_t>(i)])];
      const std::string k = std::to_string(n);
      glUniform1i(u(("uLightType[" + k + "]").c_str()), l.type);
      glUniform3fv(u(("uLightPos[" + k + "]").c_str()), 1, glm::value_ptr(l.position));
      glUniform3fv(u(("uLightDir[" + k + "]").c_str()), 1, glm::value_ptr(l.direction));
      glUniform3fv(u(("uLightColor[" + k + "]").c_str()), 1, glm::value_ptr(l.color));
      glUniform1f(u(("uLightRange[" + k + "]").c_str()), l.range);
      glUniform1f(u(("uLightCos[" + k + "]").c_str()), l.cosHalfAngle);
      ++n;
    }
    // The count bounds what the shader reads: elements beyond it may still hold an earlier batch's
    // lights.
    glUniform1i(u("uLightCount"), n);
  }

  void SetBlend(const Material& m) {
    if (!m.Transparent()) {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
      return;
    }
    glEnable(GL_BLEND);
    // Transparent surfaces are tested against the depth buffer but do not write to it, so one does
    // not hide another drawn after it. The mask stays off until someone turns it on again, which
    // DrawView does at its end.
    glDepthMask(GL_FALSE);
    // Additive only brightens: the source times its alpha is added to what is there. The other
    // mode weighs alpha separately, so drawing alpha 0.5 over 1 gives 0.5 + 1 * 0.5 = 1; with one
    // common factor it would drop to 0.75.
    if (m.blend == BlendMode::Additive)
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  // Draws each batch with one instanced call. The mesh program must be in use and hold the
  // per-view uniforms set by DrawView; the per-batch ones are all set here, so nothing carries
  // over from the batch before.
  void DrawBatches(const FrameList& frame, const std::vector<DrawBatch>& list, RenderAssets& assets,
                   FrameStats& stats) {
    Uniforms& u = meshU;
    for (const DrawBatch& b : list) {
      if (b.instances.empty()) continue;
      GpuMesh& g = Upload(*b.mesh);
      // A material slot beyond the mesh's sub-meshes draws nothing.
      if (b.subMesh >= static_cast<int>(g.subMeshes.size())) continue;
      const Material& m = *b.material;
      const ShaderInfo& s = *m.shader;
      // Compared by address: the fallback shader is a single object. Its materials are drawn in
      // magenta, whatever their own colour, so that they stand out.
      const bool fallback = &s == &FallbackShader();
      const Color c = fallback ? Color{1.0f, 0.0f, 1.0f, 1.0f} : m.color;
      glUniform4f(u("uColor"), c.r, c.g, c.b, c.a);
      glUniform1i(u("uLit"), s.lit ? 1 : 0);
      const Image* img = nullptr;
      if (s.textured && !m.mainTexture.empty()) img = assets.GetImage(m.mainTexture).get();
      glUniform1i(u("uTextured"), img != nullptr ? 1 : 0);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, Texture(img));
      glUniform2f(u("uTexOffset"), m.textureOffset.x, m.textureOffset.y);
      glUniform2f(u("uTexScale"), m.textureScale.x, m.textureScale.y);
      glUniform1i(u("uWavy"), s.wavy ? 1 : 0);
      if (s.wavy) {
        glUniform1f(u("uWaveDirection"), m.GetFloat("_WaveDirection"));
        glUniform1f(u("uStaticSide"), m.GetFloat("_StaticSide", 3.0f));
        glUniform1f(u("uWaveFrequency"), m.GetFloat("_WaveFrequency", 10.0f));
        glUniform1f(u("uWaveForce"), m.GetFloat("_WaveForce", 0.03f));
        glUniform1f(u("uWaveSpeed"), m.GetFloat("_WaveSpeed", 1.0f));
      }
      SetLights(frame, b);
      SetBlend(m);
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
      // Giving the buffer a new store for each batch lets the driver keep the old data for draws
      // still under way, instead of waiting for them.
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.instances.size() * sizeof(Mat4)),
                   b.instances.data(), GL_STREAM_DRAW);
      glBindVertexArray(g.vao);
      const auto [first, count] = g.subMeshes[static_cast<std::size_t>(b.subMesh)];
      glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                              reinterpret_cast<void*>(first * sizeof(std::uint32_t)),
                              static_cast<GLsizei>(b.instances.size()));
      ++stats.drawCalls;
      stats.instances += b.instances.size();
      // Three indices make a triangle: 36 indices in 10 instances count as 12 * 10 = 120.
      stats.triangles += count / 3 * b.instances.size();
    }
  }

  // Draws coloured vertices of 8 floats each, position (x, y, z, w) then colour, as laid out for
  // `flatVao` in Create. Blending, depth and culling are the caller's. It leaves the flat program
  // in use, so mesh drawing after it must select its own program again.
  void DrawFlat(const std::vector<float>& data, GLenum mode, const Mat4& matrix, const Color& color,
                bool fog, const FrameList& frame, const Vec3& camera) {
    if (data.empty()) return;
    glUseProgram(flatProgram);
    glUniformMatrix4fv(flatU("uMatrix"), 1, GL_FALSE, glm::value_ptr(matrix));
    glUniform4f(flatU("uColor"), color.r, color.g, color.b, color.a);
    glUniform1i(flatU("uFog"), fog && frame.fog.enabled ? 1 : 0);
    glUniform4f(flatU("uFogColor"), frame.fog.color.r, frame.fog.color.g, frame.fog.color.b, 1.0f);
    glUniform1f(flatU("uFogDensity"), frame.fog.density);
    glUniform1i(flatU("uFogMode"), static_cast<int>(frame.fog.mode));
    glUniform2f(flatU("uFogRange"), frame.fog.start, frame.fog.end);
    glUniform3fv(flatU("uCameraPos"), 1, glm::value_ptr(camera));
    glBindVertexArray(flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(mode, 0, static_cast<GLsizei>(data.size() / 8));
  }

  void DrawLines(const FrameList& frame, const View& view, const ViewDraws& v, FrameStats& stats) {
    const Mat4 vp = view.projection * view.view;
    for (const LineStrip& l : v.lines) {
      // A ribbon facing the camera: each point widened across the strip's direction.
      std::vector<float> data;
      for (std::size_t i = 0; i + 1 < l.points.size(); ++i) {
        const Vec3 a = l.points[i], b = l.points[i + 1];
        Vec3 dir = b - a;
        // Repeated points have no direction to widen across, and normalising a zero vector would
        // give NaN.
        if (glm::length(dir) < 1e-6f) continue;
        // The cross product is at right angles to both the segment and the line to the camera,
        // which turns the ribbon's flat side to the viewer. It vanishes when the segment points
        // straight at the camera; then up is tried, and for a vertical segment the right axis.
        Vec3 side = glm::cross(dir, view.position - (a + b) * 0.5f);
        if (glm::length(side) < 1e-6f) side = glm::cross(dir, kUp);
        if (glm::length(side) < 1e-6f) side = kRight;
        // Half the width to each side: a strip 0.1 wide reaches 0.05 from its centre line.
        side = glm::normalize(side) * (l.width * 0.5f);
        const Vec3 q[6] = {a - side, a + side, b + side, a - side, b + side, b - side};
        for (const Vec3& p : q)
          data.insert(data.end(), {p.x, p.y, p.z, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
      }
      const Material& m = *l.material;
      SetBlend(m);
      // Culling is switched off for the ribbon and back on afterwards for whatever is drawn next,
      // so the strip shows whichever way its triangles wind.
      glDisable(GL_CULL_FACE);
      DrawFlat(data, GL_TRIANGLES, vp, m.color, true, frame, view.position);
      glEnable(GL_CULL_FACE);
      ++stats.drawCalls;
    }
    if (!v.debugLines.empty()) {
      std::vector<float> data;
      for (const DebugLine& d : v.debugLines)
        for (const Vec3& p : {d.a, d.b})
          data.insert(data.end(),
                      {p.x, p.y, p.z, 1.0f, d.color.r, d.color.g, d.color.b, d.color.a});
      // A strip or transparent batch before this may have left blending on; debug lines are drawn
      // solid and without fog.
      glDisable(GL_BLEND);
      DrawFlat(data, GL_LINES, vp, Color{1, 1, 1, 1}, false, frame, view.position);
      ++stats.drawCalls;
    }
  }

  // The vertices are already in clip space, hence the identity matrix. Depth testing and culling
  // are left off; the next DrawView turns them on again.
  void DrawOverlays(const FrameList& frame, FrameStats& stats) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (const OverlayBatch& b : frame.overlays) {
      std::vector<float> data;
      for (const OverlayVertex& v : b.triangles)
        data.insert(data.end(), {v.clip.x, v.clip.y, v.clip.z, v.clip.w, v.color.r, v.color.g,
                                 v.color.b, v.color.a});
      const Material& m = *b.material;
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      // The current colour is the vertex colour; the pass's material colour is not applied twice.
      (void)m;
      DrawFlat(data, GL_TRIANGLES, Mat4(1.0f), Color{1, 1, 1, 1}, false, frame, Vec3(0.0f));
      ++stats.drawCalls;
    }
  }

  // Lays out each text as textured quads, one draw call a text. The program, screen size and
  // vertex array are set once for all of them, so nothing called inside the loop may change those.
  void DrawTexts(const FrameList& frame, FrameStats& stats) {
    if (frame.texts.empty()) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(textProgram);
    glUniform2f(textU("uScreen"), static_cast<float>(frame.width),
                static_cast<float>(frame.height));
    glUniform1i(textU("uAtlas"), 0);
    glBindVertexArray(textVao);
    for (const TextItem& t : frame.texts) {
      const Font* f = GetFont(t);
      if (f == nullptr) continue;
      std::vector<float> data;
      const std::vector<std::uint32_t> cps = Decode(t.text);
      const FontAtlas& a = f->glyphs;
      const auto atlasSize = static_cast<float>(a.size);
      // `y` is the baseline, not the top of the text: adding the ascent puts the first line's top
      // at t.y.
      float x = t.x, y = t.y + a.ascent;
      const auto advance = [&](std::uint32_t cp) { return a.Glyph(cp).advance; };
      for (std::size_t i = 0; i < cps.size(); ++i) {
        const std::uint32_t cp = cps[i];
        if (cp == '\n') {
          x = t.x;
          y += a.lineHeight;
          continue;
        }
        // Only a space can start a new line, so a word wider than the box is not split. The width
        // measured is the space plus the whole next word.
        if (cp == ' ' && t.width > 0) {  // wrap before a word that would cross the right edge
          float w = advance(' ');
          for (std::size_t k = i + 1; k < cps.size() && cps[k] != ' ' && cps[k] != '\n'; ++k)
            w += advance(cps[k]);
          // With t.x = 10 and width 100, a pen at 90, a space of 4 and a word of 20 reach 114,
          // past 110, so the word starts the next line at 10. The space is dropped with the break.
          // The test x > t.x prevents a break when the line is still empty.
          if (x + w > t.x + t.width && x > t.x) {
            x = t.x;
            y += a.lineHeight;
            continue;
          }
        }
        const AtlasGlyph& g = a.Glyph(cp);
        if (g.width > 0) {
          // Quads are rounded to whole pixels, so each atlas pixel lands on one screen pixel and
          // linear filtering does not blur it: x = 10.3 with left = 1 gives floor(11.8) = 11. The
          // pen itself keeps its fraction, so rounding errors do not add up along the line.
          const float x0 = std::floor(x + g.left + 0.5f), y0 = std::floor(y + g.top + 0.5f);
          const float x1 = x0 + static_cast<float>(g.width), y1 = y0 + static_cast<float>(g.height);
          const float s0 = static_cast<float>(g.x) / atlasSize;
          const float t0 = static_cast<float>(g.y) / atlasSize;
          const float s1 = static_cast<float>(g.x + g.width) / atlasSize;
          const float t1 = static_cast<float>(g.y + g.height) / atlasSize;
          data.insert(data.end(), {x0, y0, s0, t0, x1, y0, s1, t0, x1, y1, s1, t1,
                                   x0, y0, s0, t0, x1, y1, s1, t1, x0, y1, s0, t1});
        }
        // Done for blank glyphs as well, which is how spaces get their width.
        x += g.advance;
      }
      if (data.empty()) continue;
      glUniform4f(textU("uColor"), t.color.r, t.color.g, t.color.b, t.color.a);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, f->atlas);
      glBindBuffer(GL_ARRAY_BUFFER, textVbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                   data.data(), GL_STREAM_DRAW);
      // Four floats a vertex, position and atlas coordinates, and six vertices a glyph.
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(data.size() / 4));
      ++stats.drawCalls;
    }
  }

  // One view's 3-D draws: `lists` are its own or those it shares.
  void DrawView(const FrameList& frame, const View& view, const ViewDraws& lists,
                RenderAssets& assets, FrameStats& stats) {
    glViewport(view.x, view.y, view.width, view.height);
    // glClear ignores the viewport but keeps to the scissor box; without it, clearing one view
    // would wipe others sharing the same target.
    glEnable(GL_SCISSOR_TEST);
    glScissor(view.x, view.y, view.width, view.height);
    const Color bg = view.clearColor;
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    // The depth mask applies to glClear too: left off by an earlier draw, it would keep the old
    // depth values.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);  // the world is left-handed; the view flips z, so fronts wind clockwise
    glUseProgram(meshProgram);
    Uniforms& u = meshU;
    const Mat4 vp = view.projection * view.view;
    glUniformMatrix4fv(u("uViewProj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform3fv(u("uCameraPos"), 1, glm::value_ptr(view.position));
    glUniform3f(u("uAmbient"), 0.25f, 0.25f, 0.28f);
    glUniform1i(u("uMainTex"), 0);
    glUniform1f(u("uTime"), static_cast<float>(frame.time));
    if (frame.directional >= 0) {
      const LightData& d = frame.lights[static_cast<std::size_t>(frame.directional)];
      glUniform1i(u("uHasDirectional"), 1);
      glUniform3fv(u("uDirDirection"), 1, glm::value_ptr(d.direction));
      glUniform3fv(u("uDirColor"), 1, glm::value_ptr(d.color));
    } else {
      glUniform1i(u("uHasDirectional"), 0);
    }
    glUniform1i(u("uFog"), frame.fog.enabled ? 1 : 0);
    glUniform4f(u("uFogColor"), frame.fog.color.r, frame.fog.color.g, frame.fog.color.b, 1.0f);
    glUniform1f(u("uFogDensity"), frame.fog.density);
    glUniform1i(u("uFogMode"), static_cast<int>(frame.fog.mode));
    glUniform2f(u("uFogRange"), frame.fog.start, frame.fog.end);
    DrawBatches(frame, lists.opaque, assets, stats);
    // Transparent batches follow the opaque ones, whose depth values hide what lies behind them.
    glUseProgram(meshProgram);
    DrawBatches(frame, lists.transparent, assets, stats);
    DrawLines(frame, view, lists, stats);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }

  // Draws the following into `view.target`, the `slot`-th view's texture, with a depth buffer of
  // the slot's own.
  struct Target {
    GLuint fbo = 0, depth = 0;
    int width = 0, height = 0;
  };
  // One entry for each view index up to the highest that had a texture of its own; growing the
  // vector moves the entries, so references do not outlast a resize.
  std::vector<Target> targets;
  void BindTarget(std::size_t slot, const View& view) {
    if (targets.size() <= slot) targets.resize(slot + 1);
    Target& t = targets[slot];
    if (t.fbo == 0) {
      glGenFramebuffers(1, &t.fbo);
      glGenRenderbuffers(1, &t.depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    // The depth buffer must reach the view's far corner, not just match its size: a view at x =
    // 100 and 800 wide needs 900 columns.
    const int w = view.x + view.width, h = view.y + view.height;
    // Storage is made anew only when the size changes, so a steady view costs no allocation per
    // frame.
    if (t.width != w || t.height != h) {
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
      t.width = w;
      t.height = h;
    }
    // Attached on each call, since the view may name a different texture from one frame to the
    // next.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, view.target, 0);
  }

  // The window shows `view`'s texture, whole, as large as fits (the rest black).
  void Mirror(const View& view, int width, int height) {
    // Empty views are turned away before their size is used as a divisor.
    if (targets.empty() || view.width <= 0 || view.height <= 0) return;
    const Target& t = targets[0];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, view.target,
                           0);
    // The smaller ratio fits both ways. A 1440 x 1600 view in a 1280 x 800 window gives min(0.89,
    // 0.5) = 0.5, so 720 x 800, centred with 280 black columns on each side.
    const double scale = std::min(static_cast<double>(width) / view.width,
                                  static_cast<double>(height) / view.height);
    const int w = static_cast<int>(view.width * scale), h = static_cast<int>(view.height * scale);
    const int x = (width - w) / 2, y = (height - h) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(view.x, view.y, view.x + view.width, view.y + view.height, x, y, x + w, y + h,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Frees meshes not drawn for more than kEvictFrames. Submit calls this every 60th frame, so a
  // mesh goes 121 to 180 frames after its last use: last drawn in frame 60, it is freed in frame
  // 240. If it is drawn again later, Upload simply rebuilds it.
  void Evict() {
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (frame - it->second.lastUsed > kEvictFrames) {
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ebo);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
  }
};

// Opens the window and builds all that drawing needs up front. On failure it returns null with the
// reason in `error`; once `b` exists, an early return cleans up through ~Impl, and before that
// each path undoes its own steps.
std::unique_ptr<GlBackend> GlBackend::Create(const WindowOptions& o, EngineLog& log,
                                             std::string& error) {
  const DriverAllocations driver;  // SDL's video drivers and Mesa keep some memory for good
  if (o.offscreen) {
    // SDL reads the hint when the video subsystem starts, so it must be set first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  } else if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
             std::getenv("SDL_VIDEODRIVER") == nullptr) {
    error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = fmt::format("no video device ({})", SDL_GetError());
    return nullptr;
  }
  const std::string videoDriver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  // SDL can start with a driver that shows nothing, which would pass for success. A visible window
  // was asked for, so this is an error; there is no Impl yet, so the subsystem is closed here by
  // hand.
  if (!o.offscreen && (videoDriver == "offscreen" || videoDriver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = fmt::format("no display (SDL fell back to its {} driver)", videoDriver);
    return nullptr;
  }
  std::unique_ptr<GlBackend> b(new GlBackend());
  b->m_impl = std::make_unique<Impl>();
  Impl& im = *b->m_impl;
  im.log = &log;
  // These attributes apply to windows and contexts created afterwards, so they must come before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!o.offscreen) flags |= SDL_WINDOW_RESIZABLE;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  im.window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(1, o.width), std::max(1, o.height), flags);
  if (im.window == nullptr) {
    error = fmt::format("cannot open a window ({})", SDL_GetError());
    return nullptr;
  }
  im.context = SDL_GL_CreateContext(im.window);
  if (im.context == nullptr) {
    error = fmt::format("no OpenGL 3.3 core context ({})", SDL_GetError());
    return nullptr;
  }
  // Acts on the current context, which SDL_GL_CreateContext has just made current.
  SDL_GL_SetSwapInterval(o.vsync ? 1 : 0);
  im.meshProgram = gl::LinkProgram(gl::kMeshVertex, gl::kMeshFragment, error);
  // Each link runs only if the one before it worked, so `textProgram` is 0 after any failure and
  // one test covers all three, with `error` still holding the first message.
  if (im.meshProgram != 0)
    im.flatProgram = gl::LinkProgram(gl::kFlatVertex, gl::kFlatFragment, error);
  if (im.flatProgram != 0)
    im.textProgram = gl::LinkProgram(gl::kTextVertex, gl::kTextFragment, error);
  if (im.textProgram == 0) {
    error = "a shader did not compile: " + error;
    return nullptr;
  }
  im.meshU.Bind(im.meshProgram);
  im.flatU.Bind(im.flatProgram);
  im.textU.Bind(im.textProgram);
  glGenBuffers(1, &im.instanceVbo);
  glGenVertexArrays(1, &im.flatVao);
  glGenBuffers(1, &im.flatVbo);
  glBindVertexArray(im.flatVao);
  glBindBuffer(GL_ARRAY_BUFFER, im.flatVbo);
  glEnableVertexAttribArray(0);
  // Two groups of four floats, position and colour, 32 bytes a vertex. DrawFlat and the warm-up
  // draw below must fill the buffer in this layout.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                        reinterpret_cast<void*>(4 * sizeof(float)));
  glGenVertexArrays(1, &im.textVao);
  glGenBuffers(1, &im.textVbo);
  glBindVertexArray(im.textVao);
  glBindBuffer(GL_ARRAY_BUFFER, im.textVbo);
  glEnableVertexAttribArray(0);
  // Two floats of screen position and two of atlas coordinates, 16 bytes a vertex, as DrawTexts
  // writes them.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                        reinterpret_cast<void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  glGenTextures(1, &im.whiteTexture);
  glBindTexture(GL_TEXTURE_2D, im.whiteTexture);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter needs mipmaps, which this texture has none of; without this line
  // it would count as incomplete and not sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // One draw now, inside the scope above: the driver's shader compiler starts up (and keeps
  // what it keeps) here rather than in the first frame.
  {
    const float tri[24] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    glUseProgram(im.flatProgram);
    glBindVertexArray(im.flatVao);
    glBindBuffer(GL_ARRAY_BUFFER, im.flatVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Waits until the driver has really carried out the draw, so its work falls within this scope.
    // The picture is never presented: Submit clears the window's buffer before it draws.
    glFinish();
  }
  log.Info("Renderer: {} ({}) on SDL video driver {}",
           reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
           reinterpret_cast<const char*>(glGetString(GL_VERSION)), SDL_GetCurrentVideoDriver());
  return b;
}

// Defined here because Impl is complete only in this file.
GlBackend::~GlBackend() = default;

void GlBackend::SetVsync(bool on) {
  SDL_GL_SetSwapInterval(on ? 1 : 0);
}

SDL_Window* GlBackend::Window() const {
  return m_impl->window;
}

void* GlBackend::Context() const {
  return m_impl->context;
}

// `draw` runs in each Submit after everything else, so it appears on top and in captures. It may
// change blending and depth testing, which Submit sets again afterwards. `shutdown` runs once,
// from ~Impl, and a pair set later replaces this one without running its shutdown.
void GlBackend::SetOverlayDrawer(std::function<void()> draw, std::function<void()> shutdown) {
  m_impl->overlay = std::move(draw);
  m_impl->overlayShutdown = std::move(shutdown);
}

void GlBackend::Size(int& width, int& height) const {
  // In pixels, which on high-density displays can be more than the window's size in screen units.
  SDL_GL_GetDrawableSize(m_impl->window, &width, &height);
}

// Draws one frame and presents it. Views without a texture go straight to the window; those with
// one get their own framebuffer, and the window then shows the first of them.
FrameStats GlBackend::Submit(const FrameList& frame, RenderAssets& assets, bool capture) {
  Impl& im = *m_impl;
  ++im.frame;
  FrameStats stats;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, frame.width, frame.height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  int mirror = -1;  // the first view drawn into a texture of its own
  for (std::size_t i = 0; i < frame.views.size(); ++i) {
    const ViewDraws& v = frame.views[i];
    const bool own = v.view.target != 0;
    if (own) {
      im.BindTarget(i, v.view);
      if (mirror < 0) mirror = static_cast<int>(i);
    }
    im.DrawView(frame, v.view, DrawListsOf(frame, v), assets, stats);
    if (own) {
      // The screen-space layers cover each eye; the GUI stays on the window.
      glViewport(v.view.x, v.view.y, v.view.width, v.view.height);
      im.DrawOverlays(frame, stats);
      im.DrawTexts(frame, stats);
      // Back to the window, since the next view may have no texture of its own and would otherwise
      // be drawn into this one's.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
  }
  glViewport(0, 0, frame.width, frame.height);
  // The mirrored picture already contains the overlays and texts, so they are drawn on the window
  // only when there is no mirror.
  if (mirror >= 0) {
    im.Mirror(frame.views[static_cast<std::size_t>(mirror)].view, frame.width, frame.height);
  } else {
    im.DrawOverlays(frame, stats);
    im.DrawTexts(frame, stats);
  }
  if (im.overlay) im.overlay();
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  // Must come before the swap, after which the back buffer's contents are undefined.
  if (capture) {
    im.captured.width = frame.width;
    im.captured.height = frame.height;
    im.captured.rgba.resize(static_cast<std::size_t>(frame.width) *
                            static_cast<std::size_t>(frame.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE,
                 im.captured.rgba.data());
    // Blending leaves varying alpha in the window's buffer; the capture is made opaque so that it
    // looks like what was on screen.
    for (std::size_t i = 3; i < im.captured.rgba.size(); i += 4) im.captured.rgba[i] = 255;
    im.hasCapture = true;
  }
  SDL_GL_SwapWindow(im.window);
  if (im.frame % 60 == 0) im.Evict();
  return stats;
}

// Gives a copy of the last frame submitted with `capture` set, which may be older than the last
// frame shown. False, with `out` untouched, until there has been one.
bool GlBackend::ReadPixels(Image& out) {
  if (!m_impl->hasCapture) return false;
  out = m_impl->captured;
  return true;
}

}  // namespace eva
