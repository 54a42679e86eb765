// The audio service on the none backend: what plays, when it ends, what stops it, pauses, the
// one-shot cap and the listener rules. The engine log's sound lines are what a player would hear.
#include "audio/AudioTestContext.h"
#include "host/core/Time.h"

namespace eva::test {
namespace {

class AudioServiceTest : public AudioTest {
 protected:
  void SetUp() override {
    WriteTone(dir / "hum.wav", Tone{.seconds = 1.0});
    WriteTone(dir / "ping.wav", Tone{.seconds = 0.25, .frequency = 880});
  }
  // A speaker with hum.wav as its own clip (not playing yet) and a trigger to play ping.wav.
  void LoadSpeaker(std::string_view extraFields = "") {
    Load(fmt::format(R"({{"objects": [{{"name": "Room", "children": [
      {{"name": "Speaker", "id": "s", "components": [{{"kind": "AudioSource", "fields":
        {{"clip": "hum.wav", "playOnAwake": false{}}}}},
        {{"kind": "TriggerSound", "fields": {{"Sound": "ping.wav"}}}}]}}]}}]}})",
                     extraFields));
  }
  AssetRef<SoundClip> Ping() {
    return FieldOf<AssetRef<SoundClip>>(*Obj("s").FindByKind("TriggerSound"), "Sound");
  }
  template <class M>
  M& FieldOf(Component& c, std::string_view name) {
    return *static_cast<M*>(const_cast<void*>(c.Kind().FindField(name)->address(c)));
  }
};

// Play restarts the own clip; one-shots overlap it and each other without touching it; the own
// clip ends after its length and the one-shots after theirs.
TEST_F(AudioServiceTest, PlayRestartsOneShotsOverlapAndEachEndsOnTime) {
  Start();
  LoadSpeaker();
  AudioSource& s = Source("s");
  s.Play();
  Frames(36);  // 0.5 s into hum.wav
  EXPECT_NEAR(audio->PlaybackTime(s), 0.5, 1e-9);
  s.Play();
  EXPECT_EQ(Stops("(own clip): restarted"), 1u);
  EXPECT_EQ(audio->PlaybackTime(s), 0.0);
  s.PlayOneShot(Ping());
  s.PlayOneShot(Ping());
  EXPECT_EQ(audio->VoiceCount(), 3u);
  EXPECT_EQ(audio->PlaybackTime(s), 0.0);  // the own clip was not restarted by the one-shots
  EXPECT_TRUE(s.IsPlaying());
  Frames(18);  // 0.25 s: both pings have played out, the hum has not
  Frames(1);
  EXPECT_EQ(Stops("\"ping.wav\" on \"/Room/Speaker\" (one-shot): ended"), 2u);
  EXPECT_TRUE(s.IsPlaying());
  Frames(54);  // 1 s after the restart
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_EQ(Stops("\"hum.wav\" on \"/Room/Speaker\" (own clip): ended"), 1u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

TEST_F(AudioServiceTest, PitchSetsHowLongAClipLasts) {
  Start();
  LoadSpeaker(R"(, "pitch": 2)");
  Source("s").Play();
  Frames(37);  // 1 s of clip at double speed is 0.5 s
  EXPECT_FALSE(Source("s").IsPlaying());
  Source("s").loop = true;
  Source("s").Play();
  Frames(200);
  EXPECT_TRUE(Source("s").IsPlaying());
  EXPECT_LT(audio->PlaybackTime(Source("s")), 1.0);
}

// Deactivating, disabling or destroying a source stops everything it plays, also from inside a
// hook of the source's own object; leaving the scene stops every sound of it.
TEST_F(AudioServiceTest, WhatStopsASource) {
  Start();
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
  Frames(1);
  EXPECT_EQ(Stops(": source inactive"), 8u);
  EXPECT_EQ(audio->VoiceCount(), 0u);

  LoadSpeaker();
  playAll();
  audio->OnSceneUnloading();
  EXPECT_EQ(Stops(": scene unloaded"), 2u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

// A source plays on awake each time it becomes live, and never without a clip.
TEST_F(AudioServiceTest, PlayOnAwakeEachTimeItBecomesLive) {
  Start();
  Load(
      R"({"objects": [{"name": "Amb", "id": "a", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "loop": true}}]},
                       {"name": "Quiet", "id": "q", "components": [{"kind": "AudioSource"}]}]})");
  EXPECT_TRUE(Source("a").IsPlaying());
  EXPECT_FALSE(Source("q").IsPlaying());
  Frames(10);
  Obj("a").SetActive(false);
  Obj("a").SetActive(true);
  EXPECT_EQ(Starts("\"hum.wav\" on \"/Amb\" (own clip, loop)"), 2u);
  EXPECT_EQ(audio->PlaybackTime(Source("a")), 0.0);
  EXPECT_EQ(Errors(), 0u);
}

// At time scale 0 sounds pause where they are and resume there; a play asked for while paused
// starts on resume; a source with ignorePause goes on.
TEST_F(AudioServiceTest, TimeScaleZeroPausesTheGamesSounds) {
  Start();
  Load(R"({"objects": [
    {"name": "Game", "id": "g", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "playOnAwake": false}}]},
    {"name": "Menu", "id": "m", "components": [{"kind": "AudioSource", "fields": {"clip": "hum.wav", "playOnAwake": false, "ignorePause": true}}]}]})");
  Source("g").Play();
  Source("m").Play();
  Frames(18);
  engine->SetTimeScale(0.0f);
  Frames(144);  // two seconds paused: longer than the clip
  EXPECT_TRUE(Source("g").IsPlaying());
  EXPECT_NEAR(audio->PlaybackTime(Source("g")), 0.25, 1e-9);
  EXPECT_FALSE(Source("m").IsPlaying());  // the menu's sound played out meanwhile
  Source("g").PlayOneShot(AssetRef<SoundClip>(Source("g").clip));
  Frames(10);
  EXPECT_EQ(audio->VoiceCount(), 2u);
  engine->SetTimeScale(1.0f);
  Frames(19);  // the one-shot had not begun: it plays its 1 s from here
  EXPECT_EQ(Stops("(one-shot): ended"), 0u);
  Frames(36);  // the own clip's remaining 0.75 s are over
  EXPECT_FALSE(Source("g").IsPlaying());
  Frames(19);
  EXPECT_EQ(Stops("\"/Game\" (one-shot): ended"), 1u);
}

// One-shots beyond the cap cut the oldest, with one warning per second of the run; nothing
// leaks and the own clip is never cut.
TEST_F(AudioServiceTest, OneShotCapCutsTheOldestWithOneWarningPerSecond) {
  Start("none", AudioOptions{.maxOneShots = 4});
  LoadSpeaker();
  AudioSource& s = Source("s");
  s.Play();
  for (int i = 0; i < 10; ++i) s.PlayOneShot(Ping());
  EXPECT_EQ(audio->OneShotCount(), 4u);
  EXPECT_EQ(audio->VoiceCount(), 5u);
  EXPECT_EQ(Stops("(one-shot): cut: one-shot limit reached"), 6u);
  EXPECT_TRUE(s.IsPlaying());
  EXPECT_EQ(Warnings("one-shots are playing"), 1u);
  Frames(36);
  for (int i = 0; i < 10; ++i) s.PlayOneShot(Ping());
  EXPECT_EQ(Warnings("one-shots are playing"), 1u);  // half a second later: still the one
  Frames(37);
  s.PlayOneShot(Ping());
  for (int i = 0; i < 4; ++i) s.PlayOneShot(Ping());
  EXPECT_EQ(Warnings("one-shots are playing"), 2u);
  // The cut voices went back to the pool: the starts and stops balance once all have ended.
  Frames(100);
  EXPECT_EQ(audio->VoiceCount(), 0u);
  EXPECT_EQ(Starts(), Stops());
}

// Failed plays: one error line each, nothing starts.
TEST_F(AudioServiceTest, PlayWithoutAClipIsOneErrorLine) {
  Start();
  Load(R"({"objects": [{"name": "Quiet", "id": "q", "components": [{"kind": "AudioSource"}]}],
           "bindings": [{"key": "P", "call": "q#AudioSource", "operation": "Play"}]})");
  engine->GetInput().SetKey(Key::P, true);
  Frames(1);
  EXPECT_EQ(Errors("has no clip to play"), 1u);
  EXPECT_EQ(audio->VoiceCount(), 0u);
}

// The first live listener in scene order is heard; several live at once give a warning that
// names the one heard; when it goes, the next one is heard.
TEST_F(AudioServiceTest, FirstActiveListenerIsHeard) {
  Start();
  Load(R"({"objects": [
    {"name": "Off", "id": "off", "active": false, "components": [{"kind": "AudioListener"}]},
    {"name": "Head", "id": "head", "components": [{"kind": "AudioListener"}]},
    {"name": "Camera", "id": "cam", "components": [{"kind": "AudioListener"}]}]})");
  Frames(1);
  ASSERT_NE(audio->HeardListener(), nullptr);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("head"));
  EXPECT_EQ(Warnings("2 AudioListeners are active; only the one on \"/Head\" is heard"), 1u);
  Frames(10);
  EXPECT_EQ(Warnings("AudioListeners are active"), 1u);
  Obj("head").SetActive(false);
  Frames(1);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("cam"));
  Obj("off").SetActive(true);  // earlier in scene order
  Frames(1);
  EXPECT_EQ(&audio->HeardListener()->GetObject(), &Obj("off"));
  EXPECT_EQ(Warnings("only the one on \"/Off\" is heard"), 1u);
}

}  // namespace
}  // namespace eva::test
