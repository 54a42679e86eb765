/*
 * Builds short quotes for error messages: JsonExcerpt sends strings through Excerpt and never
 * descends into lists or objects.
 */
#include "host/core/Excerpt.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace eva {

std::string Excerpt(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[cut] is the first byte dropped; while it continues a character, the cut moves back to
  // that character's start.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}...", text.substr(0, cut));
}

std::string JsonExcerpt(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      // The replace handler keeps dump from throwing on invalid UTF-8.
      return nlohmann::json(Excerpt(value.get_ref<const std::string&>()))
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "a list";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::discarded:
      return "no value";
    default:
      return value.dump();
  }
}

}  // namespace eva
