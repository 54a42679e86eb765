/*
 * Feeds timeline events to the raw input state and turns a quit event into a request to the
 * engine. OnInput converts the engine's frame count into the playback's own count and lets Apply
 * deliver what is due. When bots are set, OnSceneLoaded restarts that count and swaps in the new
 * scene's timeline; without bots a playback runs on across scene loads.
 */
#include "host/input/TimelinePlayer.h"

#include <memory>
#include <utility>

namespace eva {

void TimelinePlayback::Apply(Input& input, std::int64_t frame) {
  const auto& events = m_timeline.events;
  // Using <= delivers the events of skipped frames late instead of dropping them: with events at
  // frames 1, 1 and 3, a first call for frame 3 applies all three. This relies on the list being
  // sorted by frame.
  while (m_next < events.size() && events[m_next].frame <= frame) {
    const TimelineEvent& e = events[m_next++];
    using T = TimelineEvent::Type;
    using A = TimelineEvent::Action;
    switch (e.type) {
      case T::Key:
        if (e.action == A::Tap)
          input.TapKey(e.key);
        else
          input.SetKey(e.key, e.action == A::Down);
        break;
      case T::Button:
        if (e.action == A::Tap)
          input.TapControllerButton(e.name);
        else
          input.SetControllerButton(e.name, e.action == A::Down);
        break;
      case T::Axis:
        if (input.HasDesktopAxis(e.name))
          input.OverrideAxis(e.name, e.value);
        else
          input.SetControllerAxis(e.name, e.value.value_or(0.0f));
        break;
      case T::Stick:
        input.SetStick(e.name, e.stick);
        break;
      case T::Pose:
        input.SetPose(e.name, Pose{e.position, e.rotation});
        break;
      case T::Gui:
        input.ClickGui(e.name);
        break;
      case T::Quit:
        m_quit = true;
        break;
    }
  }
}

void TimelinePlayer::OnInput() {
  m_playback.Apply(m_engine.GetInput(), m_engine.GetTime().FrameCount() - m_firstFrame);
  if (m_playback.QuitAsked() && !m_engine.QuitRequested()) m_engine.Quit();
}

void TimelinePlayer::PlayBots(std::map<std::string, InputTimeline, std::less<>> bots,
                              std::uint64_t seed) {
  m_bots = std::move(bots);
  m_seed = seed;
}

void TimelinePlayer::OnSceneLoaded(const SceneSettings& /*settings*/) {
  if (!m_bots) return;
  m_engine.GetInput() = Input{};
  m_engine.GetRandom().Seed(m_seed);
  // The count restarts at the load: if that happens in frame 120, the next frame, 121, plays as
  // frame 1.
  m_firstFrame = m_engine.GetTime().FrameCount();
  if (onBotStart) onBotStart();
  const auto bot = m_bots->find(m_engine.ActiveSceneName());
  m_playback = bot != m_bots->end() ? TimelinePlayback(bot->second) : TimelinePlayback();
  if (bot != m_bots->end())
    m_engine.Log().Info("Playing the bot of \"{}\" ({} events)", bot->first,
                        bot->second.events.size());
}

TimelinePlayer& PlayTimeline(Engine& engine, InputTimeline timeline) {
  TimelinePlayer* player = engine.FindService<TimelinePlayer>();
  if (player == nullptr) player = &engine.AddService(std::make_unique<TimelinePlayer>(engine));
  player->Play(std::move(timeline));
  return *player;
}

}  // namespace eva
