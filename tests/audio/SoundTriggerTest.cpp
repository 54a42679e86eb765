// Sound triggers and Destroy with real trigger events from the physics service, heard in the mix
// that OpenAL-soft renders.
#include "audio/AudioTestContext.h"

namespace eva::test {
namespace {

// A trigger volume at the origin with an AudioSource (flat, so the mix is the clip itself) and
// the given components, and bodies parked far away that a test moves in.
std::string VolumeScene(std::string_view components, std::string_view sourceFields,
                        const std::vector<std::pair<std::string, std::string>>& bodies) {
  std::string objects = fmt::format(R"({{"name": "Volume", "id": "vol", "components": [
      {{"kind": "BoxCollider", "fields": {{"isTrigger": true, "size": [2, 2, 2]}}}},
      {{"kind": "AudioSource", "fields": {{"playOnAwake": false{}}}}}{}]}})",
                                    sourceFields, components);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    objects +=
        fmt::format(R"(, {{"name": "{0}", "id": "{0}", "tag": "{1}", "position": [{2}, 0, 20],
        "components": [{{"kind": "SphereCollider", "fields": {{"radius": 0.25}}}},
                       {{"kind": "Rigidbody", "fields": {{"isKinematic": true}}}}]}})",
                    bodies[i].first, bodies[i].second, 3 * i);
  return fmt::format(R"({{"objects": [{}]}})", objects);
}

// A context on `backend` with ping.wav (0.2 s) and loop.wav (0.5 s, loud only for its first
// 50 ms, so where it begins can be heard) in its folder.
struct TriggerContext : AudioContext {
  explicit TriggerContext(std::string_view backend = "none") : AudioContext(backend) {
    WriteSound("ping.wav", Tone{.seconds = 0.2, .amplitude = 0.2});
    WriteSound("loop.wav", Tone{.seconds = 0.5, .amplitude = 0.3, .loudHead = 0.05});
  }
  void Enter(std::string_view id, float x = 0.0f) { Obj(id).SetPosition(Vec3(x, 0, 0)); }
  // The frame of the n-th sound start line (1-based).
  std::int64_t StartFrame(std::size_t n) {
    const auto starts = SoundLines("sound start ");
    if (starts.size() < n) {
      ADD_FAILURE() << "fewer than " << n << " sound starts";
      return -1;
    }
    return starts[n - 1].frame;
  }
};

// Where in the mix a voice started in `frame` begins: at the start of that frame's share.
double MixTimeOf(std::int64_t frame) {
  return static_cast<double>(frame - 1) / kFps;
}

// Two colliders entering one volume in the same step play the clip twice, at once: the mix holds
// their sum, twice what one entry gives.
TEST(SoundTriggers, TwoEntriesInOneStepPlayTwiceOverlapping) {
  const auto run = [&](int bodies) {
    TriggerContext c("wave");
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < bodies; ++i) list.push_back({"b" + std::to_string(i), "Untagged"});
    c.Load(VolumeScene(R"(, {"kind": "TriggerSound", "fields": {"Sound": "ping.wav"}})", "", list));
    c.StepFrames(2);
    for (int i = 0; i < bodies; ++i) c.Enter("b" + std::to_string(i), 0.3f * static_cast<float>(i));
    c.StepFrames(30);
    EXPECT_EQ(c.Starts("\"ping.wav\" on \"/Volume\" (one-shot)"), static_cast<std::size_t>(bodies));
    const std::int64_t frame = c.StartFrame(1);
    if (bodies == 2) {
      EXPECT_EQ(c.StartFrame(2), frame);
    }
    Mix mix = c.RenderedMix();
    return std::make_pair(mix, MixTimeOf(frame));
  };
  const auto [one, t1] = run(1);
  const auto [two, t2] = run(2);
  EXPECT_EQ(t1, t2);
  const float single = one.Peak(t1, t1 + 0.2);
  ASSERT_GT(single, 0.05f);
  EXPECT_NEAR(two.Peak(t2, t2 + 0.2), 2.0f * single, 0.01f * single);
  EXPECT_LT(one.Peak(0, t1), 1e-4f);           // silent before the entry
  EXPECT_LT(two.Peak(t2 + 0.21, 0.4), 1e-4f);  // and after both pings ended
}

// A second entry into a TriggerSoundLoop volume restarts the loop from its start: the clip's loud
// head is heard again at the second entry, not half a second after the first.
TEST(SoundTriggers, SecondEntryRestartsTheLoopFromItsStart) {
  TriggerContext c("wave");
  c.Load(VolumeScene(R"(, {"kind": "TriggerSoundLoop"})", R"(, "clip": "loop.wav")",
                     {{"a", "Untagged"}, {"b", "Untagged"}}));
  c.Enter("a");
  c.StepFrames(20);
  EXPECT_TRUE(c.Source("vol").loop);
  c.Enter("b");
  c.StepFrames(40);
  ASSERT_EQ(c.Starts("\"loop.wav\" on \"/Volume\" (own clip, loop)"), 2u);
  EXPECT_EQ(c.Stops("(own clip, loop): restarted"), 1u);
  const double first = MixTimeOf(c.StartFrame(1)), second = MixTimeOf(c.StartFrame(2));
  ASSERT_LT(second - first, 0.4);
  Mix mix = c.RenderedMix();
  const float loud = mix.Peak(first, first + 0.05);
  ASSERT_GT(loud, 0.1f);
  // The gain ramp of the mixer's start takes a few samples: 2 ms.
  EXPECT_NEAR(mix.FirstAbove(loud * 0.5f, 0.0), first, 0.002);
  EXPECT_NEAR(mix.FirstAbove(loud * 0.5f, first + 0.06), second, 0.002);
  EXPECT_LT(mix.Peak(second + 0.06, second + 0.49), loud * 0.2f);  // no head 0.5 s after the first
  EXPECT_GT(mix.Peak(second + 0.5, second + 0.55), loud * 0.8f);   // it loops on from the restart
}

// "ruido" entering a volume with TriggerSoundtag and Destroy: the volume's sound plays out and the
// object is gone at the end of that frame; the volume stays.
TEST(SoundTriggers, RuidoIsDestroyedWhileTheVolumeSoundsOn) {
  TriggerContext c("wave");
  c.Load(VolumeScene(
      R"(, {"kind": "TriggerSoundtag", "fields": {"Sound": "ping.wav"}}, {"kind": "Destroy"})", "",
      {{"noise", "ruido"}, {"player", "Player"}}));
  c.Enter("player");
  c.StepFrames(5);
  EXPECT_EQ(c.Starts(), 0u);
  EXPECT_NE(c.world().FindById("player"), nullptr);
  c.Enter("noise", 0.5f);
  std::int64_t played = -1;
  for (int i = 0; i < 10 && played < 0; ++i) {
    c.StepFrames(1);
    if (c.Starts() == 1) {
      played = c.Frame();
      EXPECT_EQ(c.world().FindById("noise"), nullptr);  // gone at the end of the same frame
    } else {
      EXPECT_NE(c.world().FindById("noise"), nullptr);
    }
  }
  ASSERT_GT(played, 0);
  c.StepFrames(20);
  EXPECT_NE(c.world().FindById("vol"), nullptr);
  EXPECT_EQ(c.Stops("\"ping.wav\" on \"/Volume\" (one-shot): ended"), 1u);
  const double t = MixTimeOf(played);
  Mix mix = c.RenderedMix();
  EXPECT_GT(mix.Peak(t + 0.15, t + 0.2), 0.05f);  // still sounding long after the object went
}

// Which tag each kind plays for.
TEST(SoundTriggers, EachKindPlaysForItsTag) {
  struct Case {
    const char* kind;
    const char* tag;
    bool plays;
  };
  const Case cases[] = {
      {"TriggerSound", "Untagged", true},
      {"TriggerSound", "Player", true},
      {"TriggerSoundtag", "ruido", true},
      {"TriggerSoundtag", "Player", false},
      {"TriggerSoundtag", "Ruido", false},
      {"TriggerSoundtagPlayer", "Player", true},
      {"TriggerSoundtagPlayer", "Playerhead", false},
      {"TriggerSoundtagSuena", "suena", true},
      {"TriggerSoundtagSuena", "ruido", false},
  };
  for (const Case& c : cases) {
    TriggerContext h;
    h.Load(
        VolumeScene(fmt::format(R"(, {{"kind": "{}", "fields": {{"Sound": "ping.wav"}}}})", c.kind),
                    "", {{"body", c.tag}}));
    h.Enter("body");
    h.StepFrames(3);
    EXPECT_EQ(h.Starts(), c.plays ? 1u : 0u) << c.kind << " with " << c.tag;
    EXPECT_NE(h.world().FindById("body"), nullptr);
  }
}

// A reaction that cannot play is one error line, and nothing changes.
TEST(SoundTriggers, FailuresAreOneErrorLineAndChangeNothing) {
  struct Case {
    const char* name;
    std::string scene;
    const char* error;
  };
  const std::string noSource = R"({"objects": [
      {"name": "Volume", "components": [{"kind": "BoxCollider", "fields": {"isTrigger": true, "size": [2, 2, 2]}},
                                        {"kind": "TriggerSound", "fields": {"Sound": "ping.wav"}}]},
      {"name": "b", "id": "body", "position": [0, 0, 20], "components": [{"kind": "SphereCollider", "fields": {"radius": 0.25}},
                                        {"kind": "Rigidbody", "fields": {"isKinematic": true}}]}]})";
  const Case cases[] = {
      {"no audio source", noSource, "no AudioSource"},
      {"Sound not set", VolumeScene(R"(, {"kind": "TriggerSound"})", "", {{"body", "Untagged"}}),
       "Sound is not set"},
      {"loop without a clip",
       VolumeScene(R"(, {"kind": "TriggerSoundLoop"})", "", {{"body", "Untagged"}}),
       "its AudioSource has no clip to loop"},
  };
  for (const Case& c : cases) {
    TriggerContext h;
    h.Load(c.scene);
    h.Enter("body");
    h.StepFrames(3);
    EXPECT_EQ(h.Errors(), 1u) << c.name << h.LogText();
    EXPECT_EQ(h.Errors(c.error), 1u) << c.name;
    EXPECT_EQ(h.audio->VoiceCount(), 0u) << c.name;
    if (auto* s = h.world().FindByPath("/Volume")->Find<AudioSource>()) {
      EXPECT_FALSE(s->loop) << c.name;
    }
  }
}

}  // namespace
}  // namespace eva::test

namespace eva::test {
namespace {

// A volume that switches itself off in the same trigger-enter: after its sound trigger, the
// one-shot stops before it reaches the mixer (the mix stays silent); before it, the sound trigger
// is not called at all (events stop at an object that went inactive).
TEST(SoundTriggers, AVolumeThatSwitchesItselfOffInTheSameEvent) {
  const std::string sound = R"({"kind": "TriggerSoundtagPlayer", "fields": {"Sound": "ping.wav"}})";
  const std::string off =
      R"({"kind": "DeactiveOnTagPlayer", "fields": {"objectToActivate": "vol"}})";
  for (const bool soundFirst : {true, false}) {
    TriggerContext c("wave");
    c.Load(VolumeScene(", " + (soundFirst ? sound + ", " + off : off + ", " + sound), "",
                       {{"player", "Player"}}));
    c.Enter("player");
    c.StepFrames(20);
    EXPECT_FALSE(c.Obj("vol").ActiveSelf());
    EXPECT_EQ(c.Starts(), soundFirst ? 1u : 0u) << soundFirst;
    EXPECT_EQ(c.Stops("(one-shot): source inactive"), soundFirst ? 1u : 0u) << soundFirst;
    EXPECT_EQ(c.Errors(), 0u) << c.LogText();
    EXPECT_LT(c.RenderedMix().Peak(0.0, 20.0 / kFps), 1e-6f) << soundFirst;
  }
}

}  // namespace
}  // namespace eva::test
