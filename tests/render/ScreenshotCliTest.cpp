// `eva run --screenshot` and `--size` on the command line.

#include "host/render/RenderAssets.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Runs the eva program through RunEva and judges it by its exit code, its error output and the
// image files it leaves. The first test runs three frames at 40x30 and reads back the files asked
// for at frames 1 and 3. The second appends one bad option at a time to a command line that is
// otherwise valid.
TEST(ScreenshotCli, WritesTheAskedFramesAtTheAskedSize) {
  TempDir dir;
  const std::string a = (dir / "a.png").string(), b = (dir / "b.png").string();
  const EvaResult r = RunEva({"run", FixturePath("render/scenes").string(), "--frames", "3",
                              "--size", "40x30", "--screenshot", "1:" + a + ",3:" + b});
  // Exit code 2 also stands for a usage error, as the next test shows, so the skip needs the
  // message as well. A refused option still fails at the assertion below.
  if (r.exitCode == 2 && r.err.find("no offscreen renderer") != std::string::npos)
    GTEST_SKIP() << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& file : {a, b}) {
    std::string error;
    auto image = LoadImageFile(file, error);
    ASSERT_TRUE(image) << file << ": " << error;
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
  }
  EXPECT_NE(r.err.find("Screenshot written to " + b), std::string::npos) << r.err;
}

TEST(ScreenshotCli, BadValuesAreUsageErrors) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  // 0x10 has a width of 0, one below the minimum, and 16385 is one above the maximum. Rows with a
  // got text check that the refused value is echoed as typed, stray sign, space or comma included.
  const Row rows[] = {
      {{"--screenshot", "shot.png"}, "--screenshot expects FRAME:FILE.png"},
      {{"--screenshot", "0:shot.png"}, "--screenshot expects FRAME:FILE.png"},
      {{"--screenshot", "x:shot.png"}, "--screenshot expects FRAME:FILE.png"},
      {{"--screenshot", "3:"}, "--screenshot expects FRAME:FILE.png"},
      {{"--screenshot", "+1:shot.png"}, "got \"+1:shot.png\""},
      {{"--screenshot", "1e3:shot.png"}, "got \"1e3:shot.png\""},
      {{"--screenshot", "1:shot.png,"}, "got \"1:shot.png,\""},
      {{"--size", "640"}, "--size expects WIDTHxHEIGHT"},
      {{"--size", "0x10"}, "--size expects WIDTHxHEIGHT"},
      {{"--size", "10x10x"}, "--size expects WIDTHxHEIGHT"},
      {{"--size", " 40x30"}, "got \" 40x30\""},
      {{"--size", "40x+30"}, "got \"40x+30\""},
      {{"--size", "16385x30"}, "--size expects WIDTHxHEIGHT (1 to 16384 each)"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"run", FixturePath("render/scenes").string(), "--frames", "1"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const EvaResult r = RunEva(args);
    SCOPED_TRACE(row.args.back());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace eva::test
