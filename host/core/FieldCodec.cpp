#include "host/core/FieldCodec.h"

#include <charconv>
#include <cstdlib>

#include "host/core/SceneObject.h"

namespace eva {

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

std::optional<std::string> DecodeFloat(const Json& j, float& out) {
  if (j.is_number()) {
    const double d = j.get<double>();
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

Json EncodeFloat(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest decimal that reads back as this float: 0.6f is written 0.6, not
  // 0.6000000238418579.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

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

Json NumberArraySchema(int minItems, int maxItems) {
  return {{"type", "array"},
          {"items", FieldCodec<float>::Schema()},
          {"minItems", minItems},
          {"maxItems", maxItems}};
}

std::optional<std::string> RefResolver::ResolveAsset(std::string_view path, std::type_index,
                                                     std::string_view typeName, AssetLoader,
                                                     std::shared_ptr<const Asset>&) {
  return fmt::format("{} \"{}\": asset files can only be named in scene files", typeName, path);
}

Json EncodeObjectRef(const ObjectRef& r) {
  SceneObject* o = r.TryGet();
  if (o == nullptr) return nullptr;
  if (!o->Id().empty()) return o->Id();
  return o->Path();
}

}  // namespace eva
