// Every ```json block of README.md and docs/*.md is checked against the code, so that an
// example cannot name a field, kind, operation or member that does not exist.
//
// - A whole scene (it has "objects") is validated by the real loader as written, with
//   tests/fixtures/docs as its folder (for the template files it uses).
// - A scene list, an input timeline, a material (it has "shader"): their own readers.
// - A fragment (a component, an object, a binding, a list of bindings, a scene's "bindings"
//   member) is wrapped into a minimal scene. The scene around a fragment is not shown, so the
//   objects its references name are supplied: an object with that id, carrying the component
//   the reference asks for ("door#Animator"), or a kind with the operation a call names.
// - A snapshot (docs/cli.md) must have the members a real snapshot has.
// - A level's goal (docs/levels.md, it has "goal"): the level bots' test reads it.
// The demo in scenes/ is checked the same way: every scene of its list validates.
//
// A block whose nearest line above starts with "(invalid:" shows a mistake: it must fail. When
// an unlabelled ``` block follows it, that block shows the errors: each of its lines must be an
// error the check reports ("file: /path: message", the file name aside).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/Game.h"
#include "host/input/Timeline.h"
#include "host/render/Material.h"
#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"
#include "support/LevelGoals.h"

namespace eva::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Example {
  std::string where;  // "docs/scene-format.md:15"
  std::string text;
  bool invalid = false;
  std::vector<std::string> expectedErrors;  // "/path: message"
};

std::vector<Example> ReadExamples(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Example> examples;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```json") continue;
    Example e;
    e.where = fmt::format("{}:{}", name, i + 1);
    for (std::size_t k = i; k-- > 0;)
      if (!lines[k].empty()) {
        e.invalid = lines[k].starts_with("(invalid:");
        break;
      }
    std::size_t j = i + 1;
    for (; j < lines.size() && lines[j] != "```"; ++j) e.text += lines[j] + "\n";
    // The errors of an invalid example: the next block, if it is a plain one.
    std::size_t k = j + 1;
    while (k < lines.size() && lines[k].empty()) ++k;
    if (e.invalid && k < lines.size() && lines[k] == "```")
      for (++k; k < lines.size() && lines[k] != "```"; ++k) {
        const auto colon = lines[k].find(": ");
        e.expectedErrors.push_back(colon == std::string::npos ? lines[k]
                                                              : lines[k].substr(colon + 2));
      }
    examples.push_back(std::move(e));
    i = j;
  }
  return examples;
}

std::vector<Example> AllExamples() {
  const fs::path root = EVA_SOURCE_DIR;
  std::vector<fs::path> files{root / "README.md"};
  for (const auto& entry : fs::directory_iterator(root / "docs"))
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Example> all;
  for (const fs::path& f : files)
    for (Example& e : ReadExamples(f, fs::relative(f, root).string())) all.push_back(std::move(e));
  return all;
}

// A fragment may be a member ("bindings": [...]) or several values separated by commas.
std::optional<json> ParseLoosely(const std::string& text) {
  for (const std::string& t : {text, "{" + text + "}", "[" + text + "]"}) {
    try {
      return json::parse(t);
    } catch (const json::exception&) {
    }
  }
  return std::nullopt;
}

bool IsBinding(const json& j) {
  return j.is_object() && (j.contains("key") || j.contains("button") || j.contains("gui"));
}

// --- the minimal scene around a fragment --------------------------------------------------------

class Stubs {
 public:
  explicit Stubs(const Registry& registry) : m_registry(registry) {}

  void FromBinding(const json& b) {
    for (const char* action : {"activate", "deactivate", "toggle", "enable", "disable", "call"}) {
      if (!b.contains(action) || !b[action].is_string()) continue;
      std::string ref = b[action].get<std::string>();
      if (ref.find('#') == std::string::npos && std::string(action) == "call" &&
          b.contains("operation") && b["operation"].is_string())
        for (const auto& kind : m_registry.Kinds())
          if (kind->FindOperation(b["operation"].get<std::string>()) >= 0) {
            ref += "#" + kind->name;
            break;
          }
      Need(ref);
    }
  }

  void FromObject(const json& o) {
    if (!o.is_object()) return;
    if (o.contains("id") && o["id"].is_string()) m_defined.insert(o["id"].get<std::string>());
    for (const json& c : o.value("components", json::array())) {
      const KindInfo* kind = c.is_object() && c.contains("kind") && c["kind"].is_string()
                                 ? m_registry.Find(c["kind"].get<std::string>())
                                 : nullptr;
      if (kind == nullptr || !c.contains("fields") || !c["fields"].is_object()) continue;
      for (const auto& [name, value] : c["fields"].items()) {
        const FieldInfo* f = kind->FindField(name);
        if (f == nullptr) continue;
        const bool isRef = f->typeName == "object" || f->typeName.starts_with("ref:");
        const bool isRefList =
            f->typeName == "list<object>" || f->typeName.starts_with("list<ref:");
        if (isRef && value.is_string()) Need(value.get<std::string>());
        if (isRefList && value.is_array())
          for (const json& v : value)
            if (v.is_string()) Need(v.get<std::string>());
      }
    }
    for (const json& child : o.value("children", json::array())) FromObject(child);
  }

  // Objects for the ids the fragment names but does not define.
  json Objects() const {
    json objects = json::array();
    for (const auto& [id, kinds] : m_needed) {
      if (m_defined.count(id) != 0) continue;
      json components = json::array();
      for (const std::string& k : kinds) components.push_back({{"kind", k}});
      objects.push_back({{"name", id}, {"id", id}, {"components", components}});
    }
    return objects;
  }

 private:
  void Need(const std::string& ref) {
    if (ref.empty() || ref.front() == '/') return;
    const auto hash = ref.find('#');
    auto& kinds = m_needed[ref.substr(0, hash)];
    if (hash != std::string::npos && m_registry.Find(ref.substr(hash + 1)) != nullptr)
      kinds.insert(ref.substr(hash + 1));
  }

  const Registry& m_registry;
  std::map<std::string, std::set<std::string>> m_needed;
  std::set<std::string> m_defined;
};

// --- checks -------------------------------------------------------------------------------------

using Errors = std::vector<std::string>;  // "/path: message"

Errors SceneErrors(const std::vector<SceneError>& errors) {
  Errors out;
  for (const SceneError& e : errors)
    out.push_back(e.path.empty() ? e.message : e.path + ": " + e.message);
  return out;
}

Errors CheckScene(const json& scene, const std::string& where) {
  std::vector<SceneError> errors;
  ParseSceneText(GameRegistry(), scene.dump(), where, FixturePath("docs"), errors);
  return SceneErrors(errors);
}

Errors CheckFragment(json scene, const std::string& where) {
  Stubs stubs(GameRegistry());
  for (const json& b : scene.value("bindings", json::array())) stubs.FromBinding(b);
  for (const char* list : {"objects", "templates"})
    for (const json& o : scene.value(list, json::array())) stubs.FromObject(o);
  json objects = scene.value("objects", json::array());
  for (const json& o : stubs.Objects()) objects.push_back(o);
  scene["objects"] = objects;
  return CheckScene(scene, where);
}

Errors CheckSceneList(const json& list) {
  const TempDir dir;
  std::ofstream(dir / "scenelist.json") << list.dump();
  std::vector<SceneError> errors;
  DirectorySceneSource::Open(GameRegistry(), dir.Path(), errors);
  return SceneErrors(errors);
}

Errors CheckTimeline(const std::string& text, const std::string& where) {
  std::string error;
  if (InputTimeline::Parse(text, where, error)) return {};
  return {error};
}

Errors CheckMaterial(const std::string& text, const std::string& where) {
  std::string error;
  if (ParseMaterial(text, where, error)) return {};
  return {error};
}

std::set<std::string> Keys(const json& j) {
  std::set<std::string> keys;
  if (j.is_object())
    for (const auto& [k, v] : j.items()) keys.insert(k);
  return keys;
}

// The members of a snapshot, object and component, as the engine writes them.
Errors CheckSnapshot(const json& doc) {
  Engine engine(GameRegistry());
  std::vector<SceneError> errors;
  auto scene =
      ParseSceneText(GameRegistry(),
                     R"({"objects": [{"name": "Menu", "components": [{"kind": "DestroyTimer"}]}]})",
                     "snapshot.json", FixturePath(""), errors);
  BuildScene(*scene, engine);
  const json real = json::parse(SceneSnapshot(engine).dump());
  const json& object = real["objects"][0];
  Errors out;
  const auto compare = [&](const json& documented, const json& actual, const std::string& what) {
    if (Keys(documented) != Keys(actual))
      out.push_back(fmt::format("{} members {} differ from the engine's {}", what,
                                json(Keys(documented)).dump(), json(Keys(actual)).dump()));
  };
  compare(doc, real, "snapshot");
  if (doc.contains("objects") && doc["objects"].is_array() && !doc["objects"].empty()) {
    const json& o = doc["objects"][0];
    compare(o, object, "object");
    if (o.contains("components") && o["components"].is_array() && !o["components"].empty())
      compare(o["components"][0], object["components"][0], "component");
  }
  return out;
}

Errors Check(const Example& e) {
  const auto doc = ParseLoosely(e.text);
  if (!doc) return {"not JSON"};
  const json& j = *doc;
  if (j.is_array()) {
    for (const json& b : j)
      if (!IsBinding(b)) return {"a list example holds bindings only"};
    return CheckFragment({{"bindings", j}}, e.where);
  }
  if (!j.is_object()) return {"an example is an object or a list of bindings"};
  if (j.contains("frame") && j.contains("objects")) return CheckSnapshot(j);
  if (j.contains("scenes")) return CheckSceneList(j);
  if (j.contains("events")) return CheckTimeline(e.text, e.where);
  if (j.contains("shader")) return CheckMaterial(e.text, e.where);
  if (j.contains("goal")) {
    std::string problem;
    if (LevelGoal::Parse(e.text, e.where, problem)) return {};
    return {problem};
  }
  if (j.contains("objects")) return CheckScene(j, e.where);
  if (j.contains("kind"))
    return CheckFragment({{"objects", {{{"name", "Holder"}, {"components", {j}}}}}}, e.where);
  if (j.contains("name") || j.contains("use")) return CheckFragment({{"objects", {j}}}, e.where);
  if (IsBinding(j)) return CheckFragment({{"bindings", {j}}}, e.where);
  const std::set<std::string> sceneMembers{"settings", "templates", "bindings", "$schema"};
  const std::set<std::string> keys = Keys(j);
  if (!keys.empty() &&
      std::includes(sceneMembers.begin(), sceneMembers.end(), keys.begin(), keys.end()))
    return CheckFragment(j, e.where);
  return {
      "not a kind of example this test knows: a scene, a fragment of one, a scene list, an "
      "input timeline, a material, a snapshot or a level's goal"};
}

std::string Lines(const Errors& errors) {
  std::string s;
  for (const std::string& e : errors) s += "\n  " + e;
  return s;
}

TEST(DocsExamples, EveryJsonBlockIsCheckedAndHoldsWhatItClaims) {
  const std::vector<Example> examples = AllExamples();
  ASSERT_GE(examples.size(), 10u);  // the reader found the docs
  int invalid = 0;
  for (const Example& e : examples) {
    const Errors errors = Check(e);
    if (!e.invalid) {
      EXPECT_TRUE(errors.empty()) << e.where << ":" << Lines(errors);
      continue;
    }
    ++invalid;
    EXPECT_FALSE(errors.empty()) << e.where << ": marked invalid, but it passes";
    for (const std::string& expected : e.expectedErrors)
      EXPECT_TRUE(std::find(errors.begin(), errors.end(), expected) != errors.end())
          << e.where << ": the error shown in the docs,\n  " << expected
          << "\nis not one of the errors reported:" << Lines(errors);
  }
  EXPECT_GE(invalid, 1) << "the docs show at least one mistake and its error";
}

// The demo in scenes/ is an example too: every scene of its list validates.
TEST(DocsExamples, TheDemoScenesValidate) {
  const fs::path dir = fs::path(EVA_SOURCE_DIR) / "scenes";
  std::vector<SceneError> errors;
  auto source = DirectorySceneSource::Open(GameRegistry(), dir, errors);
  ASSERT_TRUE(source) << Lines(SceneErrors(errors));
  for (int i = 0; i < source->Count(); ++i) {
    ParseSceneFile(GameRegistry(), source->FileAt(i), dir, errors);
    EXPECT_TRUE(errors.empty()) << source->NameAt(i) << ":" << Lines(SceneErrors(errors));
    errors.clear();
  }
}

// The checks themselves: what they must refuse, from the faults docs have had.
TEST(DocsExamples, TheChecksRefuseWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;  // part of one error
  };
  const Case cases[] = {
      // A whole scene gets no stubs: a reference must name an object of the scene.
      {R"({"objects": [{"name": "A"}], "bindings": [{"key": "S", "call": "level#Savegame", "operation": "SaveGame"}]})",
       "no object with id \"level\""},
      {R"({"kind": "ActiveOnTag", "fields": {"tagName": "Player"}})",
       "ActiveOnTag has no field \"tagName\""},
      {R"({"key": "S", "call": "menu", "operation": "SaveGaem"})", "the operation \"SaveGaem\""},
      {R"("bindings": [{"key": "Esc", "activate": "pause"}])", "unknown key \"Esc\""},
      {R"({"scenes": ["A", "A"]})", "listed twice"},
      {R"({"events": [{"frame": 0, "key": "W"}]})", "/events/0/frame"},
      {R"({"frame": 1, "objects": []})", "snapshot members"},
      {R"({"frame": 1, "objects": [{"path": "/A"}]})", "object members"},
      {R"({"shader": "Standrad"})", "unknown shader \"Standrad\""},
      {R"({"shader": "Standard", "colour": [1, 0, 0, 1]})", "/colour: unknown material key"},
      {R"({"obejcts": []})", "not a kind of example"},
      {R"({"frames": 10, "goal": {"scene": "A"}, "checks": [{"frame": 11, "path": "/A"}]})",
       "/checks/0/frame"},
  };
  for (const Case& c : cases) {
    const Errors errors = Check(Example{"case", c.text, false, {}});
    const bool found = std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return e.find(c.error) != std::string::npos;
    });
    EXPECT_TRUE(found) << c.text << ":" << Lines(errors);
  }
}

}  // namespace
}  // namespace eva::test
