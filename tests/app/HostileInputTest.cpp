// Hostile input: files a player downloads, a modder writes or a generator emits, and command lines
// a script builds. Each gives a clear error that names the file and the place, or runs; never a
// crash, a hang or memory without bound. The big files are made here, not kept in fixtures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// A fresh folder holding a valid scene "Start" and its scene list.
class SceneFolder {
 public:
  // The defaults let a case replace only what it is about: writing Start.json again swaps the
  // scene, while the scene list still names it.
  SceneFolder() {
    Write("Start.json", R"({"objects": [{"name": "Menu"}]})");
    Write("scenelist.json", R"({"scenes": ["Start"]})");
  }
  void Write(const std::string& name, const std::string& text) const {
    // Creates the parent first, so a name may include subfolders; a stream opened in a folder that
    // does not exist would write nothing and report no error here.
    fs::create_directories((m_dir / name).parent_path());
    std::ofstream(m_dir / name, std::ios::binary) << text;
  }
  const fs::path& Path() const { return m_dir.Path(); }

 private:
  TempDir m_dir;
};

// Wraps `inner` in `levels` pairs: Nested(2, "[", "", "]") gives "[[]]". It loops and reserves the
// full size up front, so building 80,000 levels costs neither stack depth nor repeated copying.
std::string Nested(int levels, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string s;
  s.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// The argument is pasted between the brackets of the list, so it may also be several objects
// joined by commas, as the case with a hundred kinds does.
std::string SceneWithComponent(const std::string& component) {
  return R"({"objects": [{"name": "a", "components": [)" + component + "]}]}";
}

// One hostile input: `make` writes its files into a fresh SceneFolder, then the command runs and
// its exit code, error text and error size are checked.
struct HostileCase {
  const char* name;
  std::function<void(const SceneFolder&)> make;
  std::vector<std::string> args;  // "{dir}" stands for the folder
  int code;
  std::vector<std::string> err;  // each is part of stderr
  std::size_t maxErr = 4000;     // messages quote short excerpts, never whole values
};

// Depth cases go past the 512-level limit and expect the path of the nested value in the message.
// Device and FIFO cases expect a refusal by file type, since reading /dev/zero never reaches an
// end and a plain open of a FIFO for reading waits for a writer.
const HostileCase kCases[] = {
    {"DeepValueWhereAnEnumIsExpected",
     [](const SceneFolder& d) {
       d.Write("Deep.json",
               SceneWithComponent(R"({"kind": "ConstantMotion", "fields": {"linearSpace": )" +
                                  Nested(80'000, "[", "", "]") + "}}"));
     },
     {"check", "{dir}/Deep.json"},
     2,
     {"Deep.json: /objects/0/components/0/fields/linearSpace/0/0",
      "not valid JSON: nested deeper than 512 levels"}},
    {"DeepSceneStopsTheRunBeforeTheFirstFrame",
     [](const SceneFolder& d) {
       d.Write("Start.json",
               SceneWithComponent(R"({"kind": "ConstantMotion", "fields": {"linearSpace": )" +
                                  Nested(3'000, R"({"a": )", "1", "}") + "}}"));
     },
     {"run", "{dir}", "--frames", "1"},
     2,
     {"Start.json: /objects/0/components/0/fields/linearSpace/a/a", "nested deeper than 512"}},
    {"ShallowBadEnumIsQuotedShort",
     [](const SceneFolder& d) {
       // Three levels are far below the depth limit, so here the enum check itself must answer,
       // and it names the type of the value without printing it.
       d.Write(
           "Bad.json",
           SceneWithComponent(R"({"kind": "ConstantMotion", "fields": {"linearSpace": [[[1]]]}})"));
     },
     {"check", "{dir}/Bad.json"},
     2,
     {"Bad.json: /objects/0/components/0/fields/linearSpace: expected one of", "got a list"}},
    {"DeepTimelineAction",
     [](const SceneFolder& d) {
       d.Write("t.json", R"({"events": [{"frame": 1, "key": "A", "action": )" +
                             Nested(80'000, "[", "", "]") + "}]}");
     },
     {"run", "{dir}", "--input", "{dir}/t.json"},
     2,
     {"t.json: /events/0/action/0/0", "nested deeper than 512 levels"}},
    {"DeepTimelineHeadset",
     [](const SceneFolder& d) {
       d.Write("t.json", R"({"headset": )" + Nested(600, R"({"go": )", "1", "}") + "}");
     },
     {"run", "{dir}", "--input", "{dir}/t.json"},
     2,
     {"t.json: /headset/go/go", "nested deeper than 512 levels"}},
    {"TimelineNumberBeyondTheDoubleRange",
     [](const SceneFolder& d) {
       // The largest double is about 1.8e308, so -1e400 cannot be held and is refused while the
       // text is being parsed.
       d.Write("t.json", R"({"events": [{"frame": 1, "axis": "Horizontal", "value": -1e400}]})");
     },
     {"run", "{dir}", "--input", "{dir}/t.json"},
     2,
     {"t.json: /events/0/value: not valid JSON: number out of range: -1e400"}},
    {"TimelineMisspeltMember",
     [](const SceneFolder& d) {
       d.Write("t.json", R"({"events": [{"frame": 1, "key": "Return", "actoin": "down"}]})");
     },
     {"run", "{dir}", "--input", "{dir}/t.json"},
     2,
     {"t.json: /events/0/actoin: unknown member (a key event has frame, action and key)"}},
    {"NameOfAMillionCharactersAboveManyChildren",
     [](const SceneFolder& d) {
       std::string children;
       // If the long name were accepted, the path of each of the 1000 children would repeat it,
       // about 1 GB of text in all. The summary must show one error, so the children add none of
       // their own.
       for (int i = 0; i < 1000; ++i)
         children += fmt::format(R"({}{{"name": "c{}", "id": "c{}"}})", i ? "," : "", i, i);
       d.Write("Long.json", R"({"objects": [{"name": ")" + std::string(1'000'000, 'n') +
                                R"(", "children": [)" + children + "]}]}");
     },
     {"check", "{dir}/Long.json"},
     2,
     {"Long.json: /objects/0/name: a name is at most 256 bytes long, this one has 1000000",
      "1 error in 1 scene file"}},
    {"LongPathsInMessagesAreCut",
     [](const SceneFolder& d) {
       // 200 levels of 256-character names: a path of 51 KB, quoted in the message cut short.
       const std::string name(256, 'n');
       std::string text = R"({"name": "leaf", "id": "twin"})";
       // The leaf at the bottom shares its id with "/first", so the duplicate error has to mention
       // the long path. Uncut, that path alone would break the default maxErr of 4000.
       for (int i = 0; i < 199; ++i)
         text = R"({"name": ")" + name + R"(", "children": [)" + text + "]}";
       d.Write("Paths.json", R"({"objects": [{"name": "first", "id": "twin"}, )" + text + "]}");
     },
     {"check", "{dir}/Paths.json"},
     2,
     {"/id: duplicate id \"twin\" (also on \"/first\")"}},
    {"UnknownKindsOfAHundredThousandCharacters",
     [](const SceneFolder& d) {
       std::string components;
       // Gives 100 errors, of which the first 50 (indices 0 to 49) are printed and the rest
       // counted. The 20,000 limit leaves about 400 bytes for each printed error, so a single
       // unshortened kind name would exceed it.
       for (int i = 0; i < 100; ++i)
         components +=
             std::string(i ? "," : "") + R"({"kind": ")" + std::string(100'000, 'K') + R"("})";
       d.Write("Kinds.json", SceneWithComponent(components));
     },
     {"check", "{dir}/Kinds.json"},
     2,
     {"Kinds.json: /objects/0/components/49/kind: unknown component kind \"KKKK",
      "and 50 more errors"},
     20'000},
    {"CheckDevZero",
     {},
     {"check", "/dev/zero"},
     2,
     {"/dev/zero: cannot read the scene file: it is a character device, not a regular file"}},
    {"TimelineDevZero",
     {},
     {"run", "{dir}", "--input", "/dev/zero"},
     2,
     {"/dev/zero: cannot read the input timeline: it is a character device, not a regular file"}},
    {"SceneListEntryLinkedToDevZero",
     [](const SceneFolder& d) {
       d.Write("scenelist.json", R"({"scenes": ["Start", {"name": "Zero", "file": "zero.json"}]})");
       // The link itself lies in the folder but its target does not, so the expected refusal shows
       // that links are resolved before the location is judged.
       fs::create_symlink("/dev/zero", d.Path() / "zero.json");
     },
     {"check", "{dir}"},
     2,
     {"scenelist.json: /scenes/1: scene file \"zero.json\" lies outside the scene folder"}},
    {"TemplateFileIsAFifo",
     [](const SceneFolder& d) {
       d.Write("Start.json", R"({"objects": [{"use": "fifo.json"}]})");
       // A failed ASSERT in this lambda returns only from the lambda; the test body still goes on
       // to run the command.
       ASSERT_EQ(mkfifo((d.Path() / "fifo.json").c_str(), 0600), 0);
     },
     {"run", "{dir}", "--frames", "1"},
     2,
     {"Start.json: /objects/0/use: cannot open template file \"fifo.json\": it is a FIFO, not a "
      "regular file"}},
    {"SceneFileIsAFifo",
     [](const SceneFolder& d) {
       // mkfifo fails if the path exists, so the default scene has to go first.
       fs::remove(d.Path() / "Start.json");
       ASSERT_EQ(mkfifo((d.Path() / "Start.json").c_str(), 0600), 0);
     },
     {"check", "{dir}"},
     2,
     {"Start.json: cannot read the scene file: it is a FIFO, not a regular file"}},
    {"SceneFileOverTheSizeLimit",
     [](const SceneFolder& d) {
       // A sparse file: 65 MiB long, nothing written.
       const int fd = open((d.Path() / "Start.json").c_str(), O_WRONLY | O_TRUNC);
       ASSERT_GE(fd, 0);
       // 65 << 20 is 68,157,440 bytes, 1 MiB over the limit. Extending the file by ftruncate sets
       // its length without writing that much data.
       ASSERT_EQ(ftruncate(fd, 65 << 20), 0);
       close(fd);
     },
     {"check", "{dir}"},
     2,
     {"Start.json: cannot read the scene file: it is larger than 64 MiB"}},
    {"PrefsOnADevice",
     {},
     {"run", "{dir}", "--prefs", "/dev/null", "--frames", "1"},
     2,
     {"--prefs: /dev/null is a character device, not a preferences store file"}},
    {"CallIntoATemplate",
     [](const SceneFolder& d) {
       // The binding finds its target by the id "saver", while the message gives the object's
       // path, "/Saver".
       d.Write("Start.json", R"({"objects": [{"name": "Menu"}],
         "templates": [{"name": "Saver", "id": "saver", "components": [{"kind": "Savegame"}]}],
         "bindings": [{"key": "S", "call": "saver", "operation": "SaveGame"}]})");
     },
     {"check", "{dir}"},
     2,
     {"Start.json: /bindings/0/call: \"/Saver\" is inside a template, which is never active"}},
};

// GoogleTest finds this by argument lookup and prints the case name; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, IsRefusedWithFileAndPlace) {
  const HostileCase& c = GetParam();
  SceneFolder dir;
  // Cases with {} for `make` hold an empty std::function, and calling that would throw.
  if (c.make) c.make(dir);
  std::vector<std::string> args;
  // Copies each argument, because the parameter is const and shared. Only the first "{dir}" in an
  // argument is replaced; 5 is the length of that marker.
  for (std::string a : c.args) {
    if (const auto at = a.find("{dir}"); at != std::string::npos)
      a.replace(at, 5, dir.Path().string());
    args.push_back(a);
  }
  const EvaResult r = RunEva(args);
  // Failure output is cut to 2000 characters, so an error that quotes its whole input does not
  // flood the test log.
  EXPECT_EQ(r.exitCode, c.code) << r.err.substr(0, 2000);
  for (const std::string& part : c.err)
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err.substr(0, 2000);
  // Bounds all of stderr, not one message, so many medium-sized errors can fail a case as well.
  EXPECT_LE(r.err.size(), c.maxErr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Hostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace eva::test
