#include "host/scene_io/SceneFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/core.h>

#include "host/core/Registry.h"

namespace eva {

namespace fs = std::filesystem;

std::string SceneError::Text() const {
  if (path.empty()) return fmt::format("{}: {}", file, message);
  return fmt::format("{}: {}: {}", file, path, message);
}

namespace {

constexpr int kMaxDepth = 200;    // nesting of children
constexpr int kMaxUseDepth = 16;  // templates using templates
constexpr std::size_t kMaxObjects = 2'000'000;
constexpr std::size_t kMaxErrors = 50;

struct PlanComponent {
  const KindInfo* kind = nullptr;
  bool enabled = true;
  const Json* fields = nullptr;
  std::string file;
  std::string where;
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
  std::string path;  // "/Root/Child"
  std::string file;
  std::string where;
};

struct PlanBinding {
  Binding::ControlType control = Binding::ControlType::Key;
  std::string controlName;
  Key key = Key::None;
  Binding::ActionType action = Binding::ActionType::Activate;
  int target = -1;
  int component = -1;  // index into the target's components (Call)
  int operation = -1;
};

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string Suggest(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  std::size_t bestDistance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (std::string_view c : candidates) {
    const std::size_t d = EditDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best.empty() ? std::string() : fmt::format(" (did you mean \"{}\"?)", best);
}

std::optional<std::string> ReadTextFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::string Join(const std::string& base, std::string_view member) {
  return fmt::format("{}/{}", base, member);
}
std::string Join(const std::string& base, std::size_t index) {
  return fmt::format("{}/{}", base, index);
}

}  // namespace

class ParsedScene {
 public:
  std::vector<std::unique_ptr<Json>> docs;
  std::vector<PlanObject> objects;
  std::vector<int> roots;
  std::vector<int> templateRoots;
  std::vector<PlanBinding> bindings;
  SceneSettings settings;
  std::map<std::string, int, std::less<>> ids;
  std::map<std::string, std::vector<int>, std::less<>> paths;
  fs::path root;  // asset paths are relative to it
  // The assets its fields name, loaded while validating, so that building reads no file again.
  mutable std::vector<std::shared_ptr<const Asset>> assets;
};

namespace {

// --- reading
// --------------------------------------------------------------------------------------

class Reader {
 public:
  Reader(const Registry& registry, ParsedScene& scene, fs::path root,
         std::vector<SceneError>& errors)
      : m_registry(registry), m_scene(scene), m_root(std::move(root)), m_errors(errors) {}

  void Error(const std::string& file, const std::string& where, std::string message) {
    if (m_errors.size() < kMaxErrors) m_errors.push_back({file, where, std::move(message)});
    ++m_errorCount;
  }
  bool TooMany() const { return m_errorCount >= kMaxErrors; }

  std::optional<Json> ParseText(std::string_view text, const std::string& file) {
    try {
      return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
      // e.what() carries "line L, column C" for syntax errors.
      std::string what = e.what();
      const auto pos = what.find("parse error");
      Error(file, "",
            fmt::format("not valid JSON: {}", pos == std::string::npos ? what : what.substr(pos)));
    } catch (const Json::exception& e) {
      Error(file, "", fmt::format("not valid JSON: {}", e.what()));
    }
    return std::nullopt;
  }

  void ReadScene(const Json& doc, const std::string& file, const fs::path& dir) {
    if (!doc.is_object()) {
      Error(file, "", "a scene file holds one JSON object with \"objects\"");
      return;
    }
    for (const auto& [key, value] : doc.items()) {
      if (key == "$schema") continue;
      if (key == "settings") {
        ReadSettings(value, file);
      } else if (key == "objects" || key == "templates") {
        const bool templ = key == "templates";
        const std::string where = "/" + key;
        if (!value.is_array()) {
          Error(file, where,
                fmt::format("expected a list of objects, got {}", JsonTypeName(value)));
          continue;
        }
        for (std::size_t i = 0; i < value.size() && !TooMany(); ++i) {
          const int index = ReadObject(value[i], file, Join(where, i), dir, -1, templ, 0, 0);
          if (index >= 0) (templ ? m_scene.templateRoots : m_scene.roots).push_back(index);
        }
      } else if (key == "bindings") {
        if (!value.is_array()) {
          Error(file, "/bindings", fmt::format("expected a list, got {}", JsonTypeName(value)));
          continue;
        }
        m_bindingDocs = &value;
      } else {
        Error(file, "/" + key,
              "unknown member (a scene has \"settings\", \"objects\", \"templates\" and "
              "\"bindings\")");
      }
    }
    m_sceneFile = file;
  }

  void ReadSettings(const Json& j, const std::string& file) {
    if (!j.is_object()) {
      Error(file, "/settings", fmt::format("expected an object, got {}", JsonTypeName(j)));
      return;
    }
    RefResolver* none = nullptr;
    (void)none;
    for (const auto& [key, value] : j.items()) {
      if (key == "gravity") {
        const Vec3& g = m_scene.settings.gravity;
        if (auto e = DecodeFloats(value, &m_scene.settings.gravity.x, 3, 3, "[x, y, z]"))
          Error(file, "/settings/gravity", *e);
        else if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z))
          Error(file, "/settings/gravity", "gravity must be finite numbers");
      } else if (key == "fog") {
        ReadFog(value, file);
      } else {
        Error(file, "/settings/" + key, "unknown setting (settings: gravity, fog)");
      }
    }
  }

  // "fog": {"enabled": true, "color": [r, g, b, a], "density": 0.02}
  void ReadFog(const Json& j, const std::string& file) {
    if (!j.is_object()) {
      Error(file, "/settings/fog", fmt::format("expected an object, got {}", JsonTypeName(j)));
      return;
    }
    FogSettings& fog = m_scene.settings.fog;
    for (const auto& [key, value] : j.items()) {
      const std::string where = "/settings/fog/" + key;
      if (key == "enabled") {
        if (value.is_boolean())
          fog.enabled = value.get<bool>();
        else
          Error(file, where, "expected true or false");
      } else if (key == "color") {
        if (auto e = DecodeFloats(value, &fog.color.r, 4, 3, "[r, g, b] or [r, g, b, a]"))
          Error(file, where, *e);
        else if (!std::isfinite(fog.color.r + fog.color.g + fog.color.b + fog.color.a))
          Error(file, where, "the colour must be finite numbers");
      } else if (key == "density") {
        if (value.is_number() && value.get<double>() >= 0.0 &&
            std::isfinite(value.get<float>()))
          fog.density = value.get<float>();
        else
          Error(file, where, "expected a finite number of at least 0");
      } else {
        Error(file, where, "unknown fog setting (enabled, color, density)");
      }
    }
  }

  bool ReadVec3(const Json& j, Vec3& out, const std::string& file, const std::string& where) {
    if (auto e = DecodeFloats(j, &out.x, 3, 3, "[x, y, z]")) {
      Error(file, where, *e);
      return false;
    }
    for (int k = 0; k < 3; ++k)
      if (!std::isfinite(out[k])) {
        Error(file, where, "a transform value must be a finite number");
        return false;
      }
    return true;
  }

  // Returns the plan index of the object, or -1.
  int ReadObject(const Json& j, const std::string& file, const std::string& where,
                 const fs::path& dir, int parent, bool templ, int depth, int useDepth) {
    if (depth > kMaxDepth) {
      Error(file, where, fmt::format("children nested deeper than {} levels", kMaxDepth));
      return -1;
    }
    if (m_scene.objects.size() >= kMaxObjects) {
      Error(file, where, fmt::format("more than {} objects", kMaxObjects));
      return -1;
    }
    if (!j.is_object()) {
      Error(file, where, fmt::format("expected an object, got {}", JsonTypeName(j)));
      return -1;
    }
    const int index = static_cast<int>(m_scene.objects.size());
    m_scene.objects.emplace_back();
    {
      PlanObject& o = m_scene.objects.back();
      o.parent = parent;
      o.isTemplate = templ;
      o.file = file;
      o.where = where;
    }
    // A "use" object starts as a copy of its template file's object.
    if (auto it = j.find("use"); it != j.end()) {
      if (!ReadUse(*it, file, Join(where, "use"), dir, index, templ, depth, useDepth)) {
        // keep going: the object's own members are still checked
      }
    }
    bool hasName = !m_scene.objects[static_cast<std::size_t>(index)].name.empty();
    for (const auto& [key, value] : j.items()) {
      const std::string at = Join(where, key);
      PlanObject& o = m_scene.objects[static_cast<std::size_t>(index)];
      if (key == "use") continue;
      if (key == "name") {
        if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
            value.get_ref<const std::string&>().find('/') != std::string::npos) {
          Error(file, at, "expected a non-empty name without \"/\"");
        } else {
          o.name = value.get<std::string>();
          hasName = true;
        }
      } else if (key == "id") {
        if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
            value.get_ref<const std::string&>().front() == '/' ||
            value.get_ref<const std::string&>().find('#') != std::string::npos)
          Error(file, at, "expected a non-empty id that does not start with \"/\" or hold \"#\"");
        else
          o.id = value.get<std::string>();
      } else if (key == "tag") {
        if (!value.is_string())
          Error(file, at, fmt::format("expected a string, got {}", JsonTypeName(value)));
        else
          o.tag = value.get<std::string>();
      } else if (key == "active") {
        if (!value.is_boolean())
          Error(file, at, fmt::format("expected true or false, got {}", JsonTypeName(value)));
        else
          o.active = value.get<bool>();
      } else if (key == "position") {
        ReadVec3(value, o.position, file, at);
      } else if (key == "rotation") {
        ReadVec3(value, o.euler, file, at);
      } else if (key == "scale") {
        ReadVec3(value, o.scale, file, at);
      } else if (key == "components") {
        if (!value.is_array()) {
          Error(file, at,
                fmt::format("expected a list of components, got {}", JsonTypeName(value)));
          continue;
        }
        for (std::size_t i = 0; i < value.size(); ++i)
          ReadComponent(value[i], file, Join(at, i), index);
      } else if (key == "children") {
        if (!value.is_array()) {
          Error(file, at, fmt::format("expected a list of objects, got {}", JsonTypeName(value)));
          continue;
        }
        for (std::size_t i = 0; i < value.size() && !TooMany(); ++i) {
          const int child =
              ReadObject(value[i], file, Join(at, i), dir, index, templ, depth + 1, useDepth);
          if (child >= 0)
            m_scene.objects[static_cast<std::size_t>(index)].children.push_back(child);
        }
      } else {
        Error(file, at,
              "unknown member (an object has name, id, tag, active, position, rotation, scale, "
              "components, children and use)");
      }
    }
    if (!hasName) Error(file, where, "an object needs a \"name\"");
    return index;
  }

  bool ReadUse(const Json& value, const std::string& file, const std::string& where,
               const fs::path& dir, int index, bool templ, int depth, int useDepth) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
      Error(file, where, "expected the path of a template file");
      return false;
    }
    const fs::path rel(value.get<std::string>());
    if (rel.is_absolute()) {
      Error(file, where, "a template path is relative to the scene's folder");
      return false;
    }
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(dir / rel, ec);
    fs::path root = fs::weakly_canonical(m_root, ec);
    if (root.filename().empty()) root = root.parent_path();
    const auto [rootEnd, targetIt] =
        std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (ec || rootEnd != root.end()) {
      Error(file, where,
            fmt::format("template \"{}\" lies outside the scene folder", rel.string()));
      return false;
    }
    if (useDepth >= kMaxUseDepth ||
        std::find(m_useStack.begin(), m_useStack.end(), target) != m_useStack.end()) {
      Error(file, where,
            fmt::format("template \"{}\" uses itself (a cycle of template files)", rel.string()));
      return false;
    }
    const auto text = ReadTextFile(target);
    if (!text) {
      Error(file, where, fmt::format("cannot open template file \"{}\"", rel.string()));
      return false;
    }
    const std::string useFile = target.lexically_relative(root.parent_path()).string();
    auto doc = ParseText(*text, useFile);
    if (!doc) return false;
    m_scene.docs.push_back(std::make_unique<Json>(std::move(*doc)));
    const Json& obj = *m_scene.docs.back();
    m_useStack.push_back(target);
    // Read the template's object in place of this one, then let this object's members override.
    const std::size_t before = m_scene.objects.size();
    const int tmp = ReadObject(obj, useFile, "", target.parent_path(),
                               m_scene.objects[static_cast<std::size_t>(index)].parent, templ,
                               depth, useDepth + 1);
    m_useStack.pop_back();
    if (tmp < 0) return false;
    // Move the template's data into `index`; its children keep their indices.
    PlanObject read = std::move(m_scene.objects[static_cast<std::size_t>(tmp)]);
    PlanObject& o = m_scene.objects[static_cast<std::size_t>(index)];
    const std::string keepWhere = o.where, keepFile = o.file;
    o = std::move(read);
    o.where = keepWhere;
    o.file = keepFile;
    for (int c : o.children) m_scene.objects[static_cast<std::size_t>(c)].parent = index;
    // The slot the template was read into stays as an unused placeholder.
    m_scene.objects[static_cast<std::size_t>(tmp)] = PlanObject{};
    m_scene.objects[static_cast<std::size_t>(tmp)].parent = -2;
    (void)before;
    return true;
  }

  void ReadComponent(const Json& j, const std::string& file, const std::string& where, int owner) {
    if (!j.is_object()) {
      Error(file, where, fmt::format("expected a component object, got {}", JsonTypeName(j)));
      return;
    }
    PlanComponent c;
    c.file = file;
    c.where = where;
    bool ok = true;
    for (const auto& [key, value] : j.items()) {
      const std::string at = Join(where, key);
      if (key == "kind") {
        if (!value.is_string()) {
          Error(file, at, "expected the kind's name");
          ok = false;
          continue;
        }
        const std::string& name = value.get_ref<const std::string&>();
        c.kind = m_registry.Find(name);
        if (c.kind == nullptr) {
          std::vector<std::string_view> names;
          for (const auto& k : m_registry.Kinds()) names.push_back(k->name);
          Error(file, at,
                fmt::format("unknown component kind \"{}\"{}", name, Suggest(name, names)));
          ok = false;
        }
      } else if (key == "enabled") {
        if (!value.is_boolean()) {
          Error(file, at, fmt::format("expected true or false, got {}", JsonTypeName(value)));
          ok = false;
        } else {
          c.enabled = value.get<bool>();
        }
      } else if (key == "fields") {
        if (!value.is_object()) {
          Error(file, at,
                fmt::format("expected an object of field values, got {}", JsonTypeName(value)));
          ok = false;
        } else {
          c.fields = &value;
        }
      } else {
        Error(file, at, "unknown member (a component has kind, enabled and fields)");
        ok = false;
      }
    }
    if (!j.contains("kind")) {
      Error(file, where, "a component needs a \"kind\"");
      ok = false;
    }
    if (ok) m_scene.objects[static_cast<std::size_t>(owner)].components.push_back(std::move(c));
  }

  const Json* BindingDocs() const { return m_bindingDocs; }
  const std::string& SceneFileName() const { return m_sceneFile; }

 private:
  const Registry& m_registry;
  ParsedScene& m_scene;
  fs::path m_root;
  std::vector<SceneError>& m_errors;
  std::size_t m_errorCount = 0;
  std::vector<fs::path> m_useStack;
  const Json* m_bindingDocs = nullptr;
  std::string m_sceneFile;
};

// --- references
// -----------------------------------------------------------------------------------

// Finds objects and components of a parsed scene by reference text. With `built` set, it returns
// the live objects of a scene being built; without, it only checks.
class PlanResolver final : public RefResolver {
 public:
  PlanResolver(const ParsedScene& scene, const std::vector<SceneObject*>* built,
               const std::vector<std::vector<Component*>>* builtComponents,
               const ObjectStore* store)
      : m_scene(scene), m_built(built), m_builtComponents(builtComponents), m_store(store) {}

  // The plan index of the object a reference names, or an error text.
  std::optional<std::string> Find(std::string_view ref, int& out) const {
    if (ref.empty()) return "an empty reference (use null for none)";
    if (ref.front() == '/') {
      auto it = m_scene.paths.find(ref);
      if (it == m_scene.paths.end()) return fmt::format("no object at path \"{}\"", ref);
      if (it->second.size() > 1)
        return fmt::format("path \"{}\" is ambiguous: {} objects have it (give one an id)", ref,
                           it->second.size());
      out = it->second.front();
      return std::nullopt;
    }
    auto it = m_scene.ids.find(ref);
    if (it == m_scene.ids.end()) return fmt::format("no object with id \"{}\"", ref);
    out = it->second;
    return std::nullopt;
  }

  std::optional<std::string> ResolveObject(std::string_view ref, ObjectRef& out) override {
    int index = -1;
    if (auto e = Find(ref, index)) return e;
    if (m_built) out = ObjectRef((*m_built)[static_cast<std::size_t>(index)]);
    return std::nullopt;
  }

  // "target" or "target#Kind".
  std::optional<std::string> FindComponent(std::string_view ref, int& object, int& component,
                                           const std::function<bool(const PlanComponent&)>& ok,
                                           std::string_view what) const {
    std::string_view objectRef = ref, kindName;
    if (const auto hash = ref.find('#'); hash != std::string_view::npos) {
      objectRef = ref.substr(0, hash);
      kindName = ref.substr(hash + 1);
    }
    if (auto e = Find(objectRef, object)) return e;
    const PlanObject& o = m_scene.objects[static_cast<std::size_t>(object)];
    for (std::size_t i = 0; i < o.components.size(); ++i) {
      const PlanComponent& c = o.components[i];
      if (!kindName.empty() && c.kind->name != kindName) continue;
      if (ok(c)) {
        component = static_cast<int>(i);
        return std::nullopt;
      }
    }
    if (!kindName.empty())
      return fmt::format("\"{}\" has no {} matching \"#{}\"", o.path, what, kindName);
    return fmt::format("\"{}\" has no {}", o.path, what);
  }

  std::optional<std::string> ResolveAsset(std::string_view path, std::type_index type,
                                          std::string_view typeName, AssetLoader loader,
                                          std::shared_ptr<const Asset>& out) override {
    std::string error;
    out = AssetCache::Shared().Load(m_scene.root, path, type, typeName, loader, error);
    if (!out) return error;
    if (!m_built) m_scene.assets.push_back(out);
    return std::nullopt;
  }

  std::optional<std::string> ResolveComponent(std::string_view ref, std::string_view typeName,
                                              Accepts accepts, const ObjectStore*& store,
                                              Handle& out) override {
    int object = -1, component = -1;
    if (auto e = FindComponent(
            ref, object, component,
            [&](const PlanComponent& c) { return accepts(*c.kind->prototype); },
            typeName == "component" ? std::string("component of the kind this field needs")
                                    : fmt::format("{} component", typeName)))
      return e;
    if (m_builtComponents) {
      store = m_store;
      out = (*m_builtComponents)[static_cast<std::size_t>(object)]
                                [static_cast<std::size_t>(component)]
                                    ->GetHandle();
    }
    return std::nullopt;
  }

 private:
  const ParsedScene& m_scene;
  const std::vector<SceneObject*>* m_built;
  const std::vector<std::vector<Component*>>* m_builtComponents;
  const ObjectStore* m_store;
};

void IndexPaths(ParsedScene& scene) {
  const auto walk = [&](auto& self, int index, const std::string& parentPath) -> void {
    PlanObject& o = scene.objects[static_cast<std::size_t>(index)];
    o.path = parentPath + "/" + o.name;
    scene.paths[o.path].push_back(index);
    for (int c : o.children) self(self, c, o.path);
  };
  for (int r : scene.roots) walk(walk, r, "");
  // Templates are found by path after the scene's objects.
  std::map<std::string, std::vector<int>, std::less<>> templates;
  std::swap(templates, scene.paths);
  for (int r : scene.templateRoots) walk(walk, r, "");
  std::swap(templates, scene.paths);
  for (auto& [path, list] : templates)
    if (scene.paths.find(path) == scene.paths.end()) scene.paths.emplace(path, std::move(list));
}

void CheckIds(ParsedScene& scene, Reader& reader) {
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& o = scene.objects[i];
    if (o.parent == -2 || o.id.empty()) continue;
    auto [it, inserted] = scene.ids.emplace(o.id, static_cast<int>(i));
    if (!inserted)
      reader.Error(o.file, Join(o.where, "id"),
                   fmt::format("duplicate id \"{}\" (also on \"{}\")", o.id,
                               scene.objects[static_cast<std::size_t>(it->second)].path));
  }
}

void CheckFields(ParsedScene& scene, Reader& reader) {
  PlanResolver resolver(scene, nullptr, nullptr, nullptr);
  for (const PlanObject& o : scene.objects) {
    if (o.parent == -2) continue;
    for (const PlanComponent& c : o.components) {
      if (c.fields == nullptr) continue;
      for (const auto& [name, value] : c.fields->items()) {
        const std::string at = Join(Join(c.where, "fields"), name);
        const FieldInfo* f = c.kind->FindField(name);
        if (f == nullptr) {
          std::vector<std::string_view> names;
          for (const FieldInfo& x : c.kind->fields)
            if (x.access == FieldAccess::Tunable) names.push_back(x.name);
          reader.Error(
              c.file, at,
              fmt::format("{} has no field \"{}\"{}", c.kind->name, name, Suggest(name, names)));
          continue;
        }
        if (f->access != FieldAccess::Tunable) {
          reader.Error(c.file, at,
                       fmt::format("field \"{}\" of {} is {} and not set by scene data", name,
                                   c.kind->name, FieldAccessName(f->access)));
          continue;
        }
        if (auto e = f->decode(nullptr, value, resolver)) reader.Error(c.file, at, *e);
      }
    }
  }
}

void ReadBindings(ParsedScene& scene, Reader& reader, const Json* docs, const std::string& file) {
  if (docs == nullptr) return;
  PlanResolver resolver(scene, nullptr, nullptr, nullptr);
  for (std::size_t i = 0; i < docs->size(); ++i) {
    const Json& b = (*docs)[i];
    const std::string where = Join(std::string("/bindings"), i);
    if (!b.is_object()) {
      reader.Error(file, where, fmt::format("expected a binding object, got {}", JsonTypeName(b)));
      continue;
    }
    PlanBinding pb;
    int controls = 0, actions = 0;
    std::string ref, refWhere, operation;
    bool ok = true;
    for (const auto& [key, value] : b.items()) {
      const std::string at = Join(where, key);
      const bool isControl = key == "key" || key == "button" || key == "gui";
      const bool isAction =
          key == "activate" || key == "deactivate" || key == "toggle" || key == "call";
      if (!isControl && !isAction && key != "operation") {
        reader.Error(file, at,
                     "unknown member (a binding has one of key, button or gui, and one of "
                     "activate, deactivate, toggle or call with operation)");
        ok = false;
        continue;
      }
      if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        reader.Error(file, at, "expected a non-empty string");
        ok = false;
        continue;
      }
      const std::string text = value.get<std::string>();
      if (isControl) {
        ++controls;
        pb.controlName = text;
        if (key == "key") {
          pb.control = Binding::ControlType::Key;
          const auto k = KeyFromName(text);
          if (!k || *k == Key::None) {
            reader.Error(file, at, fmt::format("unknown key \"{}\"", text));
            ok = false;
          } else {
            pb.key = *k;
          }
        } else {
          pb.control = key == "button" ? Binding::ControlType::Button : Binding::ControlType::Gui;
        }
      } else if (isAction) {
        ++actions;
        ref = text;
        refWhere = at;
        pb.action = key == "activate"     ? Binding::ActionType::Activate
                    : key == "deactivate" ? Binding::ActionType::Deactivate
                    : key == "toggle"     ? Binding::ActionType::Toggle
                                          : Binding::ActionType::Call;
      } else {
        operation = text;
      }
    }
    if (!ok) continue;
    if (controls != 1 || actions != 1) {
      reader.Error(file, where, "a binding needs exactly one control and exactly one action");
      continue;
    }
    if (pb.action == Binding::ActionType::Call) {
      if (operation.empty()) {
        reader.Error(file, where, "a call binding needs an \"operation\"");
        continue;
      }
      if (auto e = resolver.FindComponent(
              ref, pb.target, pb.component,
              [&](const PlanComponent& c) { return c.kind->FindOperation(operation) >= 0; },
              fmt::format("component with the operation \"{}\"", operation))) {
        reader.Error(file, refWhere, *e);
        continue;
      }
      const PlanComponent& c = scene.objects[static_cast<std::size_t>(pb.target)]
                                   .components[static_cast<std::size_t>(pb.component)];
      pb.operation = c.kind->FindOperation(operation);
    } else {
      if (!operation.empty()) {
        reader.Error(file, Join(where, "operation"), "only a call binding has an operation");
        continue;
      }
      if (auto e = resolver.Find(ref, pb.target)) {
        reader.Error(file, refWhere, *e);
        continue;
      }
    }
    scene.bindings.push_back(std::move(pb));
  }
}

std::shared_ptr<ParsedScene> Finish(const Registry& registry, std::optional<Json> doc,
                                    const std::string& fileName, const fs::path& dir,
                                    const fs::path& root, std::vector<SceneError>& errors) {
  (void)registry;
  const std::size_t before = errors.size();
  if (!doc) return nullptr;
  auto scene = std::make_shared<ParsedScene>();
  scene->root = root;
  scene->docs.push_back(std::make_unique<Json>(std::move(*doc)));
  Reader reader(registry, *scene, root, errors);
  reader.ReadScene(*scene->docs.front(), fileName, dir);
  IndexPaths(*scene);
  CheckIds(*scene, reader);
  CheckFields(*scene, reader);
  ReadBindings(*scene, reader, reader.BindingDocs(), fileName);
  if (errors.size() != before) return nullptr;
  return scene;
}

}  // namespace

std::shared_ptr<ParsedScene> ParseSceneText(const Registry& registry, std::string_view text,
                                            const std::string& fileName, const fs::path& root,
                                            std::vector<SceneError>& errors) {
  ParsedScene scratch;
  Reader reader(registry, scratch, root, errors);
  auto doc = reader.ParseText(text, fileName);
  return Finish(registry, std::move(doc), fileName, root, root, errors);
}

std::shared_ptr<ParsedScene> ParseSceneFile(const Registry& registry, const fs::path& file,
                                            const fs::path& root, std::vector<SceneError>& errors) {
  const std::string name = file.string();
  const auto text = ReadTextFile(file);
  if (!text) {
    errors.push_back({name, "", "cannot open the scene file"});
    return nullptr;
  }
  ParsedScene scratch;
  Reader reader(registry, scratch, root, errors);
  auto doc = reader.ParseText(*text, name);
  return Finish(registry, std::move(doc), name, file.parent_path(), root, errors);
}

std::size_t ObjectCount(const ParsedScene& scene) {
  std::size_t n = 0;
  for (const PlanObject& o : scene.objects) n += o.parent != -2 ? 1 : 0;
  return n;
}

// --- building
// -------------------------------------------------------------------------------------

void BuildScene(const ParsedScene& scene, Engine& engine) {
  World& world = engine.GetWorld();
  engine.BeginScene(scene.settings);
  world.BeginBuild();
  std::vector<SceneObject*> built(scene.objects.size(), nullptr);
  std::vector<std::vector<Component*>> components(scene.objects.size());
  const auto create = [&](auto& self, int index, SceneObject* parent) -> void {
    const PlanObject& p = scene.objects[static_cast<std::size_t>(index)];
    SceneObject& o = world.CreateObject(p.name, parent, p.active);
    built[static_cast<std::size_t>(index)] = &o;
    world.SetId(o, p.id);
    o.SetTag(p.tag);
    o.SetLocalPosition(p.position);
    o.SetLocalEulerAngles(p.euler);
    o.SetLocalScale(p.scale);
    for (const PlanComponent& c : p.components) {
      Component& comp = world.AddComponent(o, *c.kind);
      comp.SetEnabled(c.enabled);
      components[static_cast<std::size_t>(index)].push_back(&comp);
    }
    for (int child : p.children) self(self, child, &o);
  };
  for (int r : scene.roots) create(create, r, nullptr);
  for (int r : scene.templateRoots) {
    create(create, r, nullptr);
    world.MarkTemplate(*built[static_cast<std::size_t>(r)]);
  }
  PlanResolver resolver(scene, &built, &components, &world.GetStore());
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& p = scene.objects[i];
    if (p.parent == -2) continue;
    for (std::size_t k = 0; k < p.components.size(); ++k) {
      const PlanComponent& c = p.components[k];
      if (c.fields == nullptr) continue;
      for (const auto& [name, value] : c.fields->items())
        if (const FieldInfo* f = c.kind->FindField(name))
          (void)f->decode(components[i][k], value, resolver);  // validated before
    }
  }
  std::vector<Binding> bindings;
  for (const PlanBinding& pb : scene.bindings) {
    Binding b;
    b.control = pb.control;
    b.controlName = pb.controlName;
    b.key = pb.key;
    b.action = pb.action;
    b.target = ObjectRef(built[static_cast<std::size_t>(pb.target)]);
    if (pb.component >= 0)
      b.component = Ref<Component>(
          components[static_cast<std::size_t>(pb.target)][static_cast<std::size_t>(pb.component)]);
    b.operation = pb.operation;
    bindings.push_back(std::move(b));
  }
  engine.SetBindings(std::move(bindings));
  std::vector<SceneObject*> roots;
  for (int r : scene.roots) roots.push_back(built[static_cast<std::size_t>(r)]);
  world.EndBuild(roots);
}

// --- scene list
// -----------------------------------------------------------------------------------

std::unique_ptr<DirectorySceneSource> DirectorySceneSource::Open(const Registry& registry,
                                                                 const fs::path& dir,
                                                                 std::vector<SceneError>& errors) {
  const fs::path listFile = dir / "scenelist.json";
  const std::string name = listFile.string();
  const auto text = ReadTextFile(listFile);
  if (!text) {
    errors.push_back({name, "", "cannot open the scene list"});
    return nullptr;
  }
  Json doc;
  try {
    doc = Json::parse(*text);
  } catch (const Json::exception& e) {
    errors.push_back({name, "", fmt::format("not valid JSON: {}", e.what())});
    return nullptr;
  }
  auto source = std::unique_ptr<DirectorySceneSource>(new DirectorySceneSource(registry, dir));
  const auto scenes = doc.is_object() ? doc.find("scenes") : doc.end();
  if (!doc.is_object() || scenes == doc.end() || !scenes->is_array()) {
    errors.push_back({name, "", "expected {\"scenes\": [\"First\", \"Second\", ...]}"});
    return nullptr;
  }
  const std::size_t before = errors.size();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < scenes->size(); ++i) {
    const Json& e = (*scenes)[i];
    const std::string where = Join(std::string("/scenes"), i);
    Entry entry;
    if (e.is_string()) {
      entry.name = e.get<std::string>();
      entry.file = entry.name + ".json";
    } else if (e.is_object() && e.contains("name") && e["name"].is_string() && e.contains("file") &&
               e["file"].is_string() && e.size() == 2) {
      entry.name = e["name"].get<std::string>();
      entry.file = e["file"].get<std::string>();
    } else {
      errors.push_back({name, where, "expected a scene name or {\"name\": ..., \"file\": ...}"});
      continue;
    }
    if (entry.name.empty() || entry.file.is_absolute() ||
        entry.file.lexically_normal().string().starts_with("..")) {
      errors.push_back({name, where, "a scene needs a name and a file inside the scene folder"});
      continue;
    }
    if (!seen.insert(entry.name).second) {
      errors.push_back({name, where, fmt::format("scene \"{}\" is listed twice", entry.name)});
      continue;
    }
    source->m_entries.push_back(std::move(entry));
  }
  if (errors.size() != before) return nullptr;
  if (source->m_entries.empty()) {
    errors.push_back({name, "/scenes", "the scene list is empty"});
    return nullptr;
  }
  return source;
}

std::string DirectorySceneSource::NameAt(int index) const {
  return m_entries.at(static_cast<std::size_t>(index)).name;
}

fs::path DirectorySceneSource::FileAt(int index) const {
  return m_dir / m_entries.at(static_cast<std::size_t>(index)).file;
}

int DirectorySceneSource::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].name == name) return static_cast<int>(i);
  return -1;
}

std::function<void(Engine&)> DirectorySceneSource::Prepare(int index, std::string& error) {
  std::vector<SceneError> errors;
  auto scene = ParseSceneFile(m_registry, FileAt(index), m_dir, errors);
  if (!scene) {
    error.clear();
    for (const SceneError& e : errors) error += (error.empty() ? "" : "; ") + e.Text();
    return {};
  }
  return [scene](Engine& engine) { BuildScene(*scene, engine); };
}

}  // namespace eva
