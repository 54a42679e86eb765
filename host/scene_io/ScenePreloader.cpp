/*
 * Reads the other scenes of a folder on one worker thread and holds the resulting plans until
 * destruction, which raises the stop flag and joins the thread.
 */
#include "host/scene_io/ScenePreloader.h"

#include <filesystem>
#include <string>

namespace eva {

ScenePreloader::ScenePreloader(const Registry& registry, const DirectorySceneSource& scenes,
                               int start) {
  std::vector<std::filesystem::path> files;
  const int count = scenes.Count();
  // With 4 scenes and start 2 the order is 3, 0, 1; the start scene is left out.
  for (int k = 1; k < count; ++k) files.push_back(scenes.FileAt((start + k) % count));
  m_worker = std::thread([this, &registry, files = std::move(files), root = scenes.Dir()] {
    for (const std::filesystem::path& file : files) {
      if (m_stop) return;
      std::vector<SceneError> ignored;  // the scene's own load reports them
      if (auto plan = ParseSceneFile(registry, file, root, ignored)) m_plans.push_back(plan);
      ++m_read;
    }
  });
}

ScenePreloader::~ScenePreloader() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

}  // namespace eva
