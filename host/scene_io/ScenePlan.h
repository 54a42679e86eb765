#pragma once
// What a scene file becomes before anything is built: the plan of objects, components and
// bindings that SceneReader.cpp reads and SceneFile.cpp checks and builds. Internal to scene_io.
//
// Memory stays linear in the input: an object keeps its own name and a link to its parent, never
// a path or a JSON path string. Paths are interned (one entry per distinct path, keyed by the
// parent's path and the name) and JSON paths are written out only when an error names one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/FieldCodec.h"
#include "host/core/Registry.h"
#include "host/scene_io/SceneFile.h"

namespace eva {

inline constexpr int kMaxChildDepth = 200;  // nesting of children
inline constexpr int kMaxUseDepth = 16;     // templates using templates
inline constexpr std::size_t kMaxErrors = 50;
// Names, ids and tags: every snapshot line repeats each ancestor's name in an object's path.
inline constexpr std::size_t kMaxNameBytes = 256;
// Transforms: products of positions and scales (an object's place in the world, a collider's
// size in it, the navigation grid) stay far inside the float range, and a float at these
// magnitudes still places things to the metre. The same bounds hold for each object's scale in
// the world (its parents' scales multiplied in) and its distance from its root's origin.
inline constexpr double kMaxCoordinate = 1e7;  // metres, 10,000 km
inline constexpr double kMaxScale = 1e6;

// Where a value sits in its file: the parent's JSON path, then "/member/index". The root of a
// file has no member.
struct PlanLoc {
  int parent = -1;
  const char* member = nullptr;
  std::uint32_t index = 0;
};

struct PlanComponent {
  const KindInfo* kind = nullptr;
  bool enabled = true;
  bool hasFields = false;
  Json fields;
  int file = 0;
  int loc = -1;  // of the object that lists it, in `file`
  std::uint32_t index = 0;
};

struct PlanObject {
  std::string name;
  std::string id;
  std::string tag = "Untagged";
  bool active = true;
  Vec3 position{0.0f};
  Vec3 euler{0.0f};
  Vec3 scale{1.0f};
  int parent = -1;
  bool isTemplate = false;
  std::vector<int> children;
  std::vector<PlanComponent> components;
  int pathId = -1;
  int file = 0;
  int loc = -1;
};

struct PlanBinding {
  Binding::ControlType control = Binding::ControlType::Key;
  std::string controlName;
  Key key = Key::None;
  Binding::ActionType action = Binding::ActionType::Activate;
  int target = -1;
  int component = -1;  // index into the target's components (Call, Enable, Disable)
  int operation = -1;
  bool hasArgument = false;  // Call: the operation's argument, checked against its type
  Json argument;
};

// A growable array whose elements never move: growing the plan never copies it (no peak of two
// copies), and views into its strings stay valid.
template <class T, std::size_t kChunk = 256>
class ChunkedVector {
 public:
  std::size_t size() const { return m_size; }
  T& operator[](std::size_t i) { return m_chunks[i / kChunk][i % kChunk]; }
  const T& operator[](std::size_t i) const { return m_chunks[i / kChunk][i % kChunk]; }
  T& emplace_back() {
    if (m_size % kChunk == 0) m_chunks.push_back(std::make_unique<T[]>(kChunk));
    return (*this)[m_size++];
  }
  T& back() { return (*this)[m_size - 1]; }

 private:
  std::vector<std::unique_ptr<T[]>> m_chunks;
  std::size_t m_size = 0;
};

class ParsedScene {
 public:
  std::vector<std::string> files;  // [0] is the scene file, then template files
  std::vector<PlanLoc> locs;
  ChunkedVector<PlanObject> objects;
  std::vector<int> roots;
  std::vector<int> templateRoots;
  std::vector<PlanBinding> bindings;
  Json bindingDocs;  // the scene's "bindings" list, read after everything else
  bool hasBindings = false;
  SceneSettings settings;
  std::map<std::string, int, std::less<>> ids;
  std::filesystem::path root;  // asset paths are relative to it
  // The assets its fields name, loaded while validating, so that building reads no file again.
  mutable std::vector<std::shared_ptr<const Asset>> assets;

  // Interned paths: {parent path, in templates?, name} -> path id; per path id, the objects.
  struct PathKey {
    int parent;
    bool templ;
    std::string_view name;
    bool operator==(const PathKey&) const = default;
  };
  struct PathKeyHash {
    std::size_t operator()(const PathKey& k) const {
      return std::hash<std::string_view>()(k.name) * 31 + static_cast<std::size_t>(k.parent) * 2 +
             (k.templ ? 1 : 0);
    }
  };
  std::unordered_map<PathKey, int, PathKeyHash> pathIds;
  std::vector<std::vector<int>> pathObjects;

  // The JSON path of a location, "/objects/2/children/0".
  std::string Where(int loc) const;
  // An object's path for messages, "/Level/Door" (very long names are cut).
  std::string PathOf(int object) const;
  // The objects at a path ("/Level/Door"): the scene's objects first, then the templates'.
  const std::vector<int>* FindPath(std::string_view path) const;
};

// Collects errors: the first kMaxErrors are kept, the rest only counted. Work that only serves
// a message (a suggestion) is skipped once no more messages are kept.
class ErrorSink {
 public:
  ErrorSink(ParsedScene& scene, std::vector<SceneError>& errors)
      : m_scene(scene), m_errors(errors) {}
  void Error(int file, std::string where, std::string message);
  void Error(const std::string& file, std::string where, std::string message);
  bool Reporting() const { return m_count < kMaxErrors; }
  bool TooMany() const { return m_count >= kMaxErrors || m_full; }
  void SetFull() { m_full = true; }
  // Adds one line for the errors past the cap ("and 12 more errors").
  void Close(const std::string& file);
  bool Full() const { return m_full; }

 private:
  ParsedScene& m_scene;
  std::vector<SceneError>& m_errors;
  std::size_t m_count = 0;
  bool m_full = false;
};

// " (did you mean \"X\"?)" for the candidate nearest to `name`, or "".
std::string Suggest(std::string_view name, const std::vector<std::string_view>& candidates);

// Reads scene text (and the template files it uses) into `scene`. `dir` is the folder "use"
// paths start from, `root` the folder they must stay in. False when the scene file itself is
// not JSON (nothing was read).
bool ReadSceneText(const Registry& registry, std::string_view text, ParsedScene& scene,
                   const std::filesystem::path& dir, const std::filesystem::path& root,
                   const SceneLimits& limits, ErrorSink& errors);
// Interns every object's path.
void IndexPaths(ParsedScene& scene);
// True when `target` (made canonical) lies inside `root`.
bool InsideFolder(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace eva
