// Reading scene files into the plan (ScenePlan.h). The parse is simdjson's DOM: it is several
// times faster than building an nlohmann document, and it refuses nesting past kMaxJsonDepth
// itself. Only field values become nlohmann values (the field decoders read those); everything
// else is read from simdjson's tape directly. A file that simdjson refuses is parsed a second
// time by nlohmann's SAX parser (under the same nesting limit), only to say where the error is.
//
// Each template file is read and parsed once per load, however many objects use it; expansion
// stops at the object limit.
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/core.h>

#include "host/core/FieldCodecJson.h"
#include "host/scene_io/DataFile.h"
#include "host/scene_io/NavigationSettingsJson.h"
#include "host/scene_io/ScenePlan.h"

namespace eva {

namespace fs = std::filesystem;
namespace dom = simdjson::dom;

namespace {

// Words for error messages, with the article included so that they fit after "got". The three
// number types of simdjson share one name, because a scene author sees no difference between them.
std::string_view TypeName(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY:
      return "a list";
    case dom::element_type::OBJECT:
      return "an object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return "a number";
    case dom::element_type::STRING:
      return "a string";
    case dom::element_type::BOOL:
      return "a boolean";
    case dom::element_type::NULL_VALUE:
      return "null";
  }
  return "an unsupported value";
}

// Field values go to the decoders as nlohmann values. The recursion is bounded by the parser's
// nesting limit.
Json ToJson(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      Json a = Json::array();
      for (dom::element x : dom::array(e)) a.push_back(ToJson(x));
      return a;
    }
    case dom::element_type::OBJECT: {
      Json o = Json::object();
      for (dom::key_value_pair kv : dom::object(e)) o[std::string(kv.key)] = ToJson(kv.value);
      return o;
    }
    case dom::element_type::INT64:
      return std::int64_t(e);
    case dom::element_type::UINT64:
      return std::uint64_t(e);
    case dom::element_type::DOUBLE:
      return double(e);
    case dom::element_type::STRING:
      return std::string(std::string_view(e));
    case dom::element_type::BOOL:
      return bool(e);
    case dom::element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

// The type test must come first: converting an element that is not a string throws.
bool IsNonEmptyString(dom::element e) {
  return e.is_string() && !std::string_view(e).empty();
}

// Walks the simdjson documents and fills the plan. ReadObject is the centre: it calls itself for
// children, and through ReadUse for the object of a template file. Problems go to the error sink
// and reading carries on where it can, so one load reports as many as possible.
class Reader {
 public:
  Reader(const Registry& registry, ParsedScene& scene, fs::path root, const SceneLimits& limits,
         ErrorSink& errors)
      : m_registry(registry),
        m_scene(scene),
        m_root(std::move(root)),
        m_limits(limits),
        m_errors(errors) {
    std::error_code ec;
    m_canonicalRoot = fs::weakly_canonical(m_root, ec);
    // A path that ends in a separator has an empty filename, and its parent_path would only drop
    // the separator. Removing it here lets LoadTemplate take the parent of the root and get the
    // folder above it.
    if (m_canonicalRoot.filename().empty()) m_canonicalRoot = m_canonicalRoot.parent_path();
  }

  // Parses `text` as file number `file`; on failure reports where and returns false.
  bool Parse(std::string_view text, int file, dom::element& out) {
    // Each file gets its own document because elements point into it. Parsing a template happens
    // while the file that uses it is still being walked, so reusing one document would invalidate
    // the elements in hand.
    m_docs.push_back(std::make_unique<dom::document>());
    auto result = m_parser.parse_into_document(*m_docs.back(), text.data(), text.size());
    if (!result.error()) {
      out = result.value_unsafe();
      return true;
    }
    m_docs.pop_back();
    // If the second parser finds no error in the text, there is no position to give, and
    // simdjson's own message is reported for the whole file.
    if (auto e = ParseJsonLimited(text, nullptr))
      m_errors.Error(file, e->path, fmt::format("not valid JSON: {}", e->message));
    else
      m_errors.Error(file, "",
                     fmt::format("not valid JSON: {}", simdjson::error_message(result.error())));
    return false;
  }

  // Must run before the first Parse, since it sets the nesting limit. The 4096 bytes are only a
  // starting capacity; the parser grows it for larger files.
  bool Allocate() { return m_parser.allocate(4096, kMaxJsonDepth) == simdjson::SUCCESS; }

  // Reads the members in the order they stand in the file. A member of the wrong type is reported
  // and skipped, and the rest are still read. Objects and templates take the same path and differ
  // in the root list they join and in the flag their plan entries carry.
  void ReadScene(dom::element doc, int file, const fs::path& dir) {
    if (!doc.is_object()) {
      m_errors.Error(file, "", "a scene file holds one JSON object with \"objects\"");
      return;
    }
    for (dom::key_value_pair kv : dom::object(doc)) {
      const std::string_view key = kv.key;
      if (key == "$schema") continue;
      if (key == "settings") {
        ReadSettings(kv.value, file);
      } else if (key == "objects" || key == "templates") {
        const bool templ = key == "templates";
        // PlanLoc stores this pointer without copying the text, so it has to be a string literal
        // and not the key, whose characters belong to the document.
        const char* member = templ ? "templates" : "objects";
        if (!kv.value.is_array()) {
          m_errors.Error(file, fmt::format("/{}", member),
                         fmt::format("expected a list of objects, got {}", TypeName(kv.value)));
          continue;
        }
        std::uint32_t i = 0;
        for (dom::element item : dom::array(kv.value)) {
          if (m_errors.TooMany()) break;
          // The index advances for items that fail too, so the paths in later errors still match
          // positions in the file.
          const int index = ReadObject(item, file, NewLoc(-1, member, i++), dir, -1, templ, 0, 0);
          if (index >= 0) (templ ? m_scene.templateRoots : m_scene.roots).push_back(index);
        }
      } else if (key == "bindings") {
        if (!kv.value.is_array()) {
          m_errors.Error(file, "/bindings",
                         fmt::format("expected a list, got {}", TypeName(kv.value)));
          continue;
        }
        // Bindings name objects, which may come later in the file, so they are only set aside
        // here. They are copied because the documents end with the Reader while the plan lives on.
        m_scene.bindingDocs = ToJson(kv.value);
        m_scene.hasBindings = true;
      } else {
        m_errors.Error(file, "/" + Excerpt(key),
                       "unknown member (a scene has \"settings\", \"objects\", \"templates\" and "
                       "\"bindings\")");
      }
    }
  }

 private:
  // Records a location as a link to its parent and returns its number. Text is made from it by
  // Where, and only when an error needs it. `member` must outlive the plan; callers pass literals
  // or null.
  int NewLoc(int parent, const char* member, std::uint32_t index) {
    m_scene.locs.push_back({parent, member, index});
    return static_cast<int>(m_scene.locs.size() - 1);
  }
  std::string At(int loc, std::string_view member) const {
    return fmt::format("{}/{}", m_scene.Where(loc), Excerpt(member));
  }

  // A setting that is absent keeps the default in SceneSettings. Values are decoded straight into
  // the scene's settings, so after an error they may be partly changed; the reported error is what
  // marks them as unusable.
  void ReadSettings(dom::element j, int file) {
    if (!j.is_object()) {
      m_errors.Error(file, "/settings", fmt::format("expected an object, got {}", TypeName(j)));
      return;
    }
    for (dom::key_value_pair kv : dom::object(j)) {
      if (kv.key == "gravity") {
        const Vec3& g = m_scene.settings.gravity;
        if (auto e = DecodeFloats(ToJson(kv.value), &m_scene.settings.gravity.x, 3, 3, "[x, y, z]"))
          m_errors.Error(file, "/settings/gravity", *e);
        else if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z))
          m_errors.Error(file, "/settings/gravity", "gravity must be finite numbers");
      } else if (kv.key == "navigation") {
        // The navigation reader knows nothing of file numbers, so the callback adds the current
        // one to each error it reports.
        ReadNavigationSettings(ToJson(kv.value), m_scene.settings.navigation,
                               [&](const std::string& where, std::string message) {
                                 m_errors.Error(file, where, std::move(message));
                               });
      } else if (kv.key == "fog") {
        ReadFog(ToJson(kv.value), file);
      } else {
        m_errors.Error(file, "/settings/" + Excerpt(kv.key),
                       "unknown setting (settings: gravity, fog, navigation)");
      }
    }
  }

  // "fog": {"enabled": true, "color": [r, g, b, a], "mode": "ExponentialSquared", "density": 0.02,
  //         "start": 0, "end": 300}
  void ReadFog(const Json& j, int file) {
    if (!j.is_object()) {
      m_errors.Error(file, "/settings/fog",
                     fmt::format("expected an object, got {}", JsonTypeName(j)));
      return;
    }
    FogSettings& fog = m_scene.settings.fog;
    for (const auto& [key, value] : j.items()) {
      const std::string where = "/settings/fog/" + Excerpt(key);
      if (key == "enabled") {
        if (value.is_boolean())
          fog.enabled = value.get<bool>();
        else
          m_errors.Error(file, where, "expected true or false");
      } else if (key == "color") {
        // Decodes into the four floats that start at color.r. Three numbers are enough, and alpha
        // then keeps the value it had.
        if (auto e = DecodeFloats(value, &fog.color.r, 4, 3, "[r, g, b] or [r, g, b, a]"))
          m_errors.Error(file, where, *e);
        else if (!std::isfinite(fog.color.r + fog.color.g + fog.color.b + fog.color.a))
          m_errors.Error(file, where, "the colour must be finite numbers");
      } else if (key == "mode") {
        static constexpr std::pair<std::string_view, FogMode> kModes[] = {
            {"Linear", FogMode::Linear},
            {"Exponential", FogMode::Exponential},
            {"ExponentialSquared", FogMode::ExponentialSquared}};
        bool known = false;
        for (const auto& [name, mode] : kModes)
          if (value.is_string() && value.get<std::string>() == name) {
            fog.mode = mode;
            known = true;
          }
        if (!known)
          m_errors.Error(file, where,
                         "expected \"Linear\", \"Exponential\" or \"ExponentialSquared\"");
      } else if (key == "density" || key == "start" || key == "end") {
        float& out = key == "density" ? fog.density : key == "start" ? fog.start : fog.end;
        // The type test comes first because get throws on a value that is not a number. The
        // comparison with 0 also refuses NaN, and the last test catches a double too large for a
        // float, such as 1e39.
        if (value.is_number() && value.get<double>() >= 0.0 && std::isfinite(value.get<float>()))
          out = value.get<float>();
        else
          m_errors.Error(file, where, "expected a finite number of at least 0");
      } else {
        m_errors.Error(file, where,
                       "unknown fog setting (enabled, color, mode, density, start, end)");
      }
    }
  }

  // [x, y, z] of finite numbers.
  bool ReadVec3(dom::element j, Vec3& out, int file, int loc, std::string_view member) {
    const auto fail = [&](std::string message) {
      m_errors.Error(file, At(loc, member), std::move(message));
      return false;
    };
    if (!j.is_array()) return fail(fmt::format("expected [x, y, z], got {}", TypeName(j)));
    const dom::array a(j);
    if (a.size() != 3) return fail(fmt::format("expected [x, y, z], got a list of {}", a.size()));
    int n = 0;
    Vec3 v{0.0f};
    for (dom::element x : a) {
      if (!x.is_number()) {
        // These strings get the message about finite values, which says more than "expected a
        // number, got a string" would.
        if (x.is_string() && (std::string_view(x) == "nan" || std::string_view(x) == "inf" ||
                              std::string_view(x) == "-inf"))
          return fail("a transform value must be a finite number");
        return fail(fmt::format("item {}: expected a number, got {}", n, TypeName(x)));
      }
      // Integers are converted to double as well, so [1, 2, 3] is accepted. The error case was
      // ruled out by is_number above.
      const double d = x.get_double().value_unsafe();
      if (!std::isfinite(d)) return fail("a transform value must be a finite number");
      // Has to come before the cast: a double beyond the float range, such as 1e39, has no finite
      // float to become.
      if (std::fabs(d) > std::numeric_limits<float>::max())
        return fail(fmt::format("item {}: number out of range: {}", n, d));
      v[n++] = static_cast<float>(d);
    }
    out = v;
    return true;
  }

  // Returns the plan index of the object, or -1. With `slot` set, the object is read into that
  // plan entry (a template file's object read into the object that uses it).
  int ReadObject(dom::element j, int file, int loc, const fs::path& dir, int parent, bool templ,
                 int depth, int useDepth, int slot = -1) {
    if (depth > kMaxChildDepth) {
      m_errors.Error(file, m_scene.Where(loc),
                     fmt::format("children nested deeper than {} levels", kMaxChildDepth));
      return -1;
    }
    // Reading into an existing slot adds no object and so does not count against the limit. The
    // message is given once; after SetFull, TooMany holds and the loops over objects stop.
    if (slot < 0 && m_scene.objects.size() >= m_limits.maxObjects) {
      if (!m_errors.Full())
        m_errors.Error(
            file, m_scene.Where(loc),
            fmt::format("more than {} objects (templates included)", m_limits.maxObjects));
      m_errors.SetFull();
      return -1;
    }
    if (!j.is_object()) {
      m_errors.Error(file, m_scene.Where(loc),
                     fmt::format("expected an object, got {}", TypeName(j)));
      return -1;
    }
    const dom::object members(j);
    const int index = slot >= 0 ? slot : static_cast<int>(m_scene.objects.size());
    // The entry is added before its children are read, so a parent has a lower index than its
    // children.
    if (slot < 0) m_scene.objects.emplace_back();
    {
      PlanObject& o = m_scene.objects[static_cast<std::size_t>(index)];
      o.parent = parent;
      o.isTemplate = templ;
      o.file = file;
      o.loc = loc;
    }
    // A "use" object starts as a copy of its template file's object; its own members are read
    // (and checked) whether or not that worked.
    if (dom::element use; members["use"].get(use) == simdjson::SUCCESS)
      ReadUse(use, file, loc, index, templ, depth, useDepth, dir);
    // Expanding the template may have reached the object limit. What was read is then incomplete,
    // so the object's own members are not read.
    if (m_errors.Full()) return -1;
    // A name taken from the template counts. The object needs its own only if it has no "use" or
    // the template gave none.
    bool hasName = !m_scene.objects[static_cast<std::size_t>(index)].name.empty();
    for (dom::key_value_pair kv : members) {
      const std::string_view key = kv.key;
      const dom::element value = kv.value;
      // Children append to scene.objects while the loop runs. The reference stays valid because
      // ChunkedVector does not move its elements.
      PlanObject& o = m_scene.objects[static_cast<std::size_t>(index)];
      if (key == "use") continue;
      if ((key == "name" || key == "id" || key == "tag") && value.is_string() &&
          std::string_view(value).size() > kMaxNameBytes) {
        m_errors.Error(file, At(loc, key),
                       fmt::format("a {} is at most {} bytes long, this one has {}", key,
                                   kMaxNameBytes, std::string_view(value).size()));
        // A name that is too long has been reported already; counting it as present avoids a
        // second error saying that the name is missing.
        hasName |= key == "name";
      } else if (key == "name") {
        if (!IsNonEmptyString(value) ||
            std::string_view(value).find('/') != std::string_view::npos) {
          m_errors.Error(file, At(loc, key), "expected a non-empty name without \"/\"");
        } else {
          o.name = std::string_view(value);
          hasName = true;
        }
      } else if (key == "id") {
        // Binding targets use both characters: "/" begins a path such as "/Level/Door", and "#"
        // separates an object from a component kind. An id holding them in these places would be
        // ambiguous.
        if (!IsNonEmptyString(value) || std::string_view(value).front() == '/' ||
            std::string_view(value).find('#') != std::string_view::npos)
          m_errors.Error(file, At(loc, key),
                         "expected a non-empty id that does not start with \"/\" or hold \"#\"");
        else
          o.id = std::string_view(value);
      } else if (key == "tag") {
        if (!value.is_string())
          m_errors.Error(file, At(loc, key),
                         fmt::format("expected a string, got {}", TypeName(value)));
        else
          o.tag = std::string_view(value);
      } else if (key == "active") {
        if (!value.is_bool())
          m_errors.Error(file, At(loc, key),
                         fmt::format("expected true or false, got {}", TypeName(value)));
        else
          o.active = bool(value);
      } else if (key == "position") {
        ReadVec3(value, o.position, file, loc, key);
      } else if (key == "rotation") {
        ReadVec3(value, o.euler, file, loc, key);
      } else if (key == "scale") {
        ReadVec3(value, o.scale, file, loc, key);
      } else if (key == "components") {
        if (!value.is_array()) {
          m_errors.Error(file, At(loc, key),
                         fmt::format("expected a list of components, got {}", TypeName(value)));
          continue;
        }
        std::uint32_t k = 0;
        // Components are appended, so those of a template come first and the object's own follow.
        // The same goes for children; single values such as position are replaced instead.
        for (dom::element c : dom::array(value)) ReadComponent(c, file, loc, k++, index);
      } else if (key == "children") {
        if (!value.is_array()) {
          m_errors.Error(file, At(loc, key),
                         fmt::format("expected a list of objects, got {}", TypeName(value)));
          continue;
        }
        std::uint32_t i = 0;
        for (dom::element c : dom::array(value)) {
          if (m_errors.TooMany()) break;
          const int child = ReadObject(c, file, NewLoc(loc, "children", i++), dir, index, templ,
                                       depth + 1, useDepth);
          if (child >= 0)
            m_scene.objects[static_cast<std::size_t>(index)].children.push_back(child);
        }
      } else {
        m_errors.Error(file, At(loc, key),
                       "unknown member (an object has name, id, tag, active, position, rotation, "
                       "scale, components, children and use)");
      }
    }
    if (!hasName) m_errors.Error(file, m_scene.Where(loc), "an object needs a \"name\"");
    return index;
  }

  // One template file, kept for the whole load. `ok` is true once the text was read and parsed,
  // and `root` may be used only then. `dir` is the folder that "use" paths inside this file start
  // from.
  struct TemplateFile {
    int file = -1;
    int loc = -1;
    bool ok = false;
    dom::element root;
    fs::path dir;
  };

  // The template file at `target`, read and parsed on its first use only.
  TemplateFile& LoadTemplate(const fs::path& target, const std::string& rel, int file,
                             const std::string& where) {
    // The key is the canonical path, so "a.json" and "sub/../a.json" share one entry. An entry
    // that failed stays in the map with `ok` false: its error is given once and the file is not
    // read again.
    auto [it, inserted] = m_templates.try_emplace(target);
    TemplateFile& t = it->second;
    if (!inserted) return t;
    t.dir = target.parent_path();
    std::string why;
    const auto text = ReadDataFile(target, why);
    if (!text) {
      m_errors.Error(file, where,
                     fmt::format("cannot open template file \"{}\": {}", Excerpt(rel), why));
      return t;
    }
    // Taken relative to the parent of the root, so the name begins with the root folder itself:
    // with root /game/scenes, the file /game/scenes/doors/a.json is shown as
    // "scenes/doors/a.json".
    m_scene.files.push_back(target.lexically_relative(m_canonicalRoot.parent_path()).string());
    t.file = static_cast<int>(m_scene.files.size() - 1);
    t.loc = NewLoc(-1, nullptr, 0);
    // The text may go out of scope after this. The document keeps its own copy of the strings, and
    // m_docs keeps the document.
    t.ok = Parse(*text, t.file, t.root);
    return t;
  }

  // The template file a "use" names, or null after reporting why it cannot be used. A path is
  // resolved once per folder it is named from.
  TemplateFile* Resolve(const fs::path& dir, const std::string& relText, int file,
                        const std::string& where) {
    // The zero byte separates the two parts, so folder "ab" with "c" and folder "a" with "bc" give
    // different keys. The folder belongs in the key because the same relative path means another
    // file elsewhere.
    std::string key = dir.native();
    key += '\0';
    key += relText;
    if (auto it = m_resolved.find(key); it != m_resolved.end()) return it->second;
    const fs::path rel(relText);
    if (rel.is_absolute()) {
      m_errors.Error(file, where, "a template path is relative to the scene's folder");
      return nullptr;
    }
    std::error_code ec;
    // Links and ".." are resolved before the folder check, so the check sees the real target and
    // not how the path was spelled. The weak form accepts a file that does not exist; LoadTemplate
    // then reports that.
    const fs::path target = fs::weakly_canonical(dir / rel, ec);
    if (ec || !InsideFolder(m_canonicalRoot, target)) {
      m_errors.Error(
          file, where,
          fmt::format("template \"{}\" lies outside the scene folder", Excerpt(relText)));
      return nullptr;
    }
    TemplateFile* t = &LoadTemplate(target, relText, file, where);
    // Paths refused above are not stored, so each "use" that names one gets an error at its own
    // place.
    m_resolved.emplace(std::move(key), t);
    return t;
  }

  // Expands a template file into the plan entry `index`, which the caller has already created. Any
  // failure is reported and leaves the caller free to read the object's own members.
  void ReadUse(dom::element value, int file, int loc, int index, bool templ, int depth,
               int useDepth, const fs::path& dir) {
    const auto where = [&] { return m_scene.Where(loc) + "/use"; };
    if (!IsNonEmptyString(value)) {
      m_errors.Error(file, where(), "expected the path of a template file");
      return;
    }
    const std::string relText{std::string_view(value)};
    TemplateFile* t = Resolve(dir, relText, file, where());
    if (t == nullptr || !t->ok) return;
    // The stack holds the files being expanded at this moment. Two siblings may therefore use the
    // same template, while a file that reaches itself again, directly or through others, is
    // stopped here.
    if (useDepth >= kMaxUseDepth ||
        std::find(m_useStack.begin(), m_useStack.end(), t) != m_useStack.end()) {
      m_errors.Error(
          file, where(),
          fmt::format("template \"{}\" uses itself (a cycle of template files)", Excerpt(relText)));
      return;
    }
    // The template's object is read into this one; then this object's own members override.
    m_useStack.push_back(t);
    PlanObject& o = m_scene.objects[static_cast<std::size_t>(index)];
    // The inner ReadObject sets the parent again, so the present one is passed on. Depth is passed
    // unchanged, because the template's object takes the place of this one and adds no level.
    const int parent = o.parent;
    ReadObject(t->root, t->file, t->loc, t->dir, parent, templ, depth, useDepth + 1, index);
    m_useStack.pop_back();
    PlanObject& read = m_scene.objects[static_cast<std::size_t>(index)];
    // The inner read set these to the template file. They are put back so that later errors about
    // this object point to where it is used; the components and children that came from the
    // template keep their places in it.
    read.file = file;
    read.loc = loc;
  }

  void ReadComponent(dom::element j, int file, int loc, std::uint32_t k, int owner) {
    const auto where = [&] { return fmt::format("{}/components/{}", m_scene.Where(loc), k); };
    if (!j.is_object()) {
      m_errors.Error(file, where(),
                     fmt::format("expected a component object, got {}", TypeName(j)));
      return;
    }
    // Built in a local and added to the owner only if every member was good. An error does not end
    // the loop, so the remaining members are still checked.
    PlanComponent c;
    c.file = file;
    c.loc = loc;
    c.index = k;
    bool ok = true, hasKind = false;
    for (dom::key_value_pair kv : dom::object(j)) {
      const std::string_view key = kv.key;
      const dom::element value = kv.value;
      if (key == "kind") {
        hasKind = true;
        if (!value.is_string()) {
          m_errors.Error(file, where() + "/kind", "expected the kind's name");
          ok = false;
          continue;
        }
        const std::string_view name(value);
        c.kind = m_registry.Find(name);
        if (c.kind == nullptr) {
          std::string suggestion;
          // The search for a near name serves the message only, so it is skipped when the message
          // would not be kept.
          if (m_errors.Reporting()) {
            std::vector<std::string_view> names;
            for (const auto& kind : m_registry.Kinds()) names.push_back(kind->name);
            suggestion = Suggest(name, names);
          }
          m_errors.Error(file, where() + "/kind",
                         fmt::format("unknown component kind \"{}\"{}", Excerpt(name), suggestion));
          ok = false;
        }
      } else if (key == "enabled") {
        if (!value.is_bool()) {
          m_errors.Error(file, where() + "/enabled",
                         fmt::format("expected true or false, got {}", TypeName(value)));
          ok = false;
        } else {
          c.enabled = bool(value);
        }
      } else if (key == "fields") {
        if (!value.is_object()) {
          m_errors.Error(
              file, where() + "/fields",
              fmt::format("expected an object of field values, got {}", TypeName(value)));
          ok = false;
        } else {
          // The fields are stored without checking them against the kind, since "kind" may stand
          // after "fields" in the file.
          c.fields = ToJson(value);
          c.hasFields = true;
        }
      } else {
        m_errors.Error(file, where() + "/" + Excerpt(key),
                       "unknown member (a component has kind, enabled and fields)");
        ok = false;
      }
    }
    if (!hasKind) {
      m_errors.Error(file, where(), "a component needs a \"kind\"");
      ok = false;
    }
    if (ok) m_scene.objects[static_cast<std::size_t>(owner)].components.push_back(std::move(c));
  }

  const Registry& m_registry;
  ParsedScene& m_scene;
  fs::path m_root;
  SceneLimits m_limits;
  ErrorSink& m_errors;
  dom::parser m_parser;
  // Held by pointer so that the documents keep their address while the vector grows; the elements
  // in use point to them.
  std::vector<std::unique_ptr<dom::document>> m_docs;
  fs::path m_canonicalRoot;
  // A std::map keeps its entries in place, so the pointers in m_resolved and m_useStack stay valid
  // as more templates are added.
  std::map<fs::path, TemplateFile> m_templates;
  std::unordered_map<std::string, TemplateFile*> m_resolved;
  std::vector<const TemplateFile*> m_useStack;
};

}  // namespace

// File number 0 is the scene file, so its name must be in scene.files before the call: templates
// append after it and take their numbers from the size. A true result means the text was read, not
// that it was free of errors; those are in the sink.
bool ReadSceneText(const Registry& registry, std::string_view text, ParsedScene& scene,
                   const fs::path& dir, const fs::path& root, const SceneLimits& limits,
                   ErrorSink& errors) {
  Reader reader(registry, scene, root, limits, errors);
  if (!reader.Allocate()) {
    errors.Error(0, "", "out of memory for the parse");
    return false;
  }
  dom::element doc;
  if (!reader.Parse(text, 0, doc)) return false;
  reader.ReadScene(doc, 0, dir);
  return true;
}

}  // namespace eva
