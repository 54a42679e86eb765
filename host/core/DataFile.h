#pragma once
// Reading the data files eva is handed: scene files, template files, scene lists and input
// timelines. Any of them may come from a download, a mod or a generator, so each is read under
// the same limits (docs/scene-format.md, "Limits"):
//   - only regular files are read (a device, a FIFO, a socket or a folder is refused before it
//     is read, so /dev/zero cannot fill memory and a FIFO cannot block the load);
//   - a file holds at most kMaxDataFileBytes;
//   - JSON nests at most kMaxJsonDepth levels, refused while parsing, before any recursive code
//     (a serializer, a decoder) sees the value;
//   - error messages quote values as short flat excerpts, never whole (host/core/Excerpt.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "host/core/Excerpt.h"

namespace eva {

inline constexpr std::uintmax_t kMaxDataFileBytes = 64u << 20;  // 64 MiB
inline constexpr int kMaxJsonDepth = 512;

// Reads a regular file whole. On failure returns nullopt and sets `why` to the reason, without
// the file's name ("it is not a regular file (a character device)", "it is larger than 64 MiB").
std::optional<std::string> ReadDataFile(const std::filesystem::path& path, std::string& why);

// What kind of file system object is at `path`, for messages ("a folder", "a FIFO", ...), or
// nullopt when it is a regular file (or nothing at all).
std::optional<std::string> NonRegularKind(const std::filesystem::path& path);

struct JsonSyntaxError {
  std::string path;     // JSON path of the value being read, "/events/3/value"; may be empty
  std::string message;  // "syntax error at line 3, column 14: ...", "nested deeper than 512 ..."
};

// Parses JSON text with nlohmann::json, refusing nesting deeper than kMaxJsonDepth. With `out`
// null the text is only checked (nothing is built). On failure returns the error.
std::optional<JsonSyntaxError> ParseJsonLimited(std::string_view text, nlohmann::json* out);

}  // namespace eva
