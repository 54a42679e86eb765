// The audio service on the none backend: what plays, when it ends, what stops it, pauses, the
// one-shot cap and the listener rules. The engine log's sound lines are what a player would hear.
#include "audio/AudioTestContext.h"
#include "host/core/Time.h"

namespace eva::test {
namespace {

void WriteSounds(AudioContext& c) {
  c.WriteSound("hum.wav", Tone{.seconds = 1.0});
  c.WriteSound("ping.wav", Tone{.seconds = 0.25, .frequency = 880});
}

// A speaker with hum.wav as its own clip (not playing yet) and a trigger whose Sound is ping.wav.
void LoadSpeaker(AudioContext& c, std::string_view extraFields = "") {
  c.Load(fmt::format(R"({{"objects": [{{"name": "Room", "children": [
      {{"name": "Speaker", "id": "s", "components": [{{"kind": "AudioSource", "fields":
        {{"clip": "hum.wav", "playOnAwake": false{}}}}},
        {{"kind": "TriggerSound", "fields": {{"Sound": "ping.wav"}}}}]}}]}}]}})",
                     extraFields));
}

AssetRef<SoundClip> Ping(AudioContext& c) {
  return c.FieldOf<AssetRef<SoundClip>>(c.Comp("s", "TriggerSound"), "Sound");
}

class AudioServiceTest : public AudioTest {
 protected:
  void SetUp() override { WriteSounds(*this); }
  void LoadSpeaker(std::string_view extraFields = "") {
    eva::test::LoadSpeaker(*this, extraFields);
  }
  AssetRef<SoundClip> Ping() { return eva::test::Ping(*this); }
};

// Play restarts the own clip; one-shots overlap it and each other without touching it; the own
// clip ends after its length and the one-shots after theirs.
TEST_F(AudioServiceTest, PlayRestartsOneShotsOverlapAndEachEndsOnTime) {
  LoadSpeaker();
  AudioSource& s = Source("s");
  s.Play();
  StepFrames(36);                          // 0.5 s into hum.wav
  EXPECT_EQ(audio->PlaybackTime(s), 0.5);  // 36 frames of 1/72 s, in ticks: exact
  s.Play();
  EXPECT_EQ(Stops("(own clip): restarted"), 1u);
  EXPECT_EQ(audio->PlaybackTime(s), 0.0);
  s.PlayOneShot(Ping());
  s.PlayOneShot(Ping());
  EXPECT_EQ(audio->VoiceCount(), 3u);
  EXPECT_EQ(audio->PlaybackTime(s), 0.0);  // the own clip was not restarted by the one-shots
  EXPECT_TRUE(s.IsPlaying());
  StepFrames(18);  // 0.25 s: both pings have played out, the hum has not
  StepFrames(1);
  EXPECT_EQ(Stops("\"ping.wav\" on \"/Room/Speaker\" (one-shot): ended"), 2u);
  EXPECT_TRUE(s.IsPlaying());
  StepFrames(54);  // 1 s after the restart
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_EQ(Stops("\"hum.wav\" on \"/Room/Speaker\" (own clip): ended"), 1u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

TEST_F(AudioServiceTest, PitchSetsHowLongAClipLasts) {
  LoadSpeaker(R"(, "pitch": 2)");
  Source("s").Play();
  StepFrames(37);  // 1 s of clip at double speed is 0.5 s
  EXPECT_FALSE(Source("s").IsPlaying());
  Source("s").loop = true;
  Source("s").Play();
  StepFrames(200);
  EXPECT_TRUE(Source("s").IsPlaying());
  EXPECT_LT(audio->PlaybackTime(Source("s")), 1.0);
}

// Deactivating, disabling or destroying a source stops everything it plays; a source that is not
// live plays nothing; leaving the scene stops every sound of it.
TEST_F(AudioServiceTest, WhatStopsASource) {
  LoadSpeaker();
  const auto playAll = [&] {
    Source("s").Play();
    Source("s").PlayOneShot(Ping());
  };
  playAll();
  Obj("s").SetActive(false);
  EXPECT_EQ(Stops(": source inactive"), 2u);
  EXPECT_FALSE(Source("s").IsPlaying());
  Obj("s").SetActive(true);
  playAll();
  Source("s").SetEnabled(false);
  EXPECT_EQ(Stops(": source inactive"), 4u);
  Source("s").SetEnabled(true);
  playAll();
  Obj("s").Parent()->SetActive(false);  // a parent going inactive takes the source with it
  EXPECT_EQ(Stops(": source inactive"), 6u);
  Obj("s").Parent()->SetActive(true);
  playAll();
  Source("s").Stop();
  EXPECT_EQ(Stops(": stopped"), 2u);
  playAll();
  world().Destroy(Obj("s"));
  EXPECT_EQ(audio->VoiceCount(), 2u);  // until the end of the frame
  StepFrames(1);
  EXPECT_EQ(Stops(": source inactive"), 8u);
  EXPECT_EQ(audio->VoiceCount(), 0u);

  // A source that is not live plays nothing (nothing would stop it).
  LoadSpeaker();
  Obj("s").SetActive(false);
  Source("s").Play();
  Source("s").PlayOneShot(Ping());
  EXPECT_EQ(Warnings("AudioSource on \"/Room/Speaker\" is not active"), 2u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
  Obj("s").SetActive(true);
  playAll();
  audio->OnSceneUnloading();
  EXPECT_EQ(Stops(": scene unloaded"), 2u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

// A source plays on awake each time it becomes live, and never without a clip.
TEST_F(AudioServiceTest, PlayOnAwakeEachTimeItBecomesLive) {
  Load(
      R"({"objects": [{"name": "Amb", "id": "a", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "loop": true}}]},
                       {"name": "Quiet", "id": "q", "components": [{"kind": "AudioSource"}]}]})");
  EXPECT_TRUE(Source("a").IsPlaying());
  EXPECT_FALSE(Source("q").IsPlaying());
  StepFrames(10);
  Obj("a").SetActive(false);
  Obj("a").SetActive(true);
  EXPECT_EQ(Starts("\"hum.wav\" on \"/Amb\" (own clip, loop)"), 2u);
  EXPECT_EQ(audio->PlaybackTime(Source("a")), 0.0);
  EXPECT_EQ(Errors(), 0u);
}

// At time scale 0 sounds pause where they are and resume there; a play asked for while paused
// starts on resume; a source with ignorePause goes on.
TEST_F(AudioServiceTest, TimeScaleZeroPausesTheGamesSounds) {
  Load(R"({"objects": [
    {"name": "Game", "id": "g", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "playOnAwake": false}}]},
    {"name": "Menu", "id": "m", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "playOnAwake": false, "ignorePause": true}}]}]})");
  Source("g").Play();
  Source("m").Play();
  StepFrames(18);
  engine.SetTimeScale(0.0f);
  StepFrames(144);  // two seconds paused: longer than the clip
  EXPECT_TRUE(Source("g").IsPlaying());
  EXPECT_EQ(audio->PlaybackTime(Source("g")), 0.25);
  EXPECT_FALSE(Source("m").IsPlaying());  // the menu's sound played out meanwhile
  Source("g").PlayOneShot(AssetRef<SoundClip>(Source("g").clip));
  StepFrames(10);
  EXPECT_EQ(audio->VoiceCount(), 2u);
  engine.SetTimeScale(1.0f);
  StepFrames(19);  // the one-shot had not begun: it plays its 1 s from here
  EXPECT_EQ(Stops("(one-shot): ended"), 0u);
  StepFrames(36);  // the own clip's remaining 0.75 s are over
  EXPECT_FALSE(Source("g").IsPlaying());
  StepFrames(19);
  EXPECT_EQ(Stops("\"/Game\" (one-shot): ended"), 1u);
}

// One-shots beyond the cap cut the oldest, with one warning per second of the run; nothing
// leaks and the own clip is never cut.
TEST(AudioService, OneShotCapCutsTheOldestWithOneWarningPerSecond) {
  AudioContext c(AudioOptions{.maxOneShots = 4});
  WriteSounds(c);
  LoadSpeaker(c);
  AudioSource& s = c.Source("s");
  s.Play();
  for (int i = 0; i < 10; ++i) s.PlayOneShot(Ping(c));
  EXPECT_EQ(c.audio->OneShotCount(), 4u);
  EXPECT_EQ(c.audio->VoiceCount(), 5u);
  EXPECT_EQ(c.Stops("(one-shot): cut: one-shot limit reached"), 6u);
  EXPECT_TRUE(s.IsPlaying());
  EXPECT_EQ(c.Warnings("one-shots are playing"), 1u);
  c.StepFrames(36);
  for (int i = 0; i < 10; ++i) s.PlayOneShot(Ping(c));
  EXPECT_EQ(c.Warnings("one-shots are playing"), 1u);  // half a second later: still the one
  c.StepFrames(37);
  s.PlayOneShot(Ping(c));
  for (int i = 0; i < 4; ++i) s.PlayOneShot(Ping(c));
  EXPECT_EQ(c.Warnings("one-shots are playing"), 2u);
  // The cut voices went back to the pool: the starts and stops balance once all have ended.
  c.StepFrames(100);
  EXPECT_EQ(c.audio->VoiceCount(), 0u);
  EXPECT_EQ(c.Starts(), c.Stops());
}

// Failed plays: one error line each, nothing starts.
TEST_F(AudioServiceTest, PlayWithoutAClipIsOneErrorLine) {
  Load(R"({"objects": [{"name": "Quiet", "id": "q", "components": [{"kind": "AudioSource"}]}],
           "bindings": [{"key": "P", "call": "q#AudioSource", "operation": "Play"}]})");
  Tap(Key::P);
  StepFrames(1);
  EXPECT_EQ(Errors("has no clip to play"), 1u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

// The first live listener in scene order is heard; several live at once give a warning that
// names the one heard; when it goes, the next one is heard.
TEST_F(AudioServiceTest, FirstActiveListenerIsHeard) {
  Load(R"({"objects": [
    {"name": "Off", "id": "off", "active": false, "components": [{"kind": "AudioListener"}]},
    {"name": "Head", "id": "head", "components": [{"kind": "AudioListener"}]},
    {"name": "Camera", "id": "cam", "components": [{"kind": "AudioListener"}]}]})");
  StepFrames(1);
  ASSERT_NE(audio->HeardListener(), nullptr);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("head"));
  EXPECT_EQ(Warnings("2 AudioListeners are active; only the one on \"/Head\" is heard"), 1u);
  StepFrames(10);
  EXPECT_EQ(Warnings("AudioListeners are active"), 1u);
  Obj("head").SetActive(false);
  StepFrames(1);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("cam"));
  Obj("off").SetActive(true);  // earlier in scene order
  StepFrames(1);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("off"));
  EXPECT_EQ(Warnings("only the one on \"/Off\" is heard"), 1u);
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// Heard in the mix: a 3-D source is as loud as the inverse-distance rolloff says, and panned to
// the side of the listener it is on as its object moves; a flat one is the same in both ears.
TEST(AudioMix, ThreeDSourcesFollowTheirObjects) {
  AudioContext c("wave");
  c.WriteSound("hum.wav", Tone{.seconds = 1.0, .frequency = 300});
  c.Load(R"({"objects": [
    {"name": "Ears", "components": [{"kind": "AudioListener"}]},
    {"name": "Radio", "id": "r", "position": [0, 0, 1], "components": [{"kind": "AudioSource",
      "fields": {"clip": "hum.wav", "loop": true, "spatialBlend": 1, "minDistance": 1}}]},
    {"name": "Flat", "id": "f", "components": [{"kind": "AudioSource",
      "fields": {"clip": "hum.wav", "loop": true, "playOnAwake": false}}]}]})");
  const double quarter = 18.0 / kFps;
  const std::vector<Vec3> places = {{0, 0, 1}, {0, 0, 4}, {-3, 0, 0}, {3, 0, 0}};
  for (const Vec3& p : places) {
    c.Obj("r").SetPosition(p);
    c.StepFrames(18);
  }
  c.Obj("r").SetActive(false);
  c.Source("f").Play();
  c.StepFrames(18);
  const Mix mix = c.RenderedMix();
  // Each quarter second without its first 20 ms, where the mixer ramps to the new gains.
  const auto peak = [&](int quarterIndex, int channel) {
    return mix.Peak(quarter * quarterIndex + 0.02, quarter * (quarterIndex + 1), channel);
  };
  const float ahead = peak(0, 0);
  ASSERT_GT(ahead, 0.05f);
  EXPECT_NEAR(peak(0, 1), ahead, 0.01f * ahead);            // straight ahead: centred
  EXPECT_NEAR(peak(1, 0), ahead / 4.0f, 0.02f * ahead);     // four times as far: a quarter
  EXPECT_GT(peak(2, 0), 2.0f * peak(2, 1));                 // on the left: the left ear
  EXPECT_GT(peak(3, 1), 2.0f * peak(3, 0));                 // on the right: the right ear
  EXPECT_NEAR(peak(4, 0), peak(4, 1), 0.01f * peak(4, 0));  // flat: both ears alike
  EXPECT_GT(peak(4, 0), 0.05f);
}

}  // namespace
}  // namespace eva::test
