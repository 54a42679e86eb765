// Scene files built to cost: memory stays linear in the file, template files are parsed once per
// load, and expansion stops at the object limit. The files are generated here.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/scene_io/SceneFile.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

namespace fs = std::filesystem;

void Write(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::create_directories((dir / name).parent_path());
  std::ofstream(dir / name, std::ios::binary) << text;
}

long PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

class HostileScene : public HostTest {};

// Every object's path used to repeat each ancestor's name: 4,000 objects under 190 levels of
// 256-character names took over 500 MB in paths alone. A plan keeps each object's own name.
TEST_F(HostileScene, DeepLongNamesAboveManyObjectsCostMemoryLinearInTheFile) {
  std::string leaves;
  for (int i = 0; i < 4000; ++i)
    leaves += fmt::format(R"({}{{"name": "c{}", "components": [{{"kind": "Recorder"}}]}})",
                          i ? "," : "", i);
  std::string text = R"({"name": "bottom", "children": [)" + leaves + "]}";
  const std::string name(256, 'n');
  for (int i = 0; i < 190; ++i) text = R"({"name": ")" + name + R"(", "children": [)" + text + "]}";
  text = R"({"objects": [)" + text + "]}";
  const long before = PeakRssMb();
  std::vector<SceneError> errors;
  auto scene = ParseSceneText(TestRegistry(), text, "long.json", ".", errors);
  ASSERT_TRUE(scene) << errors[0].Text();
  BuildScene(*scene, engine);
  StepFrames(1);
  EXPECT_EQ(world().ObjectCount(), 4191u);
  EXPECT_LT(PeakRssMb() - before, 150) << "MB for a " << text.size() / 1000 << " KB file";
}

// The nesting limit is the same for every file size (the parser grows its buffers for large
// files) and for both parsers (the second one only says where the error is).
TEST_F(HostileScene, JsonNestsAtMost512Levels) {
  for (const int levels : {512, 513}) {
    SCOPED_TRACE(levels);
    // Six levels lead to the field value; the label makes the file larger than the parser's
    // first buffer.
    const int arrays = levels - 6;
    const std::string text =
        R"({"objects": [{"name": "a", "components": [{"kind": "Recorder", "fields": {"label": ")" +
        std::string(8000, 't') + R"(", "speed": )" +
        std::string(static_cast<std::size_t>(arrays), '[') +
        std::string(static_cast<std::size_t>(arrays), ']') + "}}]}]}";
    std::vector<SceneError> errors;
    EXPECT_EQ(ParseSceneText(TestRegistry(), text, "deep.json", ".", errors), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message.find("nested deeper than 512 levels") != std::string::npos,
              levels > 512)
        << errors[0].Text().substr(0, 300);
  }
}

// Seven small template files, each using the next ten times, would make ten million objects:
// each file is parsed once, and reading stops at the limit with one error.
TEST_F(HostileScene, TemplateExpansionStopsAtTheObjectLimit) {
  TempDir dir;
  for (int i = 0; i < 8; ++i) {
    std::string uses;
    for (int k = 0; k < 10; ++k)
      uses += fmt::format(R"({}{{"use": "t{}.json"}})", k ? "," : "", i + 1);
    Write(dir, fmt::format("t/t{}.json", i),
          i == 7 ? R"({"name": "leaf"})"
                 : fmt::format(R"({{"name": "n{}", "children": [{}]}})", i, uses));
  }
  Write(dir, "s.json", R"({"objects": [{"use": "t/t0.json"}]})");
  std::vector<SceneError> errors;
  auto scene = ParseSceneFile(TestRegistry(), dir.Path() / "s.json", dir.Path(), errors,
                              SceneLimits{20'000});
  EXPECT_EQ(scene, nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("more than 20000 objects"), std::string::npos)
      << errors[0].Text();
}

// A broken template file used many times is one error, reported against that file.
TEST_F(HostileScene, ATemplateFileIsReadOncePerLoad) {
  TempDir dir;
  Write(dir, "bad.json", R"({"name": "b", "children": [)");
  std::string uses;
  for (int k = 0; k < 30; ++k)
    uses += fmt::format(R"({}{{"use": "bad.json", "name": "u{}"}})", k ? "," : "", k);
  Write(dir, "s.json", R"({"objects": [)" + uses + "]}");
  std::vector<SceneError> errors;
  EXPECT_EQ(ParseSceneFile(TestRegistry(), dir.Path() / "s.json", dir.Path(), errors), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].file, (dir.Path().filename() / "bad.json").string());
  EXPECT_NE(errors[0].message.find("not valid JSON"), std::string::npos);
}

}  // namespace
}  // namespace eva::test
