#pragma once
// Playing an input timeline (host/input/Timeline.h): its events for frame N are written into the
// raw input state at the start of frame N, in the input phase, before the frame's input is
// latched; a "quit" event asks the engine to end the run after that frame.
//
// Bots (`eva run --bots FOLDER`): a timeline per scene, each played in every load of its scene
// with its frames counted from the scene's first frame (frame 1 is the frame after the load). At
// each load the input goes back to rest (nothing held, axes and poses as in a fresh run; a scene
// without a bot gets no input) and the game's random numbers are seeded again with the run's
// seed, so that a level plays in the whole game as it plays when the run starts in it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Input.h"
#include "host/input/Timeline.h"

namespace eva {

// The playback position in a timeline, for any Input (the fuzzer drives one without an engine).
class TimelinePlayback {
 public:
  TimelinePlayback() = default;
  explicit TimelinePlayback(InputTimeline timeline) : m_timeline(std::move(timeline)) {}
  const InputTimeline& Timeline() const { return m_timeline; }
  // Applies the events of every frame up to `frame` not applied yet.
  void Apply(Input& input, std::int64_t frame);
  // True once a "quit" event was applied.
  bool QuitAsked() const { return m_quit; }

 private:
  InputTimeline m_timeline;
  std::size_t m_next = 0;
  bool m_quit = false;
};

class TimelinePlayer final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "input timeline";
  static constexpr int kOrder = 100;

  explicit TimelinePlayer(Engine& engine) : m_engine(engine) {}
  std::vector<PhaseSlot> Phases() const override { return {{Phase::Input, kOrder}}; }

  // Plays `timeline` from its start.
  void Play(InputTimeline timeline) { m_playback = TimelinePlayback(std::move(timeline)); }
  const TimelinePlayback& Playback() const { return m_playback; }
  // Plays the bots: the timeline of each scene by the scene's name, from each of its loads.
  void PlayBots(std::map<std::string, InputTimeline, std::less<>> bots, std::uint64_t seed);
  // Called at each scene load while bots play, after the input is back to rest: the devices
  // above the input (the headset runtime) rest too.
  std::function<void()> onBotStart;

  void OnInput() override;
  void OnSceneLoaded(const SceneSettings& settings) override;

 private:
  Engine& m_engine;
  TimelinePlayback m_playback;
  std::int64_t m_firstFrame = 0;  // the engine's frame before the playback's frame 1
  std::optional<std::map<std::string, InputTimeline, std::less<>>> m_bots;
  std::uint64_t m_seed = 1;
};

// Plays `timeline` in `engine`, installing the player the first time.
TimelinePlayer& PlayTimeline(Engine& engine, InputTimeline timeline);

}  // namespace eva
