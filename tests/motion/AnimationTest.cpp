// The named-clip animation component: wrap modes, playing by name within layers, stopping and
// rewinding, unknown names, scene-data errors.
#include <fmt/core.h>

#include "host/motion/Animation.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Two clips on layer 0 moving x, one on layer 1 moving y. "Slide" and "Lift" start at 0.
std::string Clips(std::string_view slideWrap, std::string_view autoClip = "") {
  return fmt::format(R"({{"objects": [{{"name": "A", "id": "a", "components": [
    {{"kind": "Animation", "fields": {{"clip": "{}", "clips": [
      {{"name": "Slide", "wrapMode": "{}",
        "keys": [{{"time": 0, "position": [0, 0, 0]}}, {{"time": 1, "position": [2, 0, 0]}}]}},
      {{"name": "Back", "keys": [{{"time": 0, "position": [-1, 0, 0]}},
                                 {{"time": 2, "position": [-3, 0, 0]}}]}},
      {{"name": "Spin", "layer": 1, "wrapMode": "Loop",
        "keys": [{{"time": 0, "rotation": [0, 0, 0]}}, {{"time": 4, "rotation": [0, 360, 0]}}]}}
    ]}}}}]}}]}})",
                     autoClip, slideWrap);
}

class Clip : public HostTest {};

TEST_F(Clip, WrapModes) {
  struct Case {
    const char* wrap;
    float x[3];  // at 0.25 s, 1.25 s, 2.75 s
    bool playingAtEnd;
  };
  const Case cases[] = {
      {"Once", {0.5f, 2.0f, 2.0f}, false},
      {"Loop", {0.5f, 0.5f, 1.5f}, true},
      {"PingPong", {0.5f, 1.5f, 1.5f}, true},
      {"ClampForever", {0.5f, 2.0f, 2.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap);
    Load(Clips(c.wrap, "Slide"));
    Animation& a = Get<Animation>("a");
    const double start = engine.GetTime().Clock();
    const double at[3] = {0.25, 1.25, 2.75};
    for (int i = 0; i < 3; ++i) {
      RunUntil(start + at[i]);
      EXPECT_NEAR(Obj("a").LocalPosition().x, c.x[i], 1e-3f) << "at " << at[i] << " s";
    }
    EXPECT_EQ(a.IsPlaying("Slide"), c.playingAtEnd);
    if (!c.playingAtEnd) {
      EXPECT_EQ(a.ClipTime("Slide"), 0.0);  // ended: rewound
    }
    world().Clear();
  }
}

TEST_F(Clip, PlayStopsTheOtherClipsOfItsLayerAndStopRewindsAll) {
  Load(Clips("Loop"));
  Animation& a = Get<Animation>("a");
  StepFrames(5);
  EXPECT_FALSE(a.IsPlaying());  // no clip named to play automatically
  EXPECT_EQ(Obj("a").LocalPosition(), Vec3(0.0f));
  ASSERT_TRUE(a.Play("Slide"));
  ASSERT_TRUE(a.Play("Spin"));
  RunUntil(engine.GetTime().Clock() + 0.5);
  EXPECT_NEAR(Obj("a").LocalPosition().x, 1.0f, 1e-3f);
  // Another clip of layer 0 stops Slide; Spin, on layer 1, goes on.
  ASSERT_TRUE(a.Play("Back"));
  EXPECT_FALSE(a.IsPlaying("Slide"));
  EXPECT_EQ(a.ClipTime("Slide"), 0.0);
  EXPECT_TRUE(a.IsPlaying("Spin"));
  StepFrames(36);
  EXPECT_NEAR(Obj("a").LocalPosition().x, -1.5f, 1e-3f);
  EXPECT_NEAR(a.ClipTime("Spin"), 1.0, 1e-6);
  // Playing a clip that plays goes on from where it is.
  a.Play("Back");
  StepFrames(36);
  EXPECT_NEAR(Obj("a").LocalPosition().x, -2.0f, 1e-3f);
  // Stop: everything stops where it is and is rewound; the next Play starts from the beginning.
  a.Stop();
  EXPECT_FALSE(a.IsPlaying());
  const Vec3 held = Obj("a").LocalPosition();
  StepFrames(10);
  EXPECT_EQ(Obj("a").LocalPosition(), held);
  a.Play("Back");
  StepFrames(36);
  EXPECT_NEAR(Obj("a").LocalPosition().x, -1.5f, 1e-3f);
}

TEST_F(Clip, AnUnknownNameWarnsOnceAndPlaysNothing) {
  Load(Clips("Loop", "Slide"));
  Animation& a = Get<Animation>("a");
  StepFrames(36);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(a.Play("HoldIdle"));
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Warning, "no clip \"HoldIdle\""), 1u);
  EXPECT_EQ(engine.Log().Count(
                "Animation on \"/A\": no clip \"HoldIdle\" (clips: Slide, Back, Spin); nothing "
                "plays"),
            1u);
  EXPECT_TRUE(a.IsPlaying("Slide"));  // untouched
  // Named to play automatically but missing: the same warning, nothing plays.
  world().Clear();
  Load(Clips("Loop", "Walk"));
  StepFrames(2);
  EXPECT_FALSE(Get<Animation>("a").IsPlaying());
  EXPECT_EQ(engine.Log().CountContaining(LogLevel::Warning, "no clip \"Walk\""), 1u);
}

// A walking tree switched to idle by a trigger: stop all, then play idle, from its start each
// time.
TEST_F(Clip, StopThenPlayRestartsAClipFromItsBeginning) {
  Load(Clips("Loop", "Back"));
  Animation& a = Get<Animation>("a");
  StepFrames(72);
  EXPECT_NEAR(Obj("a").LocalPosition().x, -2.0f, 1e-3f);
  for (int round = 0; round < 2; ++round) {
    a.Stop();
    a.Play("Slide");
    StepFrames(18);
    EXPECT_NEAR(Obj("a").LocalPosition().x, 0.5f, 1e-3f) << "round " << round;
    EXPECT_FALSE(a.IsPlaying("Back"));
  }
}

TEST_F(Clip, SceneDataErrorsNameTheClip) {
  struct Case {
    const char* clips;
    const char* error;
  };
  const Case cases[] = {
      {R"([{"name": "A"}, {"name": "A"}])", "clip 1: the name \"A\" is taken by clip 0"},
      {R"([{"name": "A", "wrapMode": "Forever"}])", "clip 0: wrapMode: expected one of"},
      {R"([{"keys": []}])", "clip 0: a clip needs a \"name\""},
      {R"([{"name": "A", "speed": 2}])", "clip 0: unknown member \"speed\""},
      {R"([{"name": "A", "keys": [{"time": 1, "position": [0, 0, 0]},
                                  {"time": 0, "position": [0, 0, 0]}]}])",
       "clip 0: keys: key 1: time 0 comes before the time 1 of key 0"},
  };
  for (const Case& c : cases) {
    const std::string errors = SceneErrors(fmt::format(
        R"({{"objects": [{{"name": "A", "components": [
          {{"kind": "Animation", "fields": {{"clips": {}}}}}]}}]}})",
        c.clips));
    EXPECT_NE(errors.find("/objects/0/components/0/fields/clips: " + std::string(c.error)),
              std::string::npos)
        << errors;
  }
}

}  // namespace
}  // namespace eva::test
