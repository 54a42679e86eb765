/*
 * Reads data files whole under a size limit and parses JSON under a nesting limit. ReadDataFile
 * checks the path, opens it, checks the open descriptor again, then reads to the end of the file.
 * ParseJsonLimited drives a LimitedSax, whose stack of open containers serves both to place new
 * values and to spell the path in an error. Failure is reported in opposite ways: ReadDataFile
 * returns nullopt and fills `why`, while ParseJsonLimited returns nullopt on success.
 */
#include "host/core/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace eva {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string SizeText(std::uintmax_t bytes) {
  return bytes % (1u << 20) == 0 ? fmt::format("{} MiB", bytes >> 20)
                                 : fmt::format("{} bytes", bytes);
}

// nlohmann's SAX parser is iterative; this handler builds the document (when given one) and
// keeps the JSON path of the value being read, so that errors can name it, and stops the parse
// at the nesting limit.
class LimitedSax {
 public:
  using Json = nlohmann::json;
  explicit LimitedSax(Json* root) : m_root(root) {}

  bool null() { return Value(nullptr); }
  bool boolean(bool v) { return Value(v); }
  bool number_integer(Json::number_integer_t v) { return Value(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Value(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return Value(v); }
  bool string(std::string& v) { return Value(std::move(v)); }
  bool binary(Json::binary_t& v) { return Value(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(Json::value_t::object); }
  bool start_array(std::size_t) { return Open(Json::value_t::array); }
  bool key(std::string& k) {
    m_frames.back().key = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string& token, const Json::exception& ex) {
    if (ex.id == 406) {  // a number beyond the range of a double
      Fail(fmt::format("number out of range: {}", Excerpt(token)));
      return false;
    }
    std::string what = ex.what();
    // The library puts an identifier such as "[json.exception.parse_error.101] " before its text;
    // everything through the first "] " is cut.
    if (const auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
    Fail(Excerpt(what, 240));
    return false;
  }

  std::optional<JsonSyntaxError> error;

 private:
  // One open object or array. `container` is null when the text is only checked; `count` is the
  // index of the array element being read, and `key` the current member of an object, kept until
  // the next key replaces it.
  struct Frame {
    Json* container = nullptr;
    bool array = false;
    std::size_t count = 0;
    std::string key;
  };

  // Puts a value where the innermost frame says and returns its address, which Open keeps as the
  // new frame's container. The address holds while that child is open, since the parent gains no
  // elements until the child closes. A repeated object key overwrites the earlier value.
  Json* Insert(Json&& v) {
    if (m_frames.empty()) {
      if (m_root != nullptr) *m_root = std::move(v);
      return m_root;
    }
    Frame& f = m_frames.back();
    if (f.container == nullptr) return nullptr;
    if (f.array) {
      f.container->push_back(std::move(v));
      return &f.container->back();
    }
    Json& slot = (*f.container)[f.key];
    slot = std::move(v);
    return &slot;
  }
  void Done() {
    if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().count;
  }
  bool Value(Json&& v) {
    if (m_root != nullptr) Insert(std::move(v));
    Done();
    return true;
  }
  bool Open(Json::value_t type) {
    if (m_frames.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      Fail(fmt::format("nested deeper than {} levels", kMaxJsonDepth));
      return false;
    }
    Json* inserted = m_root != nullptr ? Insert(Json(type)) : nullptr;
    m_frames.push_back({inserted, type == Json::value_t::array, 0, {}});
    return true;
  }
  bool Close() {
    // Popped first, so that Done counts the closed container as an element of its parent array.
    m_frames.pop_back();
    Done();
    return true;
  }
  // Reads the path from the frames still open, so it must run before they are popped. After three
  // finished elements in the array under "events", a bad "value" in the fourth gives
  // "/events/3/value".
  void Fail(std::string message) {
    std::string path;
    for (const Frame& f : m_frames) {
      if (path.size() > 2 * kMaxExcerptChars) {
        path += "/...";
        break;
      }
      path += f.array ? fmt::format("/{}", f.count) : "/" + Excerpt(f.key);
    }
    error = JsonSyntaxError{std::move(path), std::move(message)};
  }

  Json* m_root;
  std::vector<Frame> m_frames;
};

}  // namespace

std::optional<std::string> NonRegularKind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return KindOf(st.st_mode);
}

std::optional<std::string> ReadDataFile(const std::filesystem::path& path, std::string& why) {
  // Checked before opening: opening a FIFO waits for a writer, opening a device may do things.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = fmt::format("it is {}, not a regular file", KindOf(st.st_mode));
    return std::nullopt;
  }
  // O_NONBLOCK: should a FIFO have taken the file's place since, opening it does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  // `reason` is built before the call, so close cannot disturb the errno it came from.
  const auto fail = [&](std::string reason) -> std::optional<std::string> {
    ::close(fd);
    why = std::move(reason);
    return std::nullopt;
  };
  // stat looked at the path; fstat looks at the file actually opened, which may differ by now.
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return fail(fmt::format("it is {}, not a regular file", KindOf(st.st_mode)));
  const auto tooLarge = [] {
    return fmt::format("it is larger than {}, the limit for a data file",
                       SizeText(kMaxDataFileBytes));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxDataFileBytes) return fail(tooLarge());
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  // The file may grow while it is read: reading stops one byte past the limit.
  for (;;) {
    // A full buffer is grown before reading, since a zero-length read would look like the end of
    // the file. A 10-byte file fills 10 bytes, grows to 4106, reads 0 and is trimmed back to 10; a
    // file of exactly the limit gains one byte of room and still passes.
    if (used == text.size()) {
      if (text.size() > kMaxDataFileBytes) return fail(tooLarge());
      text.resize(std::min<std::size_t>(kMaxDataFileBytes + 1, text.size() + 4096));
    }
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (used > kMaxDataFileBytes) {
    why = tooLarge();
    return std::nullopt;
  }
  text.resize(used);
  return text;
}

std::optional<JsonSyntaxError> ParseJsonLimited(std::string_view text, nlohmann::json* out) {
  LimitedSax sax(out);
  // When this fails, `out` may already hold the part built so far.
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
  if (!ok && !sax.error) sax.error = JsonSyntaxError{"", "not valid JSON"};
  return sax.error;
}

}  // namespace eva
