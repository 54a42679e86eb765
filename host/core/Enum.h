#pragma once
// Names for enumerations used as component fields. A field enum specialises EnumTraits:
//
//   template <> struct EnumTraits<eMovementMode> {
//     static constexpr std::string_view kName = "eMovementMode";
//     static constexpr std::array kMembers{std::pair{eMovementMode::Flight, "Flight"sv}, ...};
//   };

#include <optional>
#include <string>
#include <string_view>

namespace eva {

template <class E>
struct EnumTraits;

template <class E>
std::string_view EnumName(E value) {
  for (const auto& m : EnumTraits<E>::kMembers)
    if (m.first == value) return m.second;
  return "?";
}

template <class E>
std::optional<E> EnumFromName(std::string_view name) {
  for (const auto& m : EnumTraits<E>::kMembers)
    if (m.second == name) return m.first;
  return std::nullopt;
}

template <class E>
std::string EnumMemberList() {
  std::string s;
  for (const auto& m : EnumTraits<E>::kMembers) {
    if (!s.empty()) s += ", ";
    s += m.second;
  }
  return s;
}

}  // namespace eva
