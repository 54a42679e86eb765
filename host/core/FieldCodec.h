#pragma once
// How each field type is read from scene data, written to snapshots, described in the schema
// and copied by instantiate. A new field type is one specialisation of FieldCodec.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/assets/Asset.h"
#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string_view JsonTypeName(const Json& j);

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
  virtual std::optional<std::string> ResolveAsset(std::string_view path, std::type_index type,
                                                  std::string_view typeName, AssetLoader loader,
                                                  std::shared_ptr<const Asset>& out);
};

// Maps references inside a template to their counterparts in a copy.
class CloneMap {
 public:
  virtual ~CloneMap() = default;
  virtual ObjectRef MapObject(const ObjectRef& r) const = 0;
  virtual Handle MapComponent(Handle h) const = 0;
};

// How a reference is written in snapshots: the target's id if it has one, else its path.
Json EncodeObjectRef(const ObjectRef& r);

template <class M, class = void>
struct FieldCodec;  // specialise per field type

template <>
struct FieldCodec<bool> {
  static std::string TypeName() { return "bool"; }
  static Json Schema() { return {{"type", "boolean"}}; }
  static std::optional<std::string> Decode(const Json& j, bool& out, RefResolver&) {
    if (!j.is_boolean()) return fmt::format("expected true or false, got {}", JsonTypeName(j));
    out = j.get<bool>();
    return std::nullopt;
  }
  static Json Encode(const bool& v) { return v; }
};

template <>
struct FieldCodec<int> {
  static std::string TypeName() { return "int"; }
  static Json Schema() { return {{"type", "integer"}}; }
  static std::optional<std::string> Decode(const Json& j, int& out, RefResolver&) {
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t{INT32_MAX})
        return "integer out of range";
      if (v < INT32_MIN || v > INT32_MAX) return "integer out of range";
      out = static_cast<int>(v);
      return std::nullopt;
    }
    if (j.is_number_float()) {
      const double d = j.get<double>();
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

// Floats also accept the strings "nan", "inf" and "-inf".
std::optional<std::string> DecodeFloat(const Json& j, float& out);
Json EncodeFloat(float v);

template <>
struct FieldCodec<float> {
  static std::string TypeName() { return "float"; }
  static Json Schema() {
    return {{"oneOf", Json::array({{{"type", "number"}}, {{"enum", {"nan", "inf", "-inf"}}}})}};
  }
  static std::optional<std::string> Decode(const Json& j, float& out, RefResolver&) {
    return DecodeFloat(j, out);
  }
  static Json Encode(const float& v) { return EncodeFloat(v); }
};

template <>
struct FieldCodec<std::string> {
  static std::string TypeName() { return "string"; }
  static Json Schema() { return {{"type", "string"}}; }
  static std::optional<std::string> Decode(const Json& j, std::string& out, RefResolver&) {
    if (!j.is_string()) return fmt::format("expected a string, got {}", JsonTypeName(j));
    out = j.get<std::string>();
    return std::nullopt;
  }
  static Json Encode(const std::string& v) { return v; }
};

std::optional<std::string> DecodeFloats(const Json& j, float* out, int count, int minCount,
                                        std::string_view what);
Json NumberArraySchema(int minItems, int maxItems);

template <>
struct FieldCodec<Vec2> {
  static std::string TypeName() { return "vec2"; }
  static Json Schema() { return NumberArraySchema(2, 2); }
  static std::optional<std::string> Decode(const Json& j, Vec2& out, RefResolver&) {
    return DecodeFloats(j, &out.x, 2, 2, "[x, y]");
  }
  static Json Encode(const Vec2& v) { return {EncodeFloat(v.x), EncodeFloat(v.y)}; }
};

template <>
struct FieldCodec<Vec3> {
  static std::string TypeName() { return "vec3"; }
  static Json Schema() { return NumberArraySchema(3, 3); }
  static std::optional<std::string> Decode(const Json& j, Vec3& out, RefResolver&) {
    return DecodeFloats(j, &out.x, 3, 3, "[x, y, z]");
  }
  static Json Encode(const Vec3& v) {
    return {EncodeFloat(v.x), EncodeFloat(v.y), EncodeFloat(v.z)};
  }
};

// Colours are [r, g, b] or [r, g, b, a], each 0..1; alpha defaults to 1.
template <>
struct FieldCodec<Color> {
  static std::string TypeName() { return "color"; }
  static Json Schema() { return NumberArraySchema(3, 4); }
  static std::optional<std::string> Decode(const Json& j, Color& out, RefResolver&) {
    float v[4] = {0, 0, 0, 1};
    if (auto e = DecodeFloats(j, v, 4, 3, "[r, g, b] or [r, g, b, a]")) return e;
    out = Color{v[0], v[1], v[2], v[3]};
    return std::nullopt;
  }
  static Json Encode(const Color& c) {
    return {EncodeFloat(c.r), EncodeFloat(c.g), EncodeFloat(c.b), EncodeFloat(c.a)};
  }
};

// Rotations are written as Euler angles in degrees.
template <>
struct FieldCodec<Quat> {
  static std::string TypeName() { return "rotation"; }
  static Json Schema() { return NumberArraySchema(3, 3); }
  static std::optional<std::string> Decode(const Json& j, Quat& out, RefResolver&) {
    Vec3 e{0.0f};
    if (auto err = DecodeFloats(j, &e.x, 3, 3, "Euler angles [x, y, z] in degrees")) return err;
    out = QuatFromEuler(e);
    return std::nullopt;
  }
  static Json Encode(const Quat& q) { return FieldCodec<Vec3>::Encode(EulerFromQuat(q)); }
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static std::string TypeName() { return std::string(EnumTraits<E>::kName); }
  static Json Schema() {
    Json names = Json::array();
    for (const auto& m : EnumTraits<E>::kMembers) names.push_back(m.second);
    return {{"enum", names}};
  }
  static std::optional<std::string> Decode(const Json& j, E& out, RefResolver&) {
    if (j.is_string()) {
      if (auto v = EnumFromName<E>(j.get<std::string>())) {
        out = *v;
        return std::nullopt;
      }
    }
    return fmt::format("expected one of {} ({}), got {}", EnumMemberList<E>(), EnumTraits<E>::kName,
                       j.dump());
  }
  static Json Encode(const E& v) { return std::string(EnumName(v)); }
};

template <>
struct FieldCodec<ObjectRef> {
  static std::string TypeName() { return "object"; }
  static Json Schema() { return {{"type", Json::array({"string", "null"})}}; }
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
  static void Copy(const ObjectRef& src, ObjectRef& dst, const CloneMap& map) {
    dst = map.MapObject(src);
  }
};

template <class T>
struct FieldCodec<Ref<T>> {
  static std::string TypeName() { return fmt::format("ref:{}", ComponentTypeName<T>()); }
  static Json Schema() { return {{"type", Json::array({"string", "null"})}}; }
  static bool Accepts(const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; }
  static std::optional<std::string> Decode(const Json& j, Ref<T>& out, RefResolver& r) {
    if (j.is_null()) {
      out = {};
      return std::nullopt;
    }
    if (!j.is_string())
      return fmt::format("expected a reference to an object carrying a {}, got {}",
                         ComponentTypeName<T>(), JsonTypeName(j));
    const ObjectStore* store = nullptr;
    Handle h;
    if (auto e = r.ResolveComponent(j.get_ref<const std::string&>(), ComponentTypeName<T>(),
                                    &Accepts, store, h))
      return e;
    out = Ref<T>(store, h);
    return std::nullopt;
  }
  static Json Encode(const Ref<T>& v) {
    if (T* c = v.TryGet()) return EncodeObjectRef(ObjectRef(c->GetObject()));
    return nullptr;
  }
  static void Copy(const Ref<T>& src, Ref<T>& dst, const CloneMap& map) {
    dst = Ref<T>(src.Store(), map.MapComponent(src.GetHandle()));
  }
};

template <class X>
struct FieldCodec<std::vector<X>> {
  static std::string TypeName() { return fmt::format("list<{}>", FieldCodec<X>::TypeName()); }
  static Json Schema() { return {{"type", "array"}, {"items", FieldCodec<X>::Schema()}}; }
  static std::optional<std::string> Decode(const Json& j, std::vector<X>& out, RefResolver& r) {
    if (!j.is_array()) return fmt::format("expected a list, got {}", JsonTypeName(j));
    std::vector<X> v(j.size());
    for (std::size_t i = 0; i < j.size(); ++i)
      if (auto e = FieldCodec<X>::Decode(j[i], v[i], r)) return fmt::format("item {}: {}", i, *e);
    out = std::move(v);
    return std::nullopt;
  }
  static Json Encode(const std::vector<X>& v) {
    Json a = Json::array();
    for (const auto& x : v) a.push_back(FieldCodec<X>::Encode(x));
    return a;
  }
  static void Copy(const std::vector<X>& src, std::vector<X>& dst, const CloneMap& map) {
    if constexpr (requires(const X& s, X& d) { FieldCodec<X>::Copy(s, d, map); }) {
      dst.resize(src.size());
      for (std::size_t i = 0; i < src.size(); ++i) FieldCodec<X>::Copy(src[i], dst[i], map);
    } else {
      dst = src;
    }
  }
};

}  // namespace eva
