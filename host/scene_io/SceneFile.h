#pragma once
// Scene files and the scene list (docs/scene-format.md).
//
// Loading is two steps. Parse reads a scene file, follows its "use" references to template
// files, and validates everything against the registry: structure, kinds, fields, field types,
// ids and references. Any problem is collected as an error naming the file and the JSON path;
// a scene with errors builds nothing. Build then creates the objects in the engine's world,
// sets every field, installs the bindings and runs the activation pass.
//
// Any input gives errors or a scene, never a crash, a hang or memory without bound: files are read
// under the limits of DataFile.h (regular files, size, JSON nesting), a load under SceneLimits
// (objects), and the reading itself keeps memory linear in the file (SceneReader.cpp).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>  // the schema, kinds and snapshots are returned as JSON

#include "host/core/Engine.h"
#include "host/core/FieldCodec.h"

namespace eva {

class Registry;

struct SceneError {
  std::string file;
  std::string path;  // JSON path, "/objects/0/components/1/fields/speed"
  std::string message;
  std::string Text() const;
};

class ParsedScene;

// How much one load may read. Every object counts, those that template files add included.
struct SceneLimits {
  std::size_t maxObjects = 1'000'000;
};

// Parses and validates one scene file. `root` bounds the template files it may use: a "use"
// path is relative to the scene file's folder and must stay inside `root`.
std::shared_ptr<ParsedScene> ParseSceneFile(const Registry& registry,
                                            const std::filesystem::path& file,
                                            const std::filesystem::path& root,
                                            std::vector<SceneError>& errors,
                                            const SceneLimits& limits = {});
// The same for scene text already in memory (`fileName` names it in errors).
std::shared_ptr<ParsedScene> ParseSceneText(const Registry& registry, std::string_view text,
                                            const std::string& fileName,
                                            const std::filesystem::path& root,
                                            std::vector<SceneError>& errors,
                                            const SceneLimits& limits = {});
// Builds a parsed scene into the engine's world (which should be empty).
void BuildScene(const ParsedScene& scene, Engine& engine);
std::size_t ObjectCount(const ParsedScene& scene);

// A folder with "scenelist.json" and one file per scene.
class DirectorySceneSource final : public SceneSource {
 public:
  // Reads the scene list; errors name the list file.
  static std::unique_ptr<DirectorySceneSource> Open(const Registry& registry,
                                                    const std::filesystem::path& dir,
                                                    std::vector<SceneError>& errors);
  int Count() const override { return static_cast<int>(m_entries.size()); }
  std::string NameAt(int index) const override;
  int IndexOf(std::string_view name) const override;
  std::function<void(Engine&)> Prepare(int index, std::string& error) override;
  std::filesystem::path FileAt(int index) const;
  const std::filesystem::path& Dir() const { return m_dir; }

 private:
  struct Entry {
    std::string name;
    std::filesystem::path file;
  };
  DirectorySceneSource(const Registry& registry, std::filesystem::path dir)
      : m_registry(registry), m_dir(std::move(dir)) {}
  const Registry& m_registry;
  std::filesystem::path m_dir;
  std::vector<Entry> m_entries;
};

// JSON Schema of a scene file, generated from the registry.
OrderedJson SceneSchema(const Registry& registry);
// Every registered kind with its fields, defaults and operations.
OrderedJson KindsJson(const Registry& registry);
// A snapshot of the running scene: objects with path, id, tag, flags, world position and Euler
// angles, and components with kind, enabled flag, tunable fields, the hidden and internal fields
// ("internal"), what the kind's snapshot writer adds ("state", "agent"), and the routines and
// calls under way (docs/cli.md, "Snapshots").
OrderedJson SceneSnapshot(Engine& engine);

}  // namespace eva
