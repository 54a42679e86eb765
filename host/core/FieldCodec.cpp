/*
 * Turns component field values into JSON and back, and describes each field type as a JSON schema.
 * The plain types have small static codecs, which a macro near the end wraps into one shared
 * FieldType object per C++ type. Enums, component references and lists are instead classes that
 * see a value only as a void pointer and reach it through the access functions they were built
 * with. Decoding returns no value on success and an error text on failure, and containers put
 * "item N: " in front of the text of a failing item. References go through the RefResolver given
 * to Decode and through the CloneMap given to Copy, so nothing here looks up objects itself.
 */
#include "host/core/FieldCodecJson.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/core/AssetKind.h"
#include "host/core/Excerpt.h"
#include "host/core/SceneObject.h"

namespace eva {

// The article is part of each phrase, so that the result fits straight into "expected a list, got
// ...".
std::string_view JsonTypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

// JSON has no literal for NaN or the infinities, so they travel as the strings "nan", "inf" and
// "-inf", matched exactly. A different string falls through to the type error at the end, and
// `out` is written only on success.
std::optional<std::string> DecodeFloat(const Json& j, float& out) {
  if (j.is_number()) {
    const double d = j.get<double>();
    // Must come before the cast, because converting a finite double beyond float's range is
    // undefined. For example 1e39 is refused, since the largest float is about 3.4e38.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
      return fmt::format("number out of range: {}", d);
    out = static_cast<float>(d);
    return std::nullopt;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "nan") {
      out = std::numeric_limits<float>::quiet_NaN();
      return std::nullopt;
    }
    if (s == "inf") {
      out = std::numeric_limits<float>::infinity();
      return std::nullopt;
    }
    if (s == "-inf") {
      out = -std::numeric_limits<float>::infinity();
      return std::nullopt;
    }
  }
  return fmt::format("expected a number, got {}", JsonTypeName(j));
}

// Goes through text, so the cost grows with the whole document. Members come out in the order in
// which `j` dumps them.
OrderedJson ToOrderedJson(const Json& j) {
  return OrderedJson::parse(j.dump());
}

// Counterpart of DecodeFloat: non-finite values become the same three strings it reads.
Json EncodeFloat(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest decimal that reads back as this float: 0.6f is written 0.6, not
  // 0.6000000238418579.
  char text[32];
  // The float overload of to_chars gives the shortest digits for a float; widening `v` to double
  // first would bring the long tail back. It writes no terminator, which strtod needs, and the
  // buffer leaves ample room for one.
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

// Fills consecutive floats starting at `out`, which must have room for `count` of them. A list
// shorter than `count` but not below `minCount` leaves the remaining floats as they were, so the
// caller sets their defaults beforehand. Items are stored as they are read: those before a failing
// item have already been written.
std::optional<std::string> DecodeFloats(const Json& j, float* out, int count, int minCount,
                                        std::string_view what) {
  const auto n = static_cast<int>(j.is_array() ? j.size() : 0);
  if (!j.is_array() || n < minCount || n > count)
    return fmt::format(
        "expected {}, got {}", what,
        j.is_array() ? fmt::format("a list of {}", n) : std::string(JsonTypeName(j)));
  for (int i = 0; i < n; ++i) {
    if (auto e = DecodeFloat(j[static_cast<std::size_t>(i)], out[i]))
      return fmt::format("item {}: {}", i, *e);
  }
  return std::nullopt;
}

// Items use the float field's own schema, so "nan" and the infinities are allowed inside vectors
// just as DecodeFloats accepts them.
Json NumberArraySchema(int minItems, int maxItems) {
  return {{"type", "array"},
          {"items", FieldTypeOf(FieldTag<float>{}).Schema()},
          {"minItems", minItems},
          {"maxItems", maxItems}};
}

// Refuses whatever path it is given and leaves the asset pointer untouched.
std::optional<std::string> RefResolver::ResolveAsset(std::string_view path, const AssetKind& kind,
                                                     std::shared_ptr<const Asset>&) {
  return fmt::format("{} \"{}\": asset files can only be named in scene files", kind.typeName,
                     path);
}

// Writes null when the reference yields no object. Otherwise the id is preferred and the path is
// used only for an object without one; both are strings that ObjectRefCodec::Decode passes to the
// resolver.
Json EncodeObjectRef(const ObjectRef& r) {
  SceneObject* o = r.TryGet();
  if (o == nullptr) return nullptr;
  if (!o->Id().empty()) return o->Id();
  return o->Path();
}

// --- the engine's types -------------------------------------------------------------------------

namespace {

struct BoolCodec {
  static std::string TypeName() { return "bool"; }
  static Json Schema() { return {{"type", "boolean"}}; }
  static std::optional<std::string> Decode(const Json& j, bool& out, RefResolver&) {
    // Strict on purpose of type: 0, 1 and "true" are all refused.
    if (!j.is_boolean()) return fmt::format("expected true or false, got {}", JsonTypeName(j));
    out = j.get<bool>();
    return std::nullopt;
  }
  static Json Encode(const bool& v) { return v; }
};

struct IntCodec {
  static std::string TypeName() { return "int"; }
  static Json Schema() { return {{"type", "integer"}}; }
  static std::optional<std::string> Decode(const Json& j, int& out, RefResolver&) {
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      // Values above the signed 64-bit range would wrap in `v`: 18446744073709551615 reads as -1
      // and would pass the check below. The unsigned reading catches them first.
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t{INT32_MAX})
        return "integer out of range";
      if (v < INT32_MIN || v > INT32_MAX) return "integer out of range";
      out = static_cast<int>(v);
      return std::nullopt;
    }
    if (j.is_number_float()) {
      const double d = j.get<double>();
      // A whole number written as a float is accepted, so 3.0 gives 3 while 3.5 is refused. The
      // range is tested before the cast, which is undefined for a double that does not fit an int.
      if (std::isfinite(d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX) {
        out = static_cast<int>(d);
        return std::nullopt;
      }
      return fmt::format("expected a whole number, got {}", d);
    }
    return fmt::format("expected a whole number, got {}", JsonTypeName(j));
  }
  static Json Encode(const int& v) { return v; }
};

struct FloatCodec {
  static std::string TypeName() { return "float"; }
  static Json Schema() {
    // The two alternatives mirror what DecodeFloat accepts; change them together.
    return {{"oneOf", Json::array({{{"type", "number"}}, {{"enum", {"nan", "inf", "-inf"}}}})}};
  }
  static std::optional<std::string> Decode(const Json& j, float& out, RefResolver&) {
    return DecodeFloat(j, out);
  }
  static Json Encode(const float& v) { return EncodeFloat(v); }
};

// Game-clock times and other values that need more than a float's precision.
struct DoubleCodec {
  static std::string TypeName() { return "double"; }
  static Json Schema() { return {{"type", "number"}}; }
  // Unlike a float field, this takes numbers only, with no strings for the non-finite values.
  static std::optional<std::string> Decode(const Json& j, double& out, RefResolver&) {
    if (!j.is_number()) return fmt::format("expected a number, got {}", JsonTypeName(j));
    out = j.get<double>();
    return std::nullopt;
  }
  static Json Encode(const double& v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
  }
};

struct StringCodec {
  static std::string TypeName() { return "string"; }
  static Json Schema() { return {{"type", "string"}}; }
  static std::optional<std::string> Decode(const Json& j, std::string& out, RefResolver&) {
    if (!j.is_string()) return fmt::format("expected a string, got {}", JsonTypeName(j));
    out = j.get<std::string>();
    return std::nullopt;
  }
  static Json Encode(const std::string& v) { return v; }
};

struct Vec2Codec {
  static std::string TypeName() { return "vec2"; }
  static Json Schema() { return NumberArraySchema(2, 2); }
  static std::optional<std::string> Decode(const Json& j, Vec2& out, RefResolver&) {
    // Passing the address of x relies on x and y lying next to each other in memory; Vec3 below
    // does the same with z.
    return DecodeFloats(j, &out.x, 2, 2, "[x, y]");
  }
  static Json Encode(const Vec2& v) { return {EncodeFloat(v.x), EncodeFloat(v.y)}; }
};

struct Vec3Codec {
  static std::string TypeName() { return "vec3"; }
  static Json Schema() { return NumberArraySchema(3, 3); }
  static std::optional<std::string> Decode(const Json& j, Vec3& out, RefResolver&) {
    return DecodeFloats(j, &out.x, 3, 3, "[x, y, z]");
  }
  static Json Encode(const Vec3& v) {
    return {EncodeFloat(v.x), EncodeFloat(v.y), EncodeFloat(v.z)};
  }
};

struct ColorCodec {
  static std::string TypeName() { return "color"; }
  static Json Schema() { return NumberArraySchema(3, 4); }
  static std::optional<std::string> Decode(const Json& j, Color& out, RefResolver&) {
    // Alpha starts at 1 and stays so when the list has three items: [1, 0.5, 0] becomes the opaque
    // colour (1, 0.5, 0, 1). Decoding into a local array also keeps `out` unchanged on failure.
    float v[4] = {0, 0, 0, 1};
    if (auto e = DecodeFloats(j, v, 4, 3, "[r, g, b] or [r, g, b, a]")) return e;
    out = Color{v[0], v[1], v[2], v[3]};
    return std::nullopt;
  }
  // Writes alpha even when the source list left it out, so a three-item colour comes back as four
  // items.
  static Json Encode(const Color& c) {
    return {EncodeFloat(c.r), EncodeFloat(c.g), EncodeFloat(c.b), EncodeFloat(c.a)};
  }
};

// Euler angles in degrees outside, a quaternion inside. The angles that were read are not kept, so
// Encode derives them again and may write different numbers from those in the source.
struct RotationCodec {
  static std::string TypeName() { return "rotation"; }
  static Json Schema() { return NumberArraySchema(3, 3); }
  static std::optional<std::string> Decode(const Json& j, Quat& out, RefResolver&) {
    Vec3 e{0.0f};
    if (auto err = DecodeFloats(j, &e.x, 3, 3, "Euler angles [x, y, z] in degrees")) return err;
    out = QuatFromEuler(e);
    return std::nullopt;
  }
  static Json Encode(const Quat& q) { return Vec3Codec::Encode(EulerFromQuat(q)); }
};

// Shared by object and component references: a string names the target, null means none.
Json RefSchema() {
  return {{"type", Json::array({"string", "null"})}};
}

struct ObjectRefCodec {
  static std::string TypeName() { return "object"; }
  static Json Schema() { return RefSchema(); }
  static std::optional<std::string> Decode(const Json& j, ObjectRef& out, RefResolver& r) {
    if (j.is_null()) {
      out = {};
      return std::nullopt;
    }
    if (!j.is_string())
      return fmt::format("expected a reference (an object id or \"/path\"), got {}",
                         JsonTypeName(j));
    return r.ResolveObject(j.get_ref<const std::string&>(), out);
  }
  static Json Encode(const ObjectRef& v) { return EncodeObjectRef(v); }
  // Takes what the clone map returns instead of the source itself, which is what lets a reference
  // inside a cloned hierarchy lead to the clone.
  static void Copy(const ObjectRef& src, ObjectRef& dst, const CloneMap& map) {
    dst = map.MapObject(src);
  }
};

}  // namespace

// The local static is built on the first call and then stays at one address until the program
// exits, so other field types may hold a reference to it.
#define EVA_FIELD_TYPE(M, Codec)                \
  const FieldType& FieldTypeOf(FieldTag<M>) {   \
    static const CodecFieldType<M, Codec> type; \
    return type;                                \
  }
EVA_FIELD_TYPE(bool, BoolCodec)
EVA_FIELD_TYPE(int, IntCodec)
EVA_FIELD_TYPE(float, FloatCodec)
EVA_FIELD_TYPE(double, DoubleCodec)
EVA_FIELD_TYPE(std::string, StringCodec)
EVA_FIELD_TYPE(Vec2, Vec2Codec)
EVA_FIELD_TYPE(Vec3, Vec3Codec)
EVA_FIELD_TYPE(Color, ColorCodec)
EVA_FIELD_TYPE(Quat, RotationCodec)
EVA_FIELD_TYPE(ObjectRef, ObjectRefCodec)
#undef EVA_FIELD_TYPE

// --- families -----------------------------------------------------------------------------------

namespace {

// Handles enum values as 64-bit integers through the load and store functions, so one class serves
// every enum without being a template.
class EnumType final : public FieldType {
 public:
  EnumType(std::string_view name, std::vector<EnumMember> members, const ValueOps& ops,
           EnumAccess access)
      : FieldType(ops), m_name(name), m_members(std::move(members)), m_access(access) {}
  std::string Name() const override { return m_name; }
  Json Schema() const override {
    Json names = Json::array();
    for (const EnumMember& m : m_members) names.push_back(m.name);
    return {{"enum", names}};
  }
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver&) const override {
    if (j.is_string()) {
      for (const EnumMember& m : m_members)
        if (m.name == j.get_ref<const std::string&>()) {
          // A null `out` asks for validation only: the name is checked and nothing is stored.
          if (out != nullptr) m_access.store(out, m.value);
          return std::nullopt;
        }
    }
    // Reached both for a value that is not a string and for an unknown name. The offending value
    // is quoted through JsonExcerpt, which keeps the message short.
    std::string list;
    for (const EnumMember& m : m_members)
      list += fmt::format("{}{}", list.empty() ? "" : ", ", m.name);
    return fmt::format("expected one of {} ({}), got {}", list, m_name, JsonExcerpt(j));
  }
  Json Encode(const void* value) const override {
    const std::int64_t v = m_access.load(value);
    for (const EnumMember& m : m_members)
      if (m.value == v) return std::string(m.name);
    // A value that belongs to no member is written as "?", the same answer EnumName gives.
    return "?";
  }

 private:
  std::string m_name;
  std::vector<EnumMember> m_members;
  EnumAccess m_access;
};

// The reference is held as a store and a handle, which the access functions read and write without
// this class knowing the component type.
class ComponentRefType final : public FieldType {
 public:
  ComponentRefType(std::string_view typeName, const ValueOps& ops, ComponentRefAccess access)
      : FieldType(ops), m_typeName(typeName), m_access(access) {}
  std::string Name() const override { return fmt::format("ref:{}", m_typeName); }
  Json Schema() const override { return RefSchema(); }
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const override {
    if (j.is_null()) {
      // Null in the data clears the reference, replacing whatever the field held before.
      if (out != nullptr) m_access.set(out, nullptr, Handle{});
      return std::nullopt;
    }
    if (!j.is_string())
      return fmt::format("expected a reference to an object carrying a {}, got {}", m_typeName,
                         JsonTypeName(j));
    // Resolution runs even when `out` is null, so validation also reports a target that cannot be
    // resolved. `accepts` goes along so that the resolver can test whether a component fits the
    // field's type.
    const ObjectStore* store = nullptr;
    Handle h;
    if (auto e = r.ResolveComponent(j.get_ref<const std::string&>(), m_typeName, m_access.accepts,
                                    store, h))
      return e;
    if (out != nullptr) m_access.set(out, store, h);
    return std::nullopt;
  }
  Json Encode(const void* value) const override {
    // Only the carrying object is written, not which of its components was meant; choosing the
    // component is the resolver's work on decoding.
    if (Component* c = m_access.get(value)) return EncodeObjectRef(ObjectRef(c->GetObject()));
    return nullptr;
  }
  void Copy(const void* src, void* dst, const CloneMap& map) const override {
    // Only the handle is mapped. The store is taken over from the source, so the mapped handle has
    // to be valid in that same store.
    m_access.set(dst, m_access.store(src), map.MapComponent(m_access.handle(src)));
  }

 private:
  std::string m_typeName;
  ComponentRefAccess m_access;
};

// Keeps the item type by reference, so that object must outlive the list type.
class ListType final : public FieldType {
 public:
  ListType(const FieldType& item, const ValueOps& ops, ListAccess access)
      : FieldType(ops), m_item(item), m_access(access) {}
  std::string Name() const override { return fmt::format("list<{}>", m_item.Name()); }
  Json Schema() const override { return {{"type", "array"}, {"items", m_item.Schema()}}; }
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const override {
    if (!j.is_array()) return fmt::format("expected a list, got {}", JsonTypeName(j));
    // Validation only: no list is created, and each item is checked with a null target in turn, so
    // item types must accept one.
    if (out == nullptr) {
      for (std::size_t i = 0; i < j.size(); ++i)
        if (auto e = m_item.Decode(j[i], nullptr, r)) return fmt::format("item {}: {}", i, *e);
      return std::nullopt;
    }
    // Into a new list first, so that a failure leaves `out` as it was.
    const std::unique_ptr<void, void (*)(void*)> list(Ops().create(), Ops().destroy);
    // Resized once before decoding, so the item addresses handed out below stay put. The
    // unique_ptr destroys the half-filled list on an early return.
    m_access.resize(list.get(), j.size());
    // For a list of ints, [1, "x"] stops at the second item with "item 1: expected a whole number,
    // got a string"; the index counts from 0.
    for (std::size_t i = 0; i < j.size(); ++i)
      if (auto e = m_item.Decode(j[i], m_access.at(list.get(), i), r))
        return fmt::format("item {}: {}", i, *e);
    Ops().assign(out, list.get());
    return std::nullopt;
  }
  Json Encode(const void* value) const override {
    Json a = Json::array();
    for (std::size_t i = 0; i < m_access.size(value); ++i)
      a.push_back(m_item.Encode(m_access.atConst(value, i)));
    return a;
  }
  // Copies item by item through the item type's own Copy, because assigning the list whole would
  // carry references over without passing them through the clone map. Resizing first makes `dst`
  // match the source's length, whatever it held before.
  void Copy(const void* src, void* dst, const CloneMap& map) const override {
    const std::size_t n = m_access.size(src);
    m_access.resize(dst, n);
    for (std::size_t i = 0; i < n; ++i)
      m_item.Copy(m_access.atConst(src, i), m_access.at(dst, i), map);
  }

 private:
  const FieldType& m_item;
  ListAccess m_access;
};

}  // namespace

// The family classes are local to this source file, so these three functions are how other code
// obtains them, as plain FieldType pointers that the caller owns.
std::unique_ptr<FieldType> MakeEnumType(std::string_view name, std::vector<EnumMember> members,
                                        const ValueOps& ops, EnumAccess access) {
  return std::make_unique<EnumType>(name, std::move(members), ops, access);
}

std::unique_ptr<FieldType> MakeComponentRefType(std::string_view typeName, const ValueOps& ops,
                                                ComponentRefAccess access) {
  return std::make_unique<ComponentRefType>(typeName, ops, access);
}

std::unique_ptr<FieldType> MakeListType(const FieldType& item, const ValueOps& ops,
                                        ListAccess access) {
  return std::make_unique<ListType>(item, ops, access);
}

}  // namespace eva
