// Pause and resume: the holders keep the time scale where they want it for as long as their
// object is active, scaled waits freeze and resume with the time they had left, and a pause is
// ended in play by a control bound to deactivate the pause object and activate a resume object.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

float Scale(HostContext& game) {
  return game.engine.GetTime().TimeScale();
}

TEST(Pause, FreezesTimedWaitsAndAResumeGoesOnWithTheTimeLeft) {
  HostContext game({{"Eva5", R"({
    "objects": [
      {"name": "Target", "id": "target", "active": false},
      {"name": "Timer", "components": [{"kind": "TestTimer", "fields": {"target": "target", "delay": 1.0}}]},
      {"name": "Probe", "components": [{"kind": "FrameProbe"}]},
      {"name": "Pause", "id": "pause", "active": false, "components": [{"kind": "Pausa"}]},
      {"name": "Resume", "id": "resume", "active": false, "components": [{"kind": "Continuar"}]}
    ],
    "bindings": [
      {"key": "P", "activate": "pause"},
      {"key": "Escape", "deactivate": "pause"},
      {"key": "Escape", "activate": "resume"}
    ]})"}});
  game.Start();
  const Time& time = game.engine.GetTime();
  game.Simulate(0.5);
  game.Tap(Key::P);
  game.StepFrames(1);
  ASSERT_EQ(Scale(game), 0.0f);
  const double pausedAt = time.Clock();
  auto* probe = game.FindComponent<FrameProbe>("/Probe");
  const int framesBefore = probe->frames, stepsBefore = probe->physicsSteps;

  game.Simulate(5.0);
  EXPECT_FALSE(game.Find("/Target")->ActiveSelf());
  EXPECT_EQ(time.Clock(), pausedAt);
  // Frame hooks go on while frozen; physics steps do not.
  EXPECT_EQ(probe->frames - framesBefore, 360);
  EXPECT_EQ(probe->physicsSteps, stepsBefore);

  game.Tap(Key::Escape);
  game.StepFrames(1);
  EXPECT_FALSE(game.Find("/Pause")->ActiveSelf());
  EXPECT_EQ(Scale(game), 1.0f);
  // The timer started in the first frame (clock 1/72) and is due one second of game clock later.
  int frames = 0;
  while (!game.Find("/Target")->ActiveSelf() && frames < 200) {
    game.StepFrames(1);
    ++frames;
  }
  EXPECT_TRUE(game.Find("/Target")->ActiveSelf());
  EXPECT_NEAR(time.Clock(), kFrame + 1.0, kFrame + 1e-9);
  EXPECT_NEAR(frames, (1.0 + kFrame - pausedAt) / kFrame, 1.5);
  EXPECT_GT(probe->physicsSteps, stepsBefore);
}

TEST(Pause, IsHeldWhileItsObjectIsActiveAndEndsOnlyWhenSomethingWritesOne) {
  HostContext game({{"Eva6", R"({
    "objects": [{"name": "Pause", "id": "pause", "components": [{"kind": "Pausa"}]}],
    "bindings": [{"key": "Escape", "deactivate": "pause"}]})"}});
  game.Start();
  game.StepFrames(1);
  ASSERT_EQ(Scale(game), 0.0f);
  game.engine.SetTimeScale(1.0f);  // another write lasts until the next frame hook
  game.StepFrames(1);
  EXPECT_EQ(Scale(game), 0.0f);
  game.Tap(Key::Escape);
  game.StepFrames(3);
  EXPECT_EQ(Scale(game), 0.0f);  // deactivating the pause object writes nothing
  game.engine.SetTimeScale(1.0f);
  game.StepFrames(3);
  EXPECT_EQ(Scale(game), 1.0f);
}

TEST(Pause, ThePlainKindsWriteInTheStartUpHookAndTheTwosOnlyInFrameHooks) {
  // A probe earlier in scene order runs its frame hook before the holder's: it sees the holder's
  // write only when the holder wrote in its start-up hook.
  struct Row {
    const char* kind;
    float before, seenByEarlierFrameHook, after;
  };
  for (const Row& row : {Row{"Pausa", 1, 0, 0}, Row{"Pausa2", 1, 1, 0}, Row{"Continuar", 0, 1, 1},
                         Row{"Continuar2", 0, 0, 1}}) {
    SCOPED_TRACE(row.kind);
    HostContext game({{"Eva7", fmt::format(R"({{"objects": [
                      {{"name": "Probe", "components": [{{"kind": "FrameProbe"}}]}},
                      {{"name": "Holder", "components": [{{"kind": "{}"}}]}}]}})",
                                           row.kind)}});
    game.engine.SetTimeScale(row.before);
    game.Start();
    game.StepFrames(1);
    EXPECT_EQ(game.FindComponent<FrameProbe>("/Probe")->firstFrameScale,
              row.seenByEarlierFrameHook);
    EXPECT_EQ(Scale(game), row.after);
  }
}

TEST(Pause, ASceneLoadedWhileFrozenStartsFrozen) {
  HostContext game({{"Eva8", R"({"objects": [{"name": "Pause", "components": [{"kind": "Pausa"}]},
                                {"name": "Next", "components": [{"kind": "Eva9"}]}]})"},
                    {"Eva9", R"({
    "objects": [
      {"name": "Target", "id": "target", "active": false},
      {"name": "Timer", "components": [{"kind": "TestTimer", "fields": {"target": "target", "delay": 0.1}}]},
      {"name": "Probe", "components": [{"kind": "FrameProbe"}]},
      {"name": "Resume", "id": "resume", "active": false, "components": [{"kind": "Continuar2"}]}
    ],
    "bindings": [{"key": "Return", "activate": "resume"}]})"}});
  game.Start();
  game.StepFrames(1);
  ASSERT_EQ(game.engine.ActiveSceneName(), "Eva9");
  game.StepFrames(100);
  auto* probe = game.FindComponent<FrameProbe>("/Probe");
  EXPECT_EQ(probe->starts, 1);
  EXPECT_EQ(probe->frames, 100);
  EXPECT_EQ(probe->physicsSteps, 0);
  EXPECT_FALSE(game.Find("/Target")->ActiveSelf());
  game.Tap(Key::Return);
  game.Simulate(0.2);
  EXPECT_TRUE(game.Find("/Target")->ActiveSelf());
  EXPECT_GT(probe->physicsSteps, 0);
}

TEST(Bindings, TwoBindingsOnOneControlFireInTheirOrder) {
  // Deactivate-then-activate must leave the object active, the reverse inactive: a dispatcher
  // that fired only one binding per control, or fired them out of order, gets one row wrong.
  struct Row {
    const char* first;
    const char* second;
    bool startsActive, endsActive;
  };
  for (const Row& row :
       {Row{"deactivate", "activate", true, true}, Row{"activate", "deactivate", false, false}}) {
    SCOPED_TRACE(fmt::format("{} then {}", row.first, row.second));
    HostContext game({{"Eva9", fmt::format(R"({{
      "objects": [{{"name": "X", "id": "x", "active": {}, "components": [{{"kind": "FrameProbe"}}]}}],
      "bindings": [{{"key": "Escape", "{}": "x"}}, {{"key": "Escape", "{}": "x"}}]}})",
                                           row.startsActive, row.first, row.second)}});
    game.Start();
    game.StepFrames(1);
    game.Tap(Key::Escape);
    game.StepFrames(1);
    EXPECT_EQ(game.Find("/X")->ActiveSelf(), row.endsActive);
  }
}

}  // namespace
}  // namespace eva::test
