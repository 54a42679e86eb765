// The registry and the running scene as JSON: the schema, the kinds list and snapshots.
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/scene_io/SceneFile.h"

namespace eva {

namespace {

// The field codecs and schema builders return Json, while these documents are OrderedJson, which
// keeps members in the order they were added. Each value is converted here before it goes in.
OrderedJson ToOrdered(const Json& j) {
  return ToOrderedJson(j);
}

OrderedJson Vec3Schema() {
  return ToOrdered(NumberArraySchema(3, 3));
}

}  // namespace

// Builds the schema from the inside out: one alternative per registered kind, then the object,
// settings and binding shapes, and last the root that ties them together through "$defs". Since
// the component part comes from the registry, a newly registered kind or field appears without a
// change here.
OrderedJson SceneSchema(const Registry& registry) {
  OrderedJson components = OrderedJson::array();
  for (const auto& kind : registry.Kinds()) {
    OrderedJson props = OrderedJson::object();
    for (const FieldInfo& f : kind->fields) {
      // Scene data may set tunable fields only. With "additionalProperties" false below, a field
      // skipped here is refused by the schema as if it did not exist.
      if (f.access != FieldAccess::Tunable) continue;
      OrderedJson s = ToOrdered(f.Schema());
      s["default"] = ToOrdered(kind->DefaultOf(f));
      props[f.name] = s;
    }
    // Each alternative pins "kind" to one name with "const" and requires it, so under "oneOf" a
    // component can match just the alternative of its own kind and gets that kind's field list.
    components.push_back(
        {{"type", "object"},
         {"properties",
          {{"kind", {{"const", kind->name}}},
           {"enabled", {{"type", "boolean"}}},
           {"fields",
            {{"type", "object"}, {"properties", props}, {"additionalProperties", false}}}}},
         {"required", {"kind"}},
         {"additionalProperties", false}});
  }
  // "name" is not listed as required, because an object with "use" can take its name from the
  // template file. Children and components point to "$defs", which lets the object schema refer to
  // itself at any depth.
  OrderedJson object = {
      {"type", "object"},
      {"properties",
       {{"name", {{"type", "string"}, {"minLength", 1}}},
        {"id", {{"type", "string"}, {"minLength", 1}}},
        {"tag", {{"type", "string"}}},
        {"active", {{"type", "boolean"}}},
        {"position", Vec3Schema()},
        {"rotation", Vec3Schema()},
        {"scale", Vec3Schema()},
        {"use", {{"type", "string"}}},
        {"components", {{"type", "array"}, {"items", {{"$ref", "#/$defs/component"}}}}},
        {"children", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}}}},
      {"additionalProperties", false}};
  OrderedJson settings = OrderedJson::object();
  for (const auto& setting : registry.Settings())
    settings[setting->name] = ToOrdered(setting->schema());
  OrderedJson target = {{"type", "string"}, {"minLength", 1}};
  // Needs text on both sides of the first "#": "Door#Light" matches, "Door#" and "#Light" do not.
  OrderedJson componentTarget = {{"type", "string"}, {"pattern", "^[^#]+#.+$"}};  // "object#Kind"
  // The empty schema for "argument" accepts any JSON value, since the right type depends on the
  // operation called. The schema also does not say which members belong together in one binding.
  OrderedJson binding = {{"type", "object"},
                         {"properties",
                          {{"key", target},
                           {"button", target},
                           {"gui", target},
                           {"activate", target},
                           {"deactivate", target},
                           {"toggle", target},
                           {"enable", componentTarget},
                           {"disable", componentTarget},
                           {"call", target},
                           {"operation", target},
                           {"argument", OrderedJson::object()}}},
                         {"additionalProperties", false}};
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "eva scene"},
          {"type", "object"},
          {"properties",
           {{"$schema", {{"type", "string"}}},
            {"settings",
             {{"type", "object"}, {"properties", settings}, {"additionalProperties", false}}},
            {"objects", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}},
            {"templates", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}},
            {"bindings", {{"type", "array"}, {"items", binding}}}}},
          {"additionalProperties", false},
          {"$defs",
           {{"object", object}, {"component", {{"oneOf", components}}}, {"binding", binding}}}};
}

// Unlike SceneSchema, this lists fields of every access level and names the level, so a reader can
// tell which ones scene data may set.
OrderedJson KindsJson(const Registry& registry) {
  OrderedJson kinds = OrderedJson::array();
  for (const auto& kind : registry.Kinds()) {
    OrderedJson fields = OrderedJson::array();
    for (const FieldInfo& f : kind->fields)
      fields.push_back({{"name", f.name},
                        {"type", f.typeName},
                        {"access", std::string(FieldAccessName(f.access))},
                        {"default", ToOrdered(kind->DefaultOf(f))}});
    OrderedJson ops = OrderedJson::array();
    OrderedJson arguments = OrderedJson::object();
    for (const OperationInfo& op : kind->operations) {
      ops.push_back(op.name);
      // An operation without an argument appears in "operations" alone; a missing key in
      // "operationArguments" means it takes none.
      if (op.argument != nullptr) arguments[op.name] = op.argument->Name();
    }
    OrderedJson hooks = OrderedJson::array();
    // Hook values are walked as integers from 0 up to Hook::Count, so this relies on the enum
    // having no gaps and on Count staying last.
    for (int h = 0; h < static_cast<int>(Hook::Count); ++h)
      if (kind->Has(static_cast<Hook>(h)))
        hooks.push_back(std::string(HookName(static_cast<Hook>(h))));
    kinds.push_back({{"kind", kind->name},
                     {"doc", kind->doc},
                     {"fields", fields},
                     {"operations", ops},
                     {"operationArguments", arguments},
                     {"hooks", hooks}});
  }
  return kinds;
}

// Reads the live values of each component through the same field codecs that give the defaults,
// then adds what the scheduler knows of its work. Optional members are left out when empty, so
// their absence means there is nothing to report.
OrderedJson SceneSnapshot(Engine& engine) {
  OrderedJson objects = OrderedJson::array();
  const Scheduler& scheduler = engine.GetWorld().GetScheduler();
  engine.GetWorld().ForEachObject([&](SceneObject& o) {
    OrderedJson comps = OrderedJson::array();
    for (const Component* c : o.Components()) {
      const KindInfo& kind = c->Kind();
      OrderedJson fields = OrderedJson::object(), internal = OrderedJson::object();
      for (const FieldInfo& f : kind.fields)
        (f.access == FieldAccess::Tunable ? fields : internal)[f.name] = ToOrdered(f.Encode(*c));
      OrderedJson entry = {
          {"kind", std::string(c->KindName())}, {"enabled", c->Enabled()}, {"fields", fields}};
      // What the component keeps for itself, apart from what scene data authors.
      if (!internal.empty()) entry["internal"] = std::move(internal);
      // The kind's writer runs once the common members are in place and may add to the entry.
      // "routines" and "invoking" are assigned after it, so when there is something to report they
      // replace members of the same name.
      if (kind.snapshot) kind.snapshot(*c, entry);
      // Its cooperative work under way.
      if (const std::size_t n = scheduler.RoutineCount(*c); n != 0) entry["routines"] = n;
      OrderedJson invoking = OrderedJson::array();
      // The scheduler knows an operation by its index in kind.operations, so the loop asks by
      // index and writes the name.
      for (std::size_t op = 0; op < kind.operations.size(); ++op)
        if (scheduler.IsInvoking(*c, static_cast<int>(op)))
          invoking.push_back(kind.operations[op].name);
      if (!invoking.empty()) entry["invoking"] = std::move(invoking);
      comps.push_back(std::move(entry));
    }
    objects.push_back({{"path", o.Path()},
                       {"id", o.Id().empty() ? OrderedJson(nullptr) : OrderedJson(o.Id())},
                       {"tag", o.Tag()},
                       {"activeSelf", o.ActiveSelf()},
                       {"activeInScene", o.ActiveInScene()},
                       {"position", ToOrdered(EncodeValue(o.Position()))},
                       {"eulerAngles", ToOrdered(EncodeValue(o.EulerAngles()))},
                       {"components", comps}});
  });
  const Time& t = engine.GetTime();
  return {{"frame", t.FrameCount()},
          {"time", t.Clock()},
          {"timeScale", EncodeFloat(t.TimeScale())},
          {"scene", engine.ActiveSceneName()},
          {"buildIndex", engine.ActiveSceneIndex()},
          {"objects", objects}};
}

}  // namespace eva
