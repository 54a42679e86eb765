#pragma once
// Decodes the files the scenes of a scene folder name (sound clips, textures, models, fonts,
// materials) on a worker thread while the game runs, so that a later scene's load finds them in
// the asset cache (host/assets/Asset.h) instead of decoding them in the frame that loads it. The
// scenes are read in the order a game reaches them: from the one after the start scene in build
// order to the end of the list, then from the first. Each one is parsed and validated as its
// load would do it, and the result is held, and with it its assets, until the preloader ends.
// What the worker finds wrong is left for the real load to report. A load gives the same scene
// with or without it: an asset is the same decoded file whichever thread decoded it. It holds
// every scene's files at once: a game whose files do not fit in memory together runs with
// `eva run --no-preload`.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "host/scene_io/SceneFile.h"

namespace eva {

class Registry;

class ScenePreloader {
 public:
  ScenePreloader(const Registry& registry, const DirectorySceneSource& scenes, int start);
  // Stops after the scene under way and waits for the worker.
  ~ScenePreloader();
  ScenePreloader(const ScenePreloader&) = delete;
  ScenePreloader& operator=(const ScenePreloader&) = delete;

  // How many scenes the worker has read so far.
  int Read() const { return m_read; }

 private:
  std::atomic<bool> m_stop = false;
  std::atomic<int> m_read = 0;
  std::vector<std::shared_ptr<ParsedScene>> m_plans;  // the worker's own until it is joined
  std::thread m_worker;
};

}  // namespace eva
