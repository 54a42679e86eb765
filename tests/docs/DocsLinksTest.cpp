// Every relative link and every path cited in README.md, docs/ and the code's comments names a
// file or folder of the repository, so that a reader who follows one finds what it points at.
//
// A cited path is a word that begins with one of the repository's top folders ("host/core/Log.h",
// `bench/launchers`, "tests/fixtures/docs"); it names a file or folder at the top, or under tests/
// for the test code's own includes ("level_flow/SqliteProbe.h"), or a source module without its
// extension (`bench/launchers`, host/motion/Animator). "X.h/.cpp" names both files. Words with
// a placeholder (`host/<area>/<Service>.h`, `host/*/`) and the contents of fenced blocks in
// Markdown (commands, output) are not citations. A bare Markdown file name ("engine-rules.md")
// names a file at the top or in docs/.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace eva::test {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = EVA_SOURCE_DIR;

// The files contributing.md's worked example tells a reader to add: they do not exist on purpose.
const std::set<std::string> kExamplesToAdd = {"world_triggers/Toggler.h",
                                              "world_triggers/Toggler.cpp"};

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Markdown without its fenced blocks.
std::string Prose(const std::string& text) {
  std::string out;
  bool fenced = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) out += line + "\n";
  }
  return out;
}

// The comments of a C++ file (// and /* */), or of a shell or CMake file (#).
std::string Comments(const fs::path& file, const std::string& text) {
  const bool hash =
      file.extension() == ".sh" || file.filename() == "CMakeLists.txt" || file.extension().empty();
  static const std::regex cpp(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  static const std::regex sh(R"(#[^\n]*)");
  std::string out;
  for (std::sregex_iterator it(text.begin(), text.end(), hash ? sh : cpp), end; it != end; ++it)
    out += it->str() + "\n";
  return out;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool Names(const std::string& cited) {
  if (kExamplesToAdd.count(cited) != 0) return true;
  if (cited.ends_with(".h/.cpp")) {
    const std::string stem = cited.substr(0, cited.size() - 7);
    return Names(stem + ".h") && Names(stem + ".cpp");
  }
  for (const fs::path& base : {kRoot, kRoot / "tests"})
    for (const char* ext : {"", ".cpp", ".h"})
      if (Exists(base / (cited + ext))) return true;
  return false;
}

// "file: what" for every citation in `text` that names nothing.
void CheckCitations(const std::string& where, const std::string& text,
                    std::vector<std::string>& missing) {
  static const std::regex path(
      R"((?:^|[^\w./<-])((?:app|bench|cmake|docs|effects|hazards|host|level_flow|locomotion|player|scenes|tests|tools|world_triggers)/[\w./+<>*-]*[\w/>*]))");
  for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) {
    std::string cited = (*it)[1].str();
    while (cited.ends_with(".")) cited.pop_back();
    if (cited.find_first_of("<*") != std::string::npos) continue;
    if (!Names(cited)) missing.push_back(where + ": " + cited);
  }
  static const std::regex markdown(R"((?:^|[^\w/.-])([\w-]+\.md)\b)");
  for (std::sregex_iterator it(text.begin(), text.end(), markdown), end; it != end; ++it) {
    const std::string name = (*it)[1].str();
    if (!Exists(kRoot / name) && !Exists(kRoot / "docs" / name))
      missing.push_back(where + ": " + name);
  }
}

std::vector<fs::path> MarkdownFiles() {
  std::vector<fs::path> files{kRoot / "README.md"};
  for (const auto& e : fs::directory_iterator(kRoot / "docs"))
    if (e.path().extension() == ".md") files.push_back(e.path());
  return files;
}

std::string Relative(const fs::path& p) {
  return fs::relative(p, kRoot).string();
}

TEST(DocsLinks, EveryRelativeLinkInTheDocsNamesAFile) {
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  std::vector<std::string> missing;
  int links = 0;
  for (const fs::path& file : MarkdownFiles()) {
    const std::string text = Prose(Read(file));
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1].str();
      if (target.starts_with("http:") || target.starts_with("https:") ||
          target.starts_with("mailto:") || target.starts_with("#"))
        continue;
      target = target.substr(0, target.find('#'));
      ++links;
      if (!Exists(file.parent_path() / target)) missing.push_back(Relative(file) + ": " + target);
    }
  }
  EXPECT_GE(links, 10) << "the reader found the links";
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST(DocsLinks, EveryPathCitedInTheDocsAndTheCommentsExists) {
  std::vector<std::string> missing;
  for (const fs::path& file : MarkdownFiles())
    CheckCitations(Relative(file), Prose(Read(file)), missing);
  std::size_t sources = 0;
  for (const char* folder : {"app", "bench", "cmake", "effects", "hazards", "host", "level_flow",
                             "locomotion", "player", "tests", "tools", "world_triggers"}) {
    if (!Exists(kRoot / folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kRoot / folder)) {
      const fs::path& p = e.path();
      if (!e.is_regular_file() || p.string().find("/fixtures/") != std::string::npos) continue;
      const std::string ext = p.extension().string();
      const bool tool = Relative(p).starts_with("tools/") && ext.empty();
      if (ext != ".h" && ext != ".cpp" && ext != ".sh" && p.filename() != "CMakeLists.txt" && !tool)
        continue;
      ++sources;
      CheckCitations(Relative(p), Comments(p, Read(p)), missing);
    }
  }
  CheckCitations("CMakeLists.txt",
                 Comments(kRoot / "CMakeLists.txt", Read(kRoot / "CMakeLists.txt")), missing);
  EXPECT_GE(sources, 100u) << "the reader found the sources";
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The check itself, on what docs and comments have cited wrongly before.
TEST(DocsLinks, TheCheckFindsWhatIsMissing) {
  std::vector<std::string> missing;
  CheckCitations("case", "the events are host/render/Window.h's business", missing);
  CheckCitations("case", "the library DESIGN.md names", missing);
  CheckCitations("case", "see `host/core/Log.h`, `bench/launchers`, hazards/HitReactions.h/.cpp,",
                 missing);
  CheckCitations("case", "`host/<area>/<Service>.h` and `host/*/`", missing);
  EXPECT_EQ(missing, (std::vector<std::string>{"case: host/render/Window.h", "case: DESIGN.md"}));
}

}  // namespace
}  // namespace eva::test
