/*
 * Turns scene JSON into a checked plan (ParsedScene) and builds live objects from that plan.
 * Parsing collects errors from several passes and returns a plan only when none were added, so
 * building can ignore decode results. PlanResolver serves both halves: during checks it tests
 * references against the plan, and during building it turns the same references into live objects
 * and component handles. DirectorySceneSource reads the list of scenes and, for a chosen one,
 * parses it at once and hands back a function that builds it later.
 */
#include "host/scene_io/SceneFile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/core.h>

#include "host/assets/Asset.h"
#include "host/core/DataFile.h"
#include "host/core/Excerpt.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/scene_io/ScenePlan.h"

namespace eva {

namespace fs = std::filesystem;

// An empty path means the error concerns the file as a whole, such as one that could not be read,
// and the middle part is left out.
std::string SceneError::Text() const {
  if (path.empty()) return fmt::format("{}: {}", file, message);
  return fmt::format("{}: {}: {}", file, path, message);
}

namespace {

// Extends a JSON path by a member name. The name comes from the scene text, so it is passed
// through Excerpt before it lands in a message.
std::string Join(const std::string& base, std::string_view member) {
  return fmt::format("{}/{}", base, Excerpt(member));
}
// Extends a JSON path by an array position: "/bindings" and 2 give "/bindings/2".
std::string Join(const std::string& base, std::size_t index) {
  return fmt::format("{}/{}", base, index);
}

// --- references
// -----------------------------------------------------------------------------------

// Finds objects and components of a parsed scene by reference text. With `built` set, it returns
// the live objects of a scene being built; without, it only checks.
class PlanResolver final : public RefResolver {
 public:
  // The check passes give null for the last three arguments; BuildScene gives all of them. The
  // built tables must have the same indexes as scene.objects and each object's component list,
  // because plan indexes are used on them directly.
  PlanResolver(const ParsedScene& scene, const std::vector<SceneObject*>* built,
               const std::vector<std::vector<Component*>>* builtComponents,
               const ObjectStore* store)
      : m_scene(scene), m_built(built), m_builtComponents(builtComponents), m_store(store) {}

  // The plan index of the object a reference names, or an error text.
  std::optional<std::string> Find(std::string_view ref, int& out) const {
    // A leading slash makes the reference a path; anything else is looked up as an id. The id
    // table is filled by CheckIds, so that pass has to run before references are resolved. On an
    // error `out` is left as it was.
    if (ref.empty()) return "an empty reference (use null for none)";
    if (ref.front() == '/') {
      const std::vector<int>* found = m_scene.FindPath(ref);
      if (found == nullptr) return fmt::format("no object at path \"{}\"", Excerpt(ref));
      // Several objects may share a path, which is no error until something refers to it. Then the
      // reference is refused instead of settling for the first.
      if (found->size() > 1)
        return fmt::format("path \"{}\" is ambiguous: {} objects have it (give one an id)",
                           Excerpt(ref), found->size());
      out = found->front();
      return std::nullopt;
    }
    auto it = m_scene.ids.find(ref);
    if (it == m_scene.ids.end()) return fmt::format("no object with id \"{}\"", Excerpt(ref));
    out = it->second;
    return std::nullopt;
  }

  std::optional<std::string> ResolveObject(std::string_view ref, ObjectRef& out) override {
    int index = -1;
    if (auto e = Find(ref, index)) return e;
    // While checking there is no live object to hand out, so success leaves `out` unchanged.
    if (m_built) out = ObjectRef((*m_built)[static_cast<std::size_t>(index)]);
    return std::nullopt;
  }

  // "target" or "target#Kind".
  std::optional<std::string> FindComponent(std::string_view ref, int& object, int& component,
                                           const std::function<bool(const PlanComponent&)>& ok,
                                           std::string_view what) const {
    // Splits at the first '#': "/Door/Panel#MeshRenderer" becomes the object "/Door/Panel" and the
    // kind "MeshRenderer". Without a kind, components of every kind are considered.
    std::string_view objectRef = ref, kindName;
    if (const auto hash = ref.find('#'); hash != std::string_view::npos) {
      objectRef = ref.substr(0, hash);
      kindName = ref.substr(hash + 1);
    }
    if (auto e = Find(objectRef, object)) return e;
    const PlanObject& o = m_scene.objects[static_cast<std::size_t>(object)];
    // The first component in plan order that passes both the kind name and `ok` wins. `object` is
    // already set by then, but `component` is written on a match alone, so a caller must not use
    // the pair after an error.
    for (std::size_t i = 0; i < o.components.size(); ++i) {
      const PlanComponent& c = o.components[i];
      if (!kindName.empty() && c.kind->name != kindName) continue;
      if (ok(c)) {
        component = static_cast<int>(i);
        return std::nullopt;
      }
    }
    if (!kindName.empty())
      return fmt::format("\"{}\" has no {} matching \"#{}\"", m_scene.PathOf(object), what,
                         Excerpt(kindName));
    return fmt::format("\"{}\" has no {}", m_scene.PathOf(object), what);
  }

  std::optional<std::string> ResolveAsset(std::string_view path, const AssetKind& kind,
                                          std::shared_ptr<const Asset>& out) override {
    std::string error;
    // Runs in both passes with the same arguments, so a field gets its asset during the build
    // through the same call that checked it.
    out =
        AssetCache::Shared().Load(m_scene.root, path, kind.type, kind.typeName, kind.loader, error);
    if (!out) return error;
    // Records the asset with the plan in the check pass only; building from the plan, even
    // repeatedly, does not lengthen the list.
    if (!m_built) m_scene.assets.push_back(out);
    return std::nullopt;
  }

  std::optional<std::string> ResolveComponent(std::string_view ref, std::string_view typeName,
                                              Accepts accepts, const ObjectStore*& store,
                                              Handle& out) override {
    int object = -1, component = -1;
    // Acceptance is tested on the kind's prototype, since no live component exists while checking.
    // The build pass asks the same question of the same plan and so arrives at the same component
    // index.
    if (auto e = FindComponent(
            ref, object, component,
            [&](const PlanComponent& c) { return accepts(*c.kind->prototype); },
            typeName == "component" ? std::string("component of the kind this field needs")
                                    : fmt::format("{} component", typeName)))
      return e;
    // The plan indexes become a live handle here. While checking, `store` and `out` stay
    // untouched.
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

// Fills the id table that PlanResolver reads. Objects without an id are skipped, so any number may
// lack one. For a duplicate the first holder keeps the id, and the error is placed on the later
// object and names the first.
void CheckIds(ParsedScene& scene, ErrorSink& reader) {
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& o = scene.objects[i];
    if (o.id.empty()) continue;
    auto [it, inserted] = scene.ids.emplace(o.id, static_cast<int>(i));
    if (!inserted)
      reader.Error(o.file, scene.Where(o.loc) + "/id",
                   fmt::format("duplicate id \"{}\" (also on \"{}\")", Excerpt(o.id),
                               scene.PathOf(it->second)));
  }
}

// Each object's scale in the world (by its largest axis, its parents' multiplied in) and its
// distance from its root's origin, bounded as its own values are: otherwise a chain of scales
// each within the limit multiplies to infinity, and everything under it is at NaN. Parents come
// before their children in the plan.
void CheckTransforms(ParsedScene& scene, ErrorSink& reader) {
  // What an object passes down to its children: the product of the scales so far and the greatest
  // distance it can lie at.
  struct Reach {
    double scale = 1.0, distance = 0.0;
    bool bad = false;  // reported on this object or a parent: its children say nothing more
  };
  std::vector<Reach> reach(scene.objects.size());
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& o = scene.objects[i];
    // A root starts from scale 1 and distance 0. A parent index is used only if it is smaller than
    // the object's own, because later entries have not been computed yet.
    const Reach parent = o.parent >= 0 && static_cast<std::size_t>(o.parent) < i
                             ? reach[static_cast<std::size_t>(o.parent)]
                             : Reach{};
    Reach& r = reach[i];
    r.bad = parent.bad;
    if (r.bad) continue;
    // A negative scale mirrors but does not shrink, so its size is what counts.
    const Vec3 s = glm::abs(o.scale);
    r.scale = parent.scale * std::max({double(s.x), double(s.y), double(s.z)});
    // The position is in the parent's space and is scaled by the parent alone. With a parent of
    // scale 4 at 10 m, a child at (0, 3, 0) with scale 0.5 gets distance 10 + 4 * 3 = 22 and scale
    // 2. Rotation is ignored and lengths are added, so this is an upper bound, not the exact
    // distance.
    r.distance = parent.distance + parent.scale * glm::length(glm::dvec3(o.position));
    // At most one error per object: when the scale is over the limit the distance is not reported
    // as well.
    if (r.scale > kMaxScale) {
      reader.Error(o.file, scene.Where(o.loc) + "/scale",
                   fmt::format("with its parents' scales multiplied in the scale is {:g}, at most "
                               "{:g}",
                               r.scale, kMaxScale));
      r.bad = true;
    } else if (r.distance > kMaxCoordinate) {
      reader.Error(o.file, scene.Where(o.loc) + "/position",
                   fmt::format("with its parents' transforms applied the object is {:g} m from "
                               "the origin, at most {:g}",
                               r.distance, kMaxCoordinate));
      r.bad = true;
    }
  }
}

// Checks the field values of all components without creating any. References in them are looked up
// by path and id, so both indexes must be ready. An error skips to the next field, so that one run
// reports as many as it can.
void CheckFields(ParsedScene& scene, ErrorSink& reader) {
  PlanResolver resolver(scene, nullptr, nullptr, nullptr);
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& o = scene.objects[i];
    for (const PlanComponent& c : o.components) {
      if (!c.hasFields) continue;
      for (const auto& item : c.fields.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        // The JSON path is written only for an error.
        const auto at = [&] {
          return fmt::format("{}/components/{}/fields/{}", scene.Where(c.loc), c.index,
                             Excerpt(name));
        };
        const FieldInfo* f = c.kind->FindField(name);
        if (f == nullptr) {
          std::string suggestion;
          // Collecting names for a suggestion is work for the message alone and is skipped when
          // the sink is not reporting. Only tunable fields are offered, as others would be refused
          // next.
          if (reader.Reporting()) {
            std::vector<std::string_view> names;
            for (const FieldInfo& x : c.kind->fields)
              if (x.access == FieldAccess::Tunable) names.push_back(x.name);
            suggestion = Suggest(name, names);
          }
          reader.Error(
              c.file, at(),
              fmt::format("{} has no field \"{}\"{}", c.kind->name, Excerpt(name), suggestion));
          continue;
        }
        // The field exists but scene data may not set it; this message says so instead of calling
        // it unknown.
        if (f->access != FieldAccess::Tunable) {
          reader.Error(c.file, at(),
                       fmt::format("field \"{}\" of {} is {} and not set by scene data", name,
                                   c.kind->name, FieldAccessName(f->access)));
          continue;
        }
        // A null target makes this a check of the value with nothing written. BuildScene later
        // decodes the same value into the live component.
        if (auto e = f->decode(nullptr, value, resolver)) reader.Error(c.file, at(), *e);
      }
    }
  }
}

// A binding is one control ("key", "button", "gui") and one action: "activate", "deactivate",
// "toggle" (an object), "enable", "disable" ("object#Kind") or "call" with "operation" and, for
// an operation that takes one, "argument".
void ReadBindings(ParsedScene& scene, ErrorSink& reader, const Json* docs,
                  const std::string& file) {
  // The caller passes null for a scene that has no bindings.
  if (docs == nullptr) return;
  PlanResolver resolver(scene, nullptr, nullptr, nullptr);
  for (std::size_t i = 0; i < docs->size(); ++i) {
    const Json& b = (*docs)[i];
    const std::string where = Join(std::string("/bindings"), i);
    if (!b.is_object()) {
      reader.Error(file, where, fmt::format("expected a binding object, got {}", JsonTypeName(b)));
      continue;
    }
    // Filled step by step and added to the scene at the very end, so a binding refused halfway
    // leaves nothing behind.
    PlanBinding pb;
    int controls = 0, actions = 0;
    std::string ref, refWhere, operation;
    bool ok = true;
    for (const auto& [key, value] : b.items()) {
      const std::string at = Join(where, key);
      // Handled ahead of the string test below, because an argument may be a number, an object or
      // even null. hasArgument therefore records its presence separately from its value.
      if (key == "argument") {
        pb.hasArgument = true;  // any JSON value: its type is the operation's
        pb.argument = value;
        continue;
      }
      const bool isControl = key == "key" || key == "button" || key == "gui";
      const bool isAction = key == "activate" || key == "deactivate" || key == "toggle" ||
                            key == "enable" || key == "disable" || key == "call";
      if (!isControl && !isAction && key != "operation") {
        reader.Error(file, at,
                     "unknown member (a binding has one of key, button or gui, and one of "
                     "activate, deactivate, toggle, enable, disable or call with operation and "
                     "argument)");
        ok = false;
        continue;
      }
      // Every remaining member, including "operation", holds a name or a reference, so an empty
      // string is as wrong as another type.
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
          // The name of Key::None is refused too, as it is no key that can be pressed.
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
        // The reference is only remembered here. Resolving a call also needs the operation, which
        // may not have been read yet, so that waits until all members are in.
        ref = text;
        refWhere = at;
        pb.action = key == "activate"     ? Binding::ActionType::Activate
                    : key == "deactivate" ? Binding::ActionType::Deactivate
                    : key == "toggle"     ? Binding::ActionType::Toggle
                    : key == "enable"     ? Binding::ActionType::Enable
                    : key == "disable"    ? Binding::ActionType::Disable
                                          : Binding::ActionType::Call;
      } else {
        operation = text;
      }
    }
    // Stops after a faulty member, which already has its error; the checks below would add
    // misleading ones, for instance a missing control when its key name was unknown.
    if (!ok) continue;
    // A binding with "key", "gui" and "toggle" counts two controls and one action and is refused.
    // So is one that has no action at all.
    if (controls != 1 || actions != 1) {
      reader.Error(file, where, "a binding needs exactly one control and exactly one action");
      continue;
    }
    const bool isCall = pb.action == Binding::ActionType::Call;
    // An operation or argument beside another action would have no effect, so it is reported
    // instead of being dropped silently.
    if (!isCall && !operation.empty()) {
      reader.Error(file, Join(where, "operation"), "only a call binding has an operation");
      continue;
    }
    if (!isCall && pb.hasArgument) {
      reader.Error(file, Join(where, "argument"), "only a call binding has an argument");
      continue;
    }
    if (isCall) {
      if (operation.empty()) {
        reader.Error(file, where, "a call binding needs an \"operation\"");
        continue;
      }
      // The operation itself selects the component: "/Door" finds the first component on that
      // object that has it, and "#Kind" is needed only to pick a particular one. FindOperation
      // gives a negative number when a kind lacks the operation.
      if (auto e = resolver.FindComponent(
              ref, pb.target, pb.component,
              [&](const PlanComponent& c) { return c.kind->FindOperation(operation) >= 0; },
              fmt::format("component with the operation \"{}\"", operation))) {
        reader.Error(file, refWhere, *e);
        continue;
      }
      // A template is never active: a call into one would run on an object the game never sees.
      if (scene.objects[static_cast<std::size_t>(pb.target)].isTemplate) {
        reader.Error(file, refWhere,
                     fmt::format("\"{}\" is inside a template, which is never active: a binding "
                                 "calls an object of the scene",
                                 scene.PathOf(pb.target)));
        continue;
      }
      const KindInfo& kind = *scene.objects[static_cast<std::size_t>(pb.target)]
                                  .components[static_cast<std::size_t>(pb.component)]
                                  .kind;
      // The index into the kind's operations is stored, and BuildScene uses it to find the
      // argument type again.
      pb.operation = kind.FindOperation(operation);
      const FieldType* type = kind.operations[static_cast<std::size_t>(pb.operation)].argument;
      // This test and the next make the argument's presence match the operation's type. BuildScene
      // relies on it: when hasArgument is set it dereferences the type without a null check.
      if (type != nullptr && !pb.hasArgument) {
        reader.Error(file, where,
                     fmt::format("{} of {} takes a {} argument: give it as \"argument\"", operation,
                                 kind.name, type->Name()));
        continue;
      }
      if (type == nullptr && pb.hasArgument) {
        reader.Error(file, Join(where, "argument"),
                     fmt::format("{} of {} takes no argument", operation, kind.name));
        continue;
      }
      if (type != nullptr) {
        // Checks the value against the operation's type with no destination; references inside it
        // are looked up as well.
        if (auto e = type->Decode(pb.argument, nullptr, resolver)) {
          reader.Error(
              file, Join(where, "argument"),
              fmt::format("{} of {} takes a {}: {}", operation, kind.name, type->Name(), *e));
          continue;
        }
      }
    } else if (pb.action == Binding::ActionType::Enable ||
               pb.action == Binding::ActionType::Disable) {
      // Without a '#' the search below would accept the object's first component, whatever it is,
      // so the kind has to be written out.
      if (ref.find('#') == std::string::npos) {
        reader.Error(file, refWhere,
                     fmt::format("\"{}\" names an object; enable and disable name one of its "
                                 "components: \"{}#Kind\"",
                                 Excerpt(ref), Excerpt(ref)));
        continue;
      }
      if (auto e = resolver.FindComponent(
              ref, pb.target, pb.component, [](const PlanComponent&) { return true; },
              "component")) {
        reader.Error(file, refWhere, *e);
        continue;
      }
    } else {
      // Activate, deactivate and toggle act on whole objects, so the component index is not set
      // here.
      if (auto e = resolver.Find(ref, pb.target)) {
        reader.Error(file, refWhere, *e);
        continue;
      }
    }
    scene.bindings.push_back(std::move(pb));
  }
}

std::shared_ptr<ParsedScene> Finish(const Registry& registry, std::string_view text,
                                    const std::string& fileName, const fs::path& dir,
                                    const fs::path& root, std::vector<SceneError>& errors,
                                    const SceneLimits& limits) {
  // The caller's list may already hold errors from elsewhere, so success is judged by whether it
  // grew, not by whether it is empty.
  const std::size_t before = errors.size();
  auto scene = std::make_shared<ParsedScene>();
  scene->root = root;
  scene->files.push_back(fileName);
  ErrorSink sink(*scene, errors);
  // Past a syntax error or the object limit there is nothing sound left to check.
  if (!ReadSceneText(registry, text, *scene, dir, root, limits, sink) || sink.Full()) {
    sink.Close(fileName);
    return nullptr;
  }
  // The order matters: field and binding checks resolve references through the path and id
  // indexes, so those are made first. A failing pass does not stop the next, which lets the author
  // of a scene see several kinds of error at once.
  IndexPaths(*scene);
  CheckIds(*scene, sink);
  CheckTransforms(*scene, sink);
  CheckFields(*scene, sink);
  ReadBindings(*scene, sink, scene->hasBindings ? &scene->bindingDocs : nullptr, fileName);
  // Closed before the count is compared, on this way out as on the early one above.
  sink.Close(fileName);
  if (errors.size() != before) return nullptr;
  // The bindings were copied into the plan, arguments included, so the raw JSON is no longer
  // needed.
  scene->bindingDocs = Json();
  return scene;
}

}  // namespace

// Text has no folder of its own, so the root serves as its directory too.
std::shared_ptr<ParsedScene> ParseSceneText(const Registry& registry, std::string_view text,
                                            const std::string& fileName, const fs::path& root,
                                            std::vector<SceneError>& errors,
                                            const SceneLimits& limits) {
  return Finish(registry, text, fileName, root, root, errors, limits);
}

// Unlike plain text, a file brings its own directory, its parent folder, while the root stays the
// one the caller gave. A file that cannot be read adds one error with an empty path and gives
// null.
std::shared_ptr<ParsedScene> ParseSceneFile(const Registry& registry, const fs::path& file,
                                            const fs::path& root, std::vector<SceneError>& errors,
                                            const SceneLimits& limits) {
  const std::string name = file.string();
  std::string why;
  const auto text = ReadDataFile(file, why);
  if (!text) {
    errors.push_back({name, "", fmt::format("cannot read the scene file: {}", why)});
    return nullptr;
  }
  return Finish(registry, *text, name, file.parent_path(), root, errors, limits);
}

// Templates count as well, since their objects are in the same list as the scene's.
std::size_t ObjectCount(const ParsedScene& scene) {
  return scene.objects.size();
}

// --- building
// -------------------------------------------------------------------------------------

void BuildScene(const ParsedScene& scene, Engine& engine) {
  // Works in three steps: create all objects and components, then fill their fields, then make the
  // bindings. It expects a plan that parsed without errors, as it reports none itself.
  World& world = engine.GetWorld();
  engine.BeginScene(scene.settings);
  world.BeginBuild();
  // Both tables are indexed like scene.objects, so any plan index leads straight to its live
  // object or components.
  std::vector<SceneObject*> built(scene.objects.size(), nullptr);
  std::vector<std::vector<Component*>> components(scene.objects.size());
  // Creates an object and then its children, since a child needs its live parent. The lambda
  // receives itself as `self` because it cannot name itself in its own body.
  const auto create = [&](auto& self, int index, SceneObject* parent) -> void {
    const PlanObject& p = scene.objects[static_cast<std::size_t>(index)];
    SceneObject& o = world.CreateObject(p.name, parent, p.active);
    built[static_cast<std::size_t>(index)] = &o;
    world.SetId(o, p.id);
    o.SetTag(p.tag);
    o.SetLocalPosition(p.position);
    o.SetLocalEulerAngles(p.euler);
    o.SetLocalScale(p.scale);
    // Components are added in plan order and remembered in that order, which is what makes a
    // component index from the plan valid here.
    for (const PlanComponent& c : p.components) {
      Component& comp = world.AddComponent(o, *c.kind);
      comp.SetEnabled(c.enabled);
      components[static_cast<std::size_t>(index)].push_back(&comp);
    }
    for (int child : p.children) self(self, child, &o);
  };
  for (int r : scene.roots) create(create, r, nullptr);
  // Template trees are created the same way and then marked at their root. They are not among the
  // roots given to EndBuild.
  for (int r : scene.templateRoots) {
    create(create, r, nullptr);
    world.MarkTemplate(*built[static_cast<std::size_t>(r)]);
  }
  // Fields wait until everything exists, because a reference may point to an object further down
  // the plan, or two objects may refer to each other.
  PlanResolver resolver(scene, &built, &components, &world.GetStore());
  for (std::size_t i = 0; i < scene.objects.size(); ++i) {
    const PlanObject& p = scene.objects[i];
    for (std::size_t k = 0; k < p.components.size(); ++k) {
      const PlanComponent& c = p.components[k];
      if (!c.hasFields) continue;
      for (const auto& [name, value] : c.fields.items())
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
    // A negative index means the binding acts on the object as a whole, and b.component stays
    // empty.
    if (pb.component >= 0)
      b.component = Ref<Component>(
          components[static_cast<std::size_t>(pb.target)][static_cast<std::size_t>(pb.component)]);
    b.operation = pb.operation;
    // Only a call carries an argument, so the component is set here and its kind has the
    // operation. The value is first created with the operation's argument type and then decoded in
    // place.
    if (pb.hasArgument) {
      const KindInfo& kind = b.component.Get().Kind();
      const FieldType& type = *kind.operations[static_cast<std::size_t>(pb.operation)].argument;
      b.argument = FieldValue(type);
      (void)type.Decode(pb.argument, b.argument.Data(), resolver);  // validated before
    }
    bindings.push_back(std::move(b));
  }
  engine.SetBindings(std::move(bindings));
  // Lists the scene's own roots in plan order. EndBuild comes last, when fields and bindings are
  // already in place.
  std::vector<SceneObject*> roots;
  for (int r : scene.roots) roots.push_back(built[static_cast<std::size_t>(r)]);
  world.EndBuild(roots);
}

// --- scene list
// -----------------------------------------------------------------------------------

std::unique_ptr<DirectorySceneSource> DirectorySceneSource::Open(const Registry& registry,
                                                                 const fs::path& dir,
                                                                 std::vector<SceneError>& errors) {
  // Reads the scene list and checks each entry, but does not open the scenes themselves. Faulty
  // entries are all reported before null is returned.
  const fs::path listFile = dir / "scenelist.json";
  const std::string name = listFile.string();
  std::string why;
  const auto text = ReadDataFile(listFile, why);
  if (!text) {
    errors.push_back({name, "", fmt::format("cannot open the scene list: {}", why)});
    return nullptr;
  }
  Json doc;
  if (auto e = ParseJsonLimited(*text, &doc)) {
    errors.push_back({name, e->path, fmt::format("not valid JSON: {}", e->message)});
    return nullptr;
  }
  auto source = std::unique_ptr<DirectorySceneSource>(new DirectorySceneSource(registry, dir));
  const auto scenes = doc.is_object() ? doc.find("scenes") : doc.end();
  // The tests run left to right, so `scenes` is dereferenced only once it is known to point at a
  // member.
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
    // A plain string names both scene and file: "Menu" stands for Menu.json. The object form must
    // have exactly the members name and file, so a stray third one is an error.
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
    // Looks at the path text alone. "a/../b.json" reduces to "b.json" and passes, while
    // "a/../../b.json" reduces to "../b.json" and is refused.
    if (entry.name.empty() || entry.file.is_absolute() ||
        entry.file.lexically_normal().string().starts_with("..")) {
      errors.push_back({name, where, "a scene needs a name and a file inside the scene folder"});
      continue;
    }
    // A symbolic link that leads out of the folder is refused like a ".." path.
    std::error_code ec;
    // Resolves links in the part of the path that exists, so a missing file is no error here; it
    // shows up when Prepare tries to read it. The error code form reports failure without
    // throwing.
    const fs::path target = fs::weakly_canonical(dir / entry.file, ec);
    if (ec || !InsideFolder(dir, target)) {
      errors.push_back({name, where,
                        fmt::format("scene file \"{}\" lies outside the scene folder (through a "
                                    "symbolic link)",
                                    Excerpt(entry.file.string()))});
      continue;
    }
    // Names must be unique because IndexOf returns the first match, and a second scene of that
    // name could not be reached by it.
    if (!seen.insert(entry.name).second) {
      errors.push_back(
          {name, where, fmt::format("scene \"{}\" is listed twice", Excerpt(entry.name))});
      continue;
    }
    source->m_entries.push_back(std::move(entry));
  }
  if (errors.size() != before) return nullptr;
  // Comes after the error check, so a list whose entries were all refused is not also called
  // empty.
  if (source->m_entries.empty()) {
    errors.push_back({name, "/scenes", "the scene list is empty"});
    return nullptr;
  }
  return source;
}

// An index outside the list, negative ones included, makes at() throw std::out_of_range.
std::string DirectorySceneSource::NameAt(int index) const {
  return m_entries.at(static_cast<std::size_t>(index)).name;
}

fs::path DirectorySceneSource::FileAt(int index) const {
  return m_dir / m_entries.at(static_cast<std::size_t>(index)).file;
}

// Compares names exactly, case included, and gives -1 when no scene matches.
int DirectorySceneSource::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].name == name) return static_cast<int>(i);
  return -1;
}

// Parses the scene now, so that its errors appear before the engine is touched, and leaves
// building to the returned function. On failure that function is empty and `error` holds all
// messages joined by "; ". The file is read anew on each call.
std::function<void(Engine&)> DirectorySceneSource::Prepare(int index, std::string& error) {
  std::vector<SceneError> errors;
  auto scene = ParseSceneFile(m_registry, FileAt(index), m_dir, errors);
  if (!scene) {
    error.clear();
    for (const SceneError& e : errors) error += (error.empty() ? "" : "; ") + e.Text();
    return {};
  }
  // The function shares ownership of the plan, which therefore lives as long as the function or a
  // copy of it.
  return [scene](Engine& engine) { BuildScene(*scene, engine); };
}

}  // namespace eva
