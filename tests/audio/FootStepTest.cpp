// FootStep on a capsule walked over tagged floors by real physics: when steps sound, which set
// they come from, and that the seeded generator makes a run repeatable.
#include <algorithm>

#include "audio/AudioTestContext.h"
#include "effects/FootStep.h"
#include "host/motion/CapsuleMotion.h"
#include "host/physics/CharacterController.h"

namespace eva::test {
namespace {

// A walker on two floors along +x: `first` from x = -5 to 5, `second` from 5 to 45; it starts at
// x = -4 with the capsule's bottom 0.1 above the floor. The clip sets are one clip for each of
// metal, wood and concrete and three for any other ground.
struct Walker : AudioContext {
  explicit Walker(float speed, std::string_view first = "madera",
                  std::string_view second = "Untagged", float height = 1.8f) {
    for (const char* name : {"metal", "madera", "concreto", "t1", "t2", "t3"})
      WriteSound(fmt::format("{}.wav", name), Tone{.seconds = 0.05});
    Load(fmt::format(R"({{"objects": [
      {{"name": "A", "tag": "{1}", "position": [0, -0.5, 0], "components": [{{"kind": "BoxCollider", "fields": {{"size": [10, 1, 10]}}}}]}},
      {{"name": "B", "tag": "{2}", "position": [25, -0.5, 0], "components": [{{"kind": "BoxCollider", "fields": {{"size": [40, 1, 10]}}}}]}},
      {{"name": "Player", "id": "p", "tag": "Player", "position": [-4, {3}, 0], "components": [
        {{"kind": "CharacterController", "fields": {{"radius": 0.3, "height": {4}}}}},
        {{"kind": "CapsuleMotion", "fields": {{"velocity": [{0}, 0, 0]}}}},
        {{"kind": "AudioSource", "fields": {{"playOnAwake": false}}}},
        {{"kind": "FootStep", "fields": {{"SonidoMetal": ["metal.wav"], "SonidoMadera": ["madera.wav"],
           "SonidoConcreto": ["concreto.wav"], "SonidoTerreno": ["t1.wav", "t2.wav", "t3.wav"]}}}}]}}]}})",
                     speed, first, second, height / 2 + 0.1f, height));
  }
  struct Step {
    double time;
    std::int64_t frame;
    std::string clip;
  };
  std::vector<Step> Steps() {
    std::vector<Step> out;
    for (const LogLine& l : SoundLines("sound start \"")) {
      const std::size_t a = 13, b = l.text.find('"', a);
      out.push_back({l.time, l.frame, l.text.substr(a, b - a)});
    }
    return out;
  }
};

// Over 10 s of walking: the first two steps in consecutive frames, then 0.25 to 0.5 s apart
// (plus the frame in which the clock passes NextPlay), with pauses that vary.
TEST(FootStep, StepIntervalsOverTenSecondsOfWalking) {
  Walker w(1.5f);
  w.RunFor(10.0);
  const auto steps = w.Steps();
  ASSERT_GE(steps.size(), 20u);
  EXPECT_EQ(steps[1].frame, steps[0].frame + 1);
  double shortest = 1.0, longest = 0.0;
  for (std::size_t i = 2; i < steps.size(); ++i) {
    const double gap = steps[i].time - steps[i - 1].time;
    // NextPlay is a float: the clock it is compared with is kept to float precision.
    EXPECT_GE(gap, 0.25 - 1e-6) << "step " << i;
    EXPECT_LE(gap, 0.5 + 1.0 / kFps + 1e-6) << "step " << i;
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  EXPECT_LT(shortest, 0.32);
  EXPECT_GT(longest, 0.43);
  EXPECT_EQ(w.Errors(), 0u);
}

// Steps need a speed above 0.5 units per second and ground within 10 units below the object.
// The walker settles on the floor first, so the fall onto it (which counts towards the speed)
// is over before it walks.
TEST(FootStep, SpeedAndGroundDistance) {
  struct Case {
    const char* name;
    float speed, height;
    bool steps;
  };
  const Case cases[] = {
      {"standing", 0.0f, 1.8f, false},
      {"0.5", 0.5f, 1.8f, false},
      {"just above 0.5", 0.52f, 1.8f, true},
      {"ground 12 units below the object", 2.0f, 24.0f, false},
      {"ground 9 units below the object", 2.0f, 18.0f, true},
  };
  for (const Case& c : cases) {
    Walker w(0.0f, "madera", "Untagged", c.height);
    w.RunFor(1.0);
    const std::size_t settled = w.Steps().size();
    w.Obj("p").Require<CapsuleMotion>().velocity = Vec3(c.speed, 0, 0);
    w.RunFor(2.0);
    const CharacterController& cc = w.Obj("p").Require<CharacterController>();
    EXPECT_TRUE(cc.IsGrounded()) << c.name;
    // Collide-and-slide keeps the walked speed to within a few millionths; at 0.5 it stays at
    // or under the threshold, which is what keeps that walk silent.
    EXPECT_NEAR(glm::length(cc.Velocity()), c.speed, 1e-5f) << c.name;
    if (!c.steps) {
      EXPECT_LE(glm::length(cc.Velocity()), std::max(c.speed, FootStep::kMinSpeed)) << c.name;
    }
    EXPECT_EQ(w.Steps().size() > settled, c.steps) << c.name << ": " << w.Steps().size() - settled;
  }
}

// The ground's tag picks the set; from wood onto untagged ground the next step is of the other
// set; a set of several clips plays each of them.
TEST(FootStep, GroundTagPicksTheClipSet) {
  struct Case {
    const char* tag;
    const char* clip;
  };
  const Case cases[] = {{"metal", "metal.wav"},
                        {"madera", "madera.wav"},
                        {"concreto", "concreto.wav"},
                        {"Metal", "t"}};
  for (const Case& c : cases) {
    Walker w(2.0f, c.tag);
    w.RunFor(2.0);  // on the first floor all along
    const auto steps = w.Steps();
    ASSERT_FALSE(steps.empty()) << c.tag;
    for (const auto& s : steps) EXPECT_EQ(s.clip.rfind(c.clip, 0), 0u) << c.tag << ": " << s.clip;
  }
  Walker w(3.0f, "madera", "Untagged");
  w.RunFor(8.0);  // crosses onto the untagged floor at x = 5 after 3 s
  std::vector<std::string> after;
  for (const auto& s : w.Steps()) {
    const bool onWood = s.time < 3.0 - 0.3 / 3.0;  // the capsule's centre crosses at 3 s
    if (onWood) {
      EXPECT_EQ(s.clip, "madera.wav") << s.time;
    } else if (s.time > 3.0) {
      after.push_back(s.clip);
    }
  }
  ASSERT_GE(after.size(), 9u);
  for (const char* t : {"t1.wav", "t2.wav", "t3.wav"})
    EXPECT_NE(std::find(after.begin(), after.end(), t), after.end()) << t;
}

// The pauses and picks come from the engine's seeded generator: the same seed repeats a run.
TEST(FootStep, SameSeedSameSteps) {
  const auto run = [&](std::uint32_t seed) {
    Walker w(3.0f, "Untagged");
    w.engine.GetRandom().Seed(seed);
    w.RunFor(5.0);
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& s : w.Steps()) out.emplace_back(s.frame, s.clip);
    return out;
  };
  const auto a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST_F(AudioTest, FootStepWithoutACapsuleIsOneWarningAndNoStep) {
  WriteSound("t1.wav");
  Load(
      R"({"objects": [{"name": "Floor", "position": [0, -0.5, 0], "components": [{"kind": "BoxCollider", "fields": {"size": [10, 1, 10]}}]},
    {"name": "Walker", "position": [0, 1, 0], "components": [{"kind": "AudioSource"}, {"kind": "FootStep", "fields": {"SonidoTerreno": ["t1.wav"]}}]}]})");
  RunFor(1.0);
  EXPECT_EQ(Warnings("FootStep on \"/Walker\": no CharacterController"), 1u);
  EXPECT_EQ(Starts(), 0u);
}

}  // namespace
}  // namespace eva::test
