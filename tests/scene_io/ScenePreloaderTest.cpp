// The scene preloader: the scenes after the start one are read on a worker, and a later load of
// one of them finds its files decoded; ending it while it works stops it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/Game.h"
#include "host/assets/Asset.h"
#include "host/scene_io/ScenePreloader.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

std::unique_ptr<DirectorySceneSource> GameScenes() {
  std::vector<SceneError> errors;
  auto scenes =
      DirectorySceneSource::Open(GameRegistry(), fs::path(EVA_SOURCE_DIR) / "scenes", errors);
  EXPECT_TRUE(scenes) << (errors.empty() ? "" : errors[0].Text());
  return scenes;
}

TEST(ScenePreloader, ALaterLoadFindsTheScenesFilesDecoded) {
  auto scenes = GameScenes();
  ASSERT_TRUE(scenes);
  const int final = scenes->IndexOf("Final");
  ASSERT_GE(final, 0);
  ScenePreloader preloader(GameRegistry(), *scenes, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (preloader.Read() < scenes->Count() - 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(preloader.Read(), scenes->Count() - 1);
  // "Final" names eleven sound clips, seven textures, materials and a font: all already there.
  const std::size_t before = AssetCache::Shared().LoadCount();
  std::vector<SceneError> errors;
  const auto plan = ParseSceneFile(GameRegistry(), scenes->FileAt(final), scenes->Dir(), errors);
  ASSERT_TRUE(plan && errors.empty());
  EXPECT_EQ(AssetCache::Shared().LoadCount(), before);
}

TEST(ScenePreloader, EndingItWhileItReadsStopsIt) {
  auto scenes = GameScenes();
  ASSERT_TRUE(scenes);
  const auto start = std::chrono::steady_clock::now();
  { ScenePreloader preloader(GameRegistry(), *scenes, 0); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace eva::test
