#pragma once
// Field types: how a component field, or the argument of an operation, is read from scene data,
// written to snapshots, described in the schema and copied by instantiate.
//
// A field type is one FieldType object, found for a C++ type M by FieldTypeOf(FieldTag<M>{}).
// Its functions are compiled once, out of line: host/core/FieldCodec.cpp holds the engine's
// types (bool, int, float, string, vec2, vec3, color, rotation, object) and the three families
// (enumerations, component references, lists), which the templates below build at run time from
// light descriptions. This header carries only declarations of the JSON library
// (nlohmann/json_fwd.hpp): a component that includes Registry.h does not compile a JSON parser.
//
// A component with a field type of its own declares its FieldTypeOf overload next to the type
// and defines it in its .cpp with a codec (host/core/FieldCodecJson.h), as host/motion/Animator
// does for its key list.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Asset;
struct AssetKind;

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Resolves reference strings while scene data is validated (targets are checked, nothing is
// returned) or built (live handles are returned).
class RefResolver {
 public:
  virtual ~RefResolver() = default;
  virtual std::optional<std::string> ResolveObject(std::string_view ref, ObjectRef& out) = 0;
  using Accepts = bool (*)(const Component&);
  virtual std::optional<std::string> ResolveComponent(std::string_view ref,
                                                      std::string_view typeName, Accepts accepts,
                                                      const ObjectStore*& store, Handle& out) = 0;
  // Loads an asset that a field names by path (host/assets/Asset.h). Only scene files have a
  // folder to resolve paths in; elsewhere this refuses.
  virtual std::optional<std::string> ResolveAsset(std::string_view path, const AssetKind& kind,
                                                  std::shared_ptr<const Asset>& out);
};

// Maps references inside a template to their counterparts in a copy.
class CloneMap {
 public:
  virtual ~CloneMap() = default;
  virtual ObjectRef MapObject(const ObjectRef& r) const = 0;
  virtual Handle MapComponent(Handle h) const = 0;
};

// Making, copying and freeing values of a C++ type that the caller does not know.
struct ValueOps {
  void* (*create)();  // a default-constructed value
  void (*destroy)(void* value);
  void (*assign)(void* dst, const void* src);
};

template <class M>
const ValueOps& ValueOpsOf() {
  static constexpr ValueOps ops{
      []() -> void* { return new M{}; }, [](void* p) { delete static_cast<M*>(p); },
      [](void* d, const void* s) { *static_cast<M*>(d) = *static_cast<const M*>(s); }};
  return ops;
}

class FieldType {
 public:
  explicit FieldType(const ValueOps& ops) : m_ops(ops) {}
  virtual ~FieldType() = default;
  FieldType(const FieldType&) = delete;
  FieldType& operator=(const FieldType&) = delete;

  // As `eva kinds` shows it: "float", "ref:Animator", "list<vec3>", an enumeration's name.
  virtual std::string Name() const = 0;
  // The JSON Schema of a value.
  virtual Json Schema() const = 0;
  // Reads `j` into `out`, a value of this type, or only checks it when `out` is null. Returns an
  // error text, and then leaves `out` as it was.
  virtual std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const = 0;
  virtual Json Encode(const void* value) const = 0;
  // Copies a value for instantiate; references to objects inside the copied object are mapped
  // to their counterparts in the copy.
  virtual void Copy(const void* src, void* dst, const CloneMap& /*map*/) const {
    m_ops.assign(dst, src);
  }
  const ValueOps& Ops() const { return m_ops; }

 private:
  const ValueOps& m_ops;
};

// An owned value of some field type (a binding's argument). Copies share the value, which is
// never changed after it is decoded.
class FieldValue {
 public:
  FieldValue() = default;
  explicit FieldValue(const FieldType& type)
      : m_type(&type), m_data(type.Ops().create(), type.Ops().destroy) {}
  const FieldType* Type() const { return m_type; }
  void* Data() { return m_data.get(); }
  const void* Data() const { return m_data.get(); }
  explicit operator bool() const { return m_data != nullptr; }

 private:
  const FieldType* m_type = nullptr;
  std::shared_ptr<void> m_data;
};

template <class M>
struct FieldTag {};

// The engine's types (FieldCodec.cpp).
const FieldType& FieldTypeOf(FieldTag<bool>);
const FieldType& FieldTypeOf(FieldTag<int>);
const FieldType& FieldTypeOf(FieldTag<float>);   // also "nan", "inf", "-inf"
const FieldType& FieldTypeOf(FieldTag<double>);  // finite numbers only
const FieldType& FieldTypeOf(FieldTag<std::string>);
const FieldType& FieldTypeOf(FieldTag<Vec2>);
const FieldType& FieldTypeOf(FieldTag<Vec3>);
const FieldType& FieldTypeOf(FieldTag<Color>);  // [r, g, b] or [r, g, b, a], alpha 1 by default
const FieldType& FieldTypeOf(FieldTag<Quat>);   // Euler angles in degrees
const FieldType& FieldTypeOf(FieldTag<ObjectRef>);

// --- families ------------------------------------------------------------------------------------
// Each template below only gathers what the family's out-of-line code needs to know about M.

struct EnumMember {
  std::int64_t value;
  std::string_view name;
};
struct EnumAccess {
  std::int64_t (*load)(const void* value);
  void (*store)(void* value, std::int64_t v);
};
std::unique_ptr<FieldType> MakeEnumType(std::string_view name, std::vector<EnumMember> members,
                                        const ValueOps& ops, EnumAccess access);

// Members named as EnumTraits<E> gives them.
template <class E>
requires std::is_enum_v<E>
const FieldType& FieldTypeOf(FieldTag<E>) {
  static const std::unique_ptr<FieldType> type = [] {
    std::vector<EnumMember> members;
    for (const auto& m : EnumTraits<E>::kMembers)
      members.push_back({static_cast<std::int64_t>(m.first), m.second});
    const EnumAccess access{
        [](const void* v) { return static_cast<std::int64_t>(*static_cast<const E*>(v)); },
        [](void* v, std::int64_t x) { *static_cast<E*>(v) = static_cast<E>(x); }};
    return MakeEnumType(EnumTraits<E>::kName, std::move(members), ValueOpsOf<E>(), access);
  }();
  return *type;
}

struct ComponentRefAccess {
  RefResolver::Accepts accepts;  // the component is of the referenced class
  Component* (*get)(const void* ref);
  Handle (*handle)(const void* ref);
  const ObjectStore* (*store)(const void* ref);
  void (*set)(void* ref, const ObjectStore* store, Handle h);
};
std::unique_ptr<FieldType> MakeComponentRefType(std::string_view typeName, const ValueOps& ops,
                                                ComponentRefAccess access);

// "door" (the first component of the class on the object) or "door#Kind".
template <class T>
const FieldType& FieldTypeOf(FieldTag<Ref<T>>) {
  // The field's type, in `eva kinds` and in errors, names the class it refers to.
  static_assert(
      std::is_same_v<T, Component> || requires { T::kTypeName; },
      "a component class that a field refers to declares its kTypeName");
  static const std::unique_ptr<FieldType> type = [] {
    using R = Ref<T>;
    const ComponentRefAccess access{
        [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
        [](const void* r) -> Component* { return static_cast<const R*>(r)->TryGet(); },
        [](const void* r) { return static_cast<const R*>(r)->GetHandle(); },
        [](const void* r) { return static_cast<const R*>(r)->Store(); },
        [](void* r, const ObjectStore* s, Handle h) { *static_cast<R*>(r) = R(s, h); }};
    return MakeComponentRefType(ComponentTypeName<T>(), ValueOpsOf<R>(), access);
  }();
  return *type;
}

struct ListAccess {
  std::size_t (*size)(const void* list);
  void (*resize)(void* list, std::size_t n);
  void* (*at)(void* list, std::size_t i);
  const void* (*atConst)(const void* list, std::size_t i);
};
std::unique_ptr<FieldType> MakeListType(const FieldType& item, const ValueOps& ops,
                                        ListAccess access);

template <class X>
const FieldType& FieldTypeOf(FieldTag<std::vector<X>>) {
  static const std::unique_ptr<FieldType> type = [] {
    using V = std::vector<X>;
    const ListAccess access{
        [](const void* v) { return static_cast<const V*>(v)->size(); },
        [](void* v, std::size_t n) { static_cast<V*>(v)->resize(n); },
        [](void* v, std::size_t i) -> void* { return &(*static_cast<V*>(v))[i]; },
        [](const void* v, std::size_t i) -> const void* {
          return &(*static_cast<const V*>(v))[i];
        }};
    return MakeListType(FieldTypeOf(FieldTag<X>{}), ValueOpsOf<V>(), access);
  }();
  return *type;
}

}  // namespace eva
