// Models and materials as an attacker or a careless exporter writes them: each is one error naming
// the file and the place, in bounded time and memory, and nothing outside the scene folder is
// read. Large files are made sparse at test time, so nothing large is committed or written.

#include <sys/stat.h>

#include <fstream>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/assets/Asset.h"
#include "host/core/Log.h"
#include "host/render/Material.h"
#include "host/render/RenderService.h"
#include "host/render/Renderers.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

// The temporary stream is destroyed at the end of its statement, so the bytes are on disk before
// the caller goes on to load the file. Binary mode and a sized view keep zero bytes and line ends
// as given.
void Write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A file of `bytes` bytes that takes no room on disk.
void Sparse(const fs::path& file, std::uintmax_t bytes) {
  // resize_file works on an existing file only, so an empty one is created first. The grown part
  // is a hole that reads as zeros.
  Write(file, "");
  fs::resize_file(file, bytes);
}

// One triangle: three positions in buffer 0 (inline unless the test says otherwise).
json Triangle() {
  // Count, view and buffer fit exactly: 3 elements of 3 four-byte floats are 36 bytes, the length
  // of the view and of the buffer. A row that raises the count or the offset by itself therefore
  // runs past an end at once.
  return json::parse(R"({
    "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "buffers": [{"byteLength": 36, "uri":
      "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}]})");
}

// Builds a binary glTF from a JSON chunk and a BIN chunk. `binLength` is what the BIN chunk's
// header announces and is written as given, whatever the size of `bin`, while the file's total
// length is computed from the real bytes. A row can so make the chunk header lie alone.
std::string Glb(const std::string& jsonText, std::string_view bin, std::uint32_t binLength) {
  // Chunks in a .glb are aligned to 4 bytes, and JSON is padded with spaces, which a parser skips.
  // A text of 10 bytes grows to 12.
  std::string js = jsonText;
  while (js.size() % 4 != 0) js += ' ';
  // Lowest byte first, as the format asks, on a host of either byte order: 44 gives the bytes 44,
  // 0, 0, 0.
  const auto le = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // 20 is the 12-byte file header plus the 8-byte header of the JSON chunk; the 8 after it is the
  // header of the BIN chunk.
  const auto length = static_cast<std::uint32_t>(20 + js.size() + 8 + bin.size());
  // The tag "BIN\0" needs its explicit length of 4: built from the bare literal, the string would
  // stop before the zero byte and shift all that follows by one.
  return "glTF" + le(2) + le(length) + le(static_cast<std::uint32_t>(js.size())) + "JSON" + js +
         le(binLength) + std::string("BIN\0", 4) + std::string(bin);
}

// Depth 3 gives "[[[]]]". Each level is the first item of the one around it, so a JSON path into
// it repeats "/0".
std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One row of the table. `make` is called with an existing, empty scene folder and creates any
// subfolder itself. `expected` is searched for anywhere in the error, so a row may give just the
// telling part; a row that loads must yield the triangle's three vertices.
struct Hostile {
  const char* what;
  std::function<void(const fs::path& scene)> make;  // writes scene/models/m.gltf and more
  const char* expected;                             // part of the error; "" for a clean load
  const char* file = "models/m.gltf";
};

void Model(const fs::path& scene, const json& doc) {
  Write(scene / "models/m.gltf", doc.dump());
}

// Replaces the whole buffer entry, so the inline data is gone and the bytes have to come from
// `uri`. The view still asks for 36 bytes, which the default length just covers. The URI goes in
// unescaped, so a row can spell it as it likes.
json WithBuffer(std::string uri, int byteLength = 36) {
  json doc = Triangle();
  doc["buffers"][0] = {{"byteLength", byteLength}, {"uri", std::move(uri)}};
  return doc;
}

// Built once and shared. The lambdas capture nothing and get the folder as an argument, so a row
// keeps no state from one run to the next.
const std::vector<Hostile>& HostileModels() {
  static const std::vector<Hostile> rows = {
      {"a buffer beside the model",
       [](const fs::path& s) {
         Write(s / "models/b.bin", std::string(36, '\0'));
         Model(s, WithBuffer("b.bin"));
       },
       ""},
      {"a buffer in a sibling folder, spelled with ..",
       [](const fs::path& s) {
         Write(s / "buffers/b.bin", std::string(36, '\0'));
         // "%2E" is an escaped dot, so the file is found only if the URI is decoded before it is
         // looked up. From models/ the path climbs one level and stays inside the scene folder.
         Model(s, WithBuffer("../buffers/b%2Ebin"));
       },
       ""},
      {"a buffer outside the scene folder",
       [](const fs::path& s) {
         // The file does exist, in the temporary folder that holds the scene folder, so the error
         // must come from where it lies and not from its absence.
         Write(s / "../secret.bin", std::string(36, '\0'));
         Model(s, WithBuffer("../../secret.bin"));
       },
       "/buffers/0/uri: buffer file \"../../secret.bin\" lies outside the scene folder"},
      {"a buffer through a symbolic link out of the folder",
       [](const fs::path& s) {
         Write(s / "../secret.bin", std::string(36, '\0'));
         // The link needs its folder now; Model() would create it only after the link is made.
         fs::create_directories(s / "models");
         // The URI is a plain name without "..", so comparing the spelling of paths cannot catch
         // this one: the link has to be resolved first.
         fs::create_symlink(s / "../secret.bin", s / "models/link.bin");
         Model(s, WithBuffer("link.bin"));
       },
       "/buffers/0/uri: buffer file \"link.bin\" lies outside the scene folder"},
      {"a buffer at an absolute path",
       [](const fs::path& s) { Model(s, WithBuffer("/etc/passwd")); },
       "/buffers/0/uri: buffer file \"/etc/passwd\": a path is relative to the model"},
      {"a FIFO as a buffer",
       [](const fs::path& s) {
         fs::create_directories(s / "models");
         // Opening a FIFO to read normally waits for a writer, and none comes here, so a loader
         // that opened it before checking its type would hang the test. A failed ASSERT leaves
         // this lambda only; the calling test goes on.
         ASSERT_EQ(::mkfifo((s / "models/pipe.bin").c_str(), 0600), 0);
         Model(s, WithBuffer("pipe.bin"));
       },
       "/buffers/0/uri: buffer file \"pipe.bin\" is a FIFO, not a regular file"},
      {"a missing buffer", [](const fs::path& s) { Model(s, WithBuffer("gone.bin")); },
       "/buffers/0/uri: buffer file \"gone.bin\" does not exist"},
      {"a 1 GB buffer",
       [](const fs::path& s) {
         Sparse(s / "models/huge.bin", std::uintmax_t{1} << 30);
         Model(s, WithBuffer("huge.bin"));
       },
       "/buffers/0/uri: buffer file \"huge.bin\" is larger than 64 MiB"},
      {"one 40 MiB buffer named twice",
       [](const fs::path& s) {
         Sparse(s / "models/big.bin", std::uintmax_t{40} << 20);
         // Each 40 MiB buffer is under the 64 MiB limit, but two make 80 MiB. The limit is on the
         // sum, a file named twice counts twice, and the error falls on the second entry.
         json doc = WithBuffer("big.bin", 40 << 20);
         doc["buffers"].push_back(doc["buffers"][0]);
         Model(s, doc);
       },
       "/buffers/1/uri: buffer file \"big.bin\": the model's buffer files hold more than 64 MiB"},
      {"a buffer of no bytes", [](const fs::path& s) { Model(s, WithBuffer("x.bin", 0)); },
       "/buffers/0/byteLength: expected a whole number of bytes, at least 1"},
      {"a 6 GB image is never read",
       [](const fs::path& s) {
         // 6 << 30 does not fit in 32 bits, hence the wide type on the left of the shift.
         Sparse(s / "models/huge.png", std::uintmax_t{6} << 30);
         json doc = Triangle();
         // The second image does not exist, yet the row expects a load without error: the mesh
         // loader must not open image files, whether huge or absent.
         doc["images"] = {{{"uri", "huge.png"}}, {{"uri", "missing.png"}}};
         doc["textures"] = {{{"source", 0}}};
         Model(s, doc);
       },
       ""},
      {"an image outside the scene folder",
       [](const fs::path& s) {
         json doc = Triangle();
         // Unlike the size or existence of an image, its location is checked even when only the
         // mesh is wanted.
         doc["images"] = {{{"uri", "../../../../etc/passwd"}}};
         Model(s, doc);
       },
       "/images/0/uri: image file \"../../../../etc/passwd\" lies outside the scene folder"},
      {"a 100 MB model file", [](const fs::path& s) { Sparse(s / "models/m.gltf", 100 << 20); },
       "it is larger than 64 MiB, the limit for a data file"},
      {"a model that is a FIFO",
       [](const fs::path& s) {
         fs::create_directories(s / "models");
         ASSERT_EQ(::mkfifo((s / "models/m.gltf").c_str(), 0600), 0);
       },
       "is not a plain file"},
      {"extras nested 20,000 deep",
       [](const fs::path& s) {
         std::string text = Triangle().dump();
         // Position 1 is just after the opening brace. The nesting is spliced in as text because
         // dump() of a json value that deep would itself recurse once per level.
         text.insert(1, "\"extras\": " + Nested(20'000) + ", ");
         Write(s / "models/m.gltf", text);
       },
       "/extras/0/0/0/"},
      {"the JSON chunk of a .glb nested 20,000 deep",
       [](const fs::path& s) {
         std::string text = Triangle().dump();
         text.insert(1, "\"extras\": " + Nested(20'000) + ", ");
         Write(s / "models/m.glb", Glb(text, std::string(4, '\0'), 4));
       },
       "in the JSON chunk: /extras/0/0/", "models/m.glb"},
      {"a .glb whose BIN chunk runs past the file",
       [](const fs::path& s) {
         // The chunk announces 44 bytes and 36 follow, so it ends 8 bytes past the file.
         Write(s / "models/m.glb", Glb(Triangle().dump(), std::string(36, '\0'), 44));
       },
       "its BIN chunk runs past the end of the file", "models/m.glb"},
      {"an accessor count that overflows the bounds check",
       [](const fs::path& s) {
         json doc = Triangle();
         // In 64 bits (2^62 + 1) * 12 wraps round to 12, which would seem to fit the 36-byte view.
         // The check must hold without trusting that product.
         doc["accessors"][0]["count"] = (std::uint64_t{1} << 62) + 1;
         Model(s, doc);
       },
       "/accessors/0: 4611686018427387905 elements of 12 bytes from byte 0 run past the end of "
       "buffer view 0 (36 bytes)"},
      {"a stride shorter than an element",
       [](const fs::path& s) {
         json doc = Triangle();
         doc["bufferViews"][0]["byteStride"] = 4;
         // With a stride of 4 the seventh element starts at byte 24 and ends at 36, exactly the
         // end of the view. The bounds are thus met, and only the rule on the stride can refuse
         // the file.
         doc["accessors"][0]["count"] = 7;
         Model(s, doc);
       },
       "/bufferViews/0: a stride of 4 bytes is less than the 12-byte elements of accessor 0"},
      {"a view past the end of its buffer",
       [](const fs::path& s) {
         json doc = Triangle();
         // 24 + 36 = 60, past the 36 bytes of the buffer.
         doc["bufferViews"][0]["byteOffset"] = 24;
         Model(s, doc);
       },
       "/bufferViews/0: 36 bytes from byte 24 run past the end of buffer 0 (36 bytes)"},
      {"positions that are not VEC3",
       [](const fs::path& s) {
         json doc = Triangle();
         doc["accessors"][0]["type"] = "SCALAR";
         Model(s, doc);
       },
       "/accessors/0: expected 3 floats per element"},
      {"indices of doubles",
       [](const fs::path& s) {
         json doc = Triangle();
         // Three doubles take 24 bytes and fit the view, so the component type is the one thing
         // wrong.
         doc["accessors"].push_back(
             {{"bufferView", 0}, {"componentType", 5130}, {"count", 3}, {"type", "SCALAR"}});
         doc["meshes"][0]["primitives"][0]["indices"] = 1;
         Model(s, doc);
       },
       "/accessors/1: indices of an unsupported type"},
      {"each node naming the next twice",
       [](const fs::path& s) {
         json doc = Triangle();
         doc["nodes"] = json::array();
         // Node i places node i + 1 twice, so the last node would be placed 2^40 times by a file
         // of 41 nodes. The chain is 41 levels deep, under the limit of 64, which leaves the limit
         // on placed nodes to stop it.
         for (int i = 0; i < 40; ++i) doc["nodes"].push_back({{"children", {i + 1, i + 1}}});
         doc["nodes"].push_back({{"mesh", 0}});
         Model(s, doc);
       },
       "/nodes: the scene places more than 100000 nodes"},
      {"a node that is its own child",
       [](const fs::path& s) {
         json doc = Triangle();
         // One child per level adds few nodes, so here the depth limit is reached long before the
         // limit on their number.
         doc["nodes"][0]["children"] = {0};
         Model(s, doc);
       },
       "/nodes/0: nodes nest deeper than 64 levels"},
      {"a node naming a missing mesh",
       [](const fs::path& s) {
         json doc = Triangle();
         doc["nodes"][0]["mesh"] = 5;
         Model(s, doc);
       },
       "/nodes/0/mesh: mesh 5 does not exist"},
      {"a transform that overflows",
       [](const fs::path& s) {
         json doc = Triangle();
         // 3e38 is still within a float, so each scale is valid alone; their product along the
         // chain, 9e76, is not.
         doc["nodes"] = json::parse(R"([{"children": [1], "scale": [3e38, 3e38, 3e38]},
                                         {"mesh": 0, "scale": [3e38, 3e38, 3e38]}])");
         Model(s, doc);
       },
       "/meshes/0/primitives/0: vertex 0 is not at a finite position"},
      {"a translation beyond the range of a float",
       [](const fs::path& s) {
         json doc = Triangle();
         // 1e300 is finite as the double JSON parsing yields and becomes out of range only as a
         // float.
         doc["nodes"][0]["translation"] = {1e300, 0, 0};
         Model(s, doc);
       },
       "/meshes/0/primitives/0: vertex 0 is not at a finite position"},
  };
  return rows;
}

TEST(HostileModels, EachIsOneErrorNamingTheFileAndThePlace) {
  for (const Hostile& row : HostileModels()) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    // The scene is a subfolder so that files written to "../" by a row still land in the temporary
    // folder and go away with it.
    const fs::path scene = dir / "scene";
    fs::create_directories(scene);
    row.make(scene);
    EngineLog log;
    RenderAssets assets(scene, log);
    std::string error;
    const auto mesh = assets.LoadMesh(row.file, error);
    if (std::string_view(row.expected).empty()) {
      // ASSERT ends the whole test, not just this row, and keeps the null mesh from being
      // dereferenced below.
      ASSERT_TRUE(mesh) << error;
      EXPECT_EQ(mesh->vertices.size(), 3u);
      continue;
    }
    EXPECT_FALSE(mesh);
    // rfind from position 0 can match only at the start, so this means "begins with": the error
    // has to open with the mesh's name.
    EXPECT_EQ(error.rfind(fmt::format("mesh \"{}\"", row.file), 0), 0u) << error;
    EXPECT_NE(error.find(row.expected), std::string::npos) << error;
  }
}

// Read with a scene, each hostile file is one error at the JSON path that names it, and the
// scene's other errors are listed too.
TEST(HostileModels, AScenesHostileFilesAreEachOneLoadError) {
  TempDir dir;
  // Here the temporary folder itself is the scene folder. outside.bin is never created, so the
  // expected message also shows that the place is judged before existence.
  Model(dir.Path(), WithBuffer("../../../outside.bin"));
  json overflow = Triangle();
  // 2^63 * 12 wraps to 0 in 64 bits, another product that would pass a careless bounds check. The
  // value needs an unsigned type.
  overflow["accessors"][0]["count"] = std::uint64_t{1} << 63;
  Write(dir / "models/n.gltf", overflow.dump());
  const std::string scene = R"({"objects": [{"name": "A", "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "models/m.gltf"}}]},
    {"name": "B", "components": [{"kind": "MeshFilter", "fields": {"mesh": "models/n.gltf"}},
      {"kind": "MeshRenderer", "fields": {"materials": [{"textureOffset": [1e300, 0]}]}}]}]})";
  std::vector<SceneError> errors;
  EXPECT_FALSE(ParseSceneText(TestRegistry(), scene, "scene.json", dir.Path(), errors));
  // The count has to be asserted before the entries are indexed; the conditional keeps the failure
  // message itself from reading an empty list.
  ASSERT_EQ(errors.size(), 3u) << (errors.empty() ? "" : errors[0].Text());
  EXPECT_EQ(errors[0].path, "/objects/0/components/0/fields/mesh");
  EXPECT_NE(errors[0].message.find("/buffers/0/uri: buffer file \"../../../outside.bin\" lies "
                                   "outside the scene folder"),
            std::string::npos)
      << errors[0].Text();
  EXPECT_EQ(errors[1].path, "/objects/1/components/0/fields/mesh");
  EXPECT_NE(errors[1].message.find("/accessors/0: 9223372036854775808 elements"), std::string::npos)
      << errors[1].Text();
  EXPECT_EQ(errors[2].path, "/objects/1/components/1/fields/materials");
}

// A library that throws inside a loader (a range check, an allocation) fails that one file, as
// a load error naming it, whatever the asset's kind.
TEST(HostileModels, ALoaderThatThrowsIsALoadErrorOfItsFile) {
  TempDir dir;
  Write(dir / "a.bin", "x");
  struct Row {
    AssetLoader loader;
    const char* expected;
  };
  // The loaders ignore their arguments and throw at once. The text of an ordinary exception is
  // quoted in the error, while bad_alloc gets a sentence of its own.
  const Row rows[] = {
      {[](const fs::path&, const fs::path&, std::string&) -> std::shared_ptr<Asset> {
         throw std::out_of_range("vector::_M_range_check: __n (which is 0) >= this->size()");
       },
       "thing \"a.bin\": cannot be read: its reader failed (vector::_M_range_check"},
      {[](const fs::path&, const fs::path&, std::string&) -> std::shared_ptr<Asset> {
         throw std::bad_alloc();
       },
       "thing \"a.bin\": cannot be read: there is not enough memory for what it describes"},
  };
  for (const Row& r : rows) {
    std::string error;
    AssetCache::Failure failure = AssetCache::Failure::None;
    // Both rows ask the shared cache for the same file and type, so the second gets its own
    // message only if the first failure is not handed out again. `failure` starts as None, which
    // shows that Load sets it.
    EXPECT_FALSE(AssetCache::Shared().Load(dir.Path(), "a.bin", typeid(Row), "thing", r.loader,
                                           error, &failure));
    EXPECT_EQ(failure, AssetCache::Failure::Unreadable);
    EXPECT_EQ(error.rfind(r.expected, 0), 0u) << error;
  }
}

TEST(HostileMaterials, EachIsOneErrorNamingTheFileAndThePlace) {
  struct Row {
    const char* what;
    std::function<void(const fs::path& file)> make;
    const char* expected;
  };
  // The sparse file is one byte over 64 MiB. The numbers 1e300 and -1e39 are fine as doubles but
  // exceed a float's range of about 3.4e38 either way.
  const Row rows[] = {
      {"nested 20,000 deep",
       [](const fs::path& f) { Write(f, R"({"floats": )" + Nested(20'000) + "}"); },
       "material \"m.json\": /floats/0/0/0/"},
      {"over the size limit", [](const fs::path& f) { Sparse(f, (64 << 20) + 1); },
       "material \"m.json\": it is larger than 64 MiB, the limit for a data file"},
      {"a float beyond the range of a float",
       [](const fs::path& f) { Write(f, R"({"textureScale": [1e300, 1]})"); },
       "material \"m.json\": /textureScale: item 0: 1e+300 is beyond the range of a float"},
      {"a named float beyond the range",
       [](const fs::path& f) { Write(f, R"({"floats": {"_WaveForce": -1e39}})"); },
       "material \"m.json\": /floats/_WaveForce: -1e+39 is beyond the range of a float"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    r.make(dir / "m.json");
    EngineLog log;
    RenderAssets assets(dir.Path(), log);
    std::string error;
    EXPECT_FALSE(assets.LoadMaterial("m.json", error));
    EXPECT_EQ(error.rfind(r.expected, 0), 0u) << error;
  }
}

// Colours are clamped to the 0..1 the shaders take, with one warning however many renderers and
// frames draw the material.
TEST(HostileMaterials, ColoursOutsideTheShadersRangeAreClampedWithOneWarning) {
  HostContext ctx;
  // Clamping turns 1e300 into 1 and -5 into 0 and leaves 0.5 and 1 alone. The file must be written
  // before ctx.Load names it.
  Write(ctx.Dir() / "loud.json", R"({"shader": "Unlit/Color", "color": [1e300, -5, 0.5, 1]})");
  GameOptions o;
  o.assetRoot = ctx.Dir();
  ctx.UseServices(o);
  ctx.Load(R"({"objects": [
    {"name": "Camera", "components": [{"kind": "Camera"}]},
    {"name": "A", "position": [0, 0, 5], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}},
      {"kind": "MeshRenderer", "fields": {"materials": ["loud.json"]}}]},
    {"name": "B", "position": [1, 0, 5], "components": [
      {"kind": "MeshFilter", "fields": {"mesh": "cube"}},
      {"kind": "MeshRenderer", "fields": {"materials": ["loud.json"]}}]}]})");
  // Two renderers over three frames give six chances to warn, and one warning is expected.
  ctx.StepFrames(3);
  const auto warnings = ctx.Lines(LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u) << ctx.LogText();
  EXPECT_NE(warnings[0].find("material \"loud.json\": /color: [1e+300, -5, 0.5, 1] has channels "
                             "outside 0..1; drawn as [1, 0, 0.5, 1]"),
            std::string::npos)
      << warnings[0];
  const auto& frame = ctx.engine.FindService<RenderService>()->LastFrame();
  ASSERT_FALSE(frame.views[0].opaque.empty());
  const Color c = frame.views[0].opaque[0].material->color;
  // Exact comparison is sound here, since 0, 0.5 and 1 have exact float values.
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 0.0f);
  EXPECT_EQ(c.b, 0.5f);
  // An out-of-range colour is a warning only, in contrast to an out-of-range textureScale, which
  // fails the material.
  EXPECT_EQ(ctx.Errors(), 0u) << ctx.LogText();
}

}  // namespace
}  // namespace eva::test
