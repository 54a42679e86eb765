#pragma once
// How error messages quote what they were given: a short, flat excerpt, never the whole value.
// A hostile file may hold a name of a million characters or a value nested a thousand levels
// deep; a message about it stays a line long and quoting it costs nothing recursive.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace eva {

// How many characters of a string a message quotes.
inline constexpr std::size_t kMaxExcerptChars = 64;

// `text`, cut to `max` characters (at a UTF-8 boundary) with "..." when longer.
std::string Excerpt(std::string_view text, std::size_t max = kMaxExcerptChars);
// A value as a message quotes it: a string quoted and cut, a number or literal as written, a
// list or an object by its type ("a list"), never its contents.
std::string JsonExcerpt(const nlohmann::json& value);

}  // namespace eva
