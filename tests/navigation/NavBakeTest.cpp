// Baked navigation meshes through the eva binary, on a copy of the navigation fixtures: `eva
// bake-navigation` writes them, a run reads them instead of building and its agents walk exactly
// as on a built mesh; a missing, stale or damaged bake is one warning and a build; `eva check`
// names what is stale.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The file's checksum (its last 8 bytes, FNV-1a of the rest) made right again after an edit.
void Reseal(std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ull;
  }
  for (int i = 0; i < 8; ++i)
    bytes[bytes.size() - 8 + i] = static_cast<char>((h >> (8 * i)) & 0xff);
}

class NavBake : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(FixturePath("navigation/baked"), dir.Path() / "scenes", fs::copy_options::recursive);
  }
  fs::path Scenes() const { return dir.Path() / "scenes"; }
  fs::path Bake(std::string_view scene) const {
    return Scenes() / "navmesh" / (std::string(scene) + ".navmesh");
  }
  // The walker's positions at frames 100 and 400 of "wall", and the run's navigation warnings.
  std::pair<std::string, std::vector<std::string>> Walk() {
    const EvaResult r = RunEva({"run", Scenes().string(), "--start", "wall", "--frames", "400",
                                "--dump", "100,400", "--audio", "none", "--prefs",
                                (dir / "prefs.sqlite").string(), "--log-format", "jsonl"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string positions;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      const json snapshot = json::parse(line);
      for (const json& o : snapshot["objects"])
        if (o["id"] == "walker") positions += o["position"].dump() + " ";
    }
    std::vector<std::string> warnings;
    for (const json& l : r.log)
      if (l["level"] == "warning") warnings.push_back(l["text"]);
    return {positions, warnings};
  }

  TempDir dir;
};

TEST_F(NavBake, ARunReadsTheBakeAndItsAgentsWalkAsOnABuiltMesh) {
  const auto [built, none] = Walk();  // no navmesh folder: built, without a word
  EXPECT_TRUE(none.empty()) << none.front();
  const EvaResult bake = RunEva({"bake-navigation", Scenes().string()});
  ASSERT_EQ(bake.exitCode, 0) << bake.err;
  EXPECT_NE(bake.out.find("wall: "), std::string::npos) << bake.out;
  ASSERT_TRUE(fs::is_regular_file(Bake("wall")));
  const std::string first = ReadBytes(Bake("wall"));
  // Baking again writes the same bytes.
  ASSERT_EQ(RunEva({"bake-navigation", Scenes().string()}).exitCode, 0);
  EXPECT_EQ(ReadBytes(Bake("wall")), first);

  const auto [baked, quiet] = Walk();
  EXPECT_EQ(baked, built);
  EXPECT_TRUE(quiet.empty()) << quiet.front();
  EXPECT_EQ(RunEva({"check", Scenes().string()}).err, "");

  // A folder that ships bakes but lacks this one: a warning, and the same walk on a built mesh.
  fs::remove(Bake("wall"));
  const auto [rebuilt, missing] = Walk();
  EXPECT_EQ(rebuilt, built);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("no baked mesh"), std::string::npos) << missing[0];
  const EvaResult check = RunEva({"check", Scenes().string()});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_NE(check.err.find("warning: scene \"wall\": the baked navigation mesh"), std::string::npos)
      << check.err;
  EXPECT_NE(check.err.find("is missing"), std::string::npos) << check.err;
}

// What a bake file may hold that is not this scene's mesh: each is refused with its reason, and
// the run builds the mesh instead (the walk is the built one).
TEST_F(NavBake, AStaleOrDamagedBakeIsAWarningAndABuild) {
  const auto [built, none] = Walk();
  ASSERT_EQ(RunEva({"bake-navigation", Scenes().string()}).exitCode, 0);
  const std::string good = ReadBytes(Bake("wall"));
  ASSERT_GT(good.size(), 200u);
  // The layout: magic (8), key (8), triangles (8), polygons (4), problem (4 + 0), data (4 + n).
  const std::size_t data = 8 + 8 + 8 + 4 + 4 + 4;
  struct Case {
    const char* name;
    std::string bytes;
    const char* warning;
  };
  std::vector<Case> cases;
  {
    std::string stale = ReadBytes(Bake("field"));  // another scene's bake
    cases.push_back({"another scene's", stale, "is stale"});
    std::string flipped = good;
    flipped[data + 40] = static_cast<char>(flipped[data + 40] ^ 0x5a);
    cases.push_back({"a byte changed", flipped, "checksum does not match"});
    cases.push_back({"truncated", good.substr(0, good.size() / 2), "checksum"});
    cases.push_back(
        {"not a bake", std::string("{\"objects\": []}"), "not a baked navigation mesh"});
    // Sealed again over a changed vertex count: Detour would read past the data.
    std::string counts = good;
    counts[data + 7 * 4] = static_cast<char>(counts[data + 7 * 4] + 3);  // dtMeshHeader::vertCount
    Reseal(counts);
    cases.push_back({"counts changed", counts, "where its header counts"});
  }
  for (const Case& c : cases) {
    WriteBytes(Bake("wall"), c.bytes);
    const auto [walk, warnings] = Walk();
    EXPECT_EQ(walk, built) << c.name;
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << c.name << ": " << warnings[0];
    EXPECT_NE(warnings[0].find("building it in the first frame"), std::string::npos) << warnings[0];
  }
  WriteBytes(Bake("wall"), ReadBytes(Bake("field")));
  const EvaResult check = RunEva({"check", Scenes().string()});
  EXPECT_NE(check.err.find("is stale"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace eva::test
