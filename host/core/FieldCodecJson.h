#pragma once
// The JSON side of field types, for the .cpp files that implement one or read scene data. Never
// include it from a header that components include (host/core/FieldCodec.h says why).
//
// A field type of one's own is a codec, a struct of static functions, made into a FieldType
// by CodecFieldType:
//
//   struct KeysCodec {
//     static std::string TypeName() { return "list<transformKey>"; }
//     static Json Schema();
//     static std::optional<std::string> Decode(const Json& j, Keys& out, RefResolver& r);
//     static Json Encode(const Keys& v);
//     // optional: static void Copy(const Keys& src, Keys& dst, const CloneMap& map);
//   };
//   const FieldType& FieldTypeOf(FieldTag<Keys>) {
//     static const CodecFieldType<Keys, KeysCodec> type;
//     return type;
//   }

#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/core/FieldCodec.h"

namespace eva {

// "a number", "a string", "a list", ... for error texts.
std::string_view JsonTypeName(const Json& j);

// Floats also accept the strings "nan", "inf" and "-inf".
std::optional<std::string> DecodeFloat(const Json& j, float& out);
// The shortest decimal that reads back as `v`; "nan", "inf", "-inf" for the others.
Json EncodeFloat(float v);
// `minCount` to `count` floats into out[0..]; `what` names the expected shape in the error.
std::optional<std::string> DecodeFloats(const Json& j, float* out, int count, int minCount,
                                        std::string_view what);
Json NumberArraySchema(int minItems, int maxItems);
// How a reference is written in snapshots: the target's id if it has one, else its path.
Json EncodeObjectRef(const ObjectRef& r);

// The same value with its keys in insertion order, for snapshots and schemas.
OrderedJson ToOrderedJson(const Json& j);

template <class M>
Json EncodeValue(const M& value) {
  return FieldTypeOf(FieldTag<M>{}).Encode(&value);
}

template <class M, class Codec>
class CodecFieldType final : public FieldType {
 public:
  CodecFieldType() : FieldType(ValueOpsOf<M>()) {}
  std::string Name() const override { return Codec::TypeName(); }
  Json Schema() const override { return Codec::Schema(); }
  std::optional<std::string> Decode(const Json& j, void* out, RefResolver& r) const override {
    M value{};
    if (auto e = Codec::Decode(j, value, r)) return e;
    if (out != nullptr) *static_cast<M*>(out) = std::move(value);
    return std::nullopt;
  }
  Json Encode(const void* value) const override {
    return Codec::Encode(*static_cast<const M*>(value));
  }
  void Copy(const void* src, void* dst, const CloneMap& map) const override {
    const M& s = *static_cast<const M*>(src);
    M& d = *static_cast<M*>(dst);
    if constexpr (requires { Codec::Copy(s, d, map); }) {
      Codec::Copy(s, d, map);
    } else {
      d = s;
    }
  }
};

}  // namespace eva
