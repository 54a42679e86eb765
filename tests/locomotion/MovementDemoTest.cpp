// The movement-module levels, each played headless by the eva binary with its bot
// (scenes/bots/<level>.json), an input timeline of the simulated Rift's buttons and hand poses, as
// the desktop's stand-in keys would press them: each gets past its obstacle by its way of moving,
// reaches its glowing block and loads the next level.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using nlohmann::json;

struct Played {
  EvaResult result;
  std::map<int, std::string> scene;
  std::map<int, Vec3> player;
  std::map<std::string, std::map<int, Vec3>> byId;  // world positions of the objects with an id
};

Played Play(const std::string& level, int frames, const std::string& dump) {
  TempDir dir;
  Played p;
  p.result = RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", level, "--input",
                     std::string(EVA_SOURCE_DIR) + "/scenes/bots/" + level + ".json", "--frames",
                     std::to_string(frames), "--dump", dump, "--prefs",
                     (dir / "prefs.sqlite").string(), "--fail-on-error"});
  std::istringstream out(p.result.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    const int f = snap["frame"].get<int>();
    p.scene[f] = snap["scene"];
    for (const json& o : snap["objects"])
      if (o["path"] == "/Level/Player") {
        const json& q = o["position"];
        p.player[f] = Vec3(q[0].get<float>(), q[1].get<float>(), q[2].get<float>());
      } else if (o["id"].is_string()) {
        const json& q = o["position"];
        p.byId[o["id"].get<std::string>()][f] =
            Vec3(q[0].get<float>(), q[1].get<float>(), q[2].get<float>());
      }
  }
  return p;
}

// The gate corridor: three aimed blinks of 4.5 m along the corridor, each landing raised by the
// capsule's height and falling back, hop the two pits and pass under the gate while it is up; a
// fourth, aimed 30 degrees up, lands on the 3 m step at the corridor's end, in the block.
TEST(MovementDemo, Eva6BlinksOverThePitsAndThroughTheGate) {
  const Played p = Play("Eva6", 450, "20,60,200,269,300,394,450");
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  EXPECT_NEAR(p.player.at(20).z, -7.0f, 1e-4f);
  // The hand rests 0.2 ahead of the body: each hop lands 4.5 + 0.2 farther.
  EXPECT_NEAR(p.player.at(60).z, -2.3f, 1e-3f);
  EXPECT_NEAR(p.player.at(200).z, 2.4f, 1e-3f);
  EXPECT_NEAR(p.player.at(300).z, 7.1f, 1e-3f);
  // The last hop starts with the gate up, out of the ray's way.
  EXPECT_NEAR(p.byId.at("gate").at(269).y, 6.5f, 1e-4f);
  EXPECT_EQ(p.scene.at(300), "Eva6");
  EXPECT_GT(p.player.at(394).z, 10.0f);        // over the step
  EXPECT_GT(p.player.at(394).y - 0.9f, 3.0f);  // above its top
  EXPECT_EQ(p.scene.at(450), "Eva7");
  EXPECT_NE(p.result.err.find("Loaded scene \"Eva7\""), std::string::npos) << p.result.err;
}

// The climb: one anchor dropped at the start. The hand held 0.07 up and 0.07 ahead of it pulls at
// full speed (2.5 units per second) against the rig's gravity (15 × 5 / 72 units per second) up
// off the floor; held 0.046 up and 0.1 ahead, the pull's rise just holds the body level, and it
// crosses the chasm and the first ledge past the sweeping beam; then a steep pull lifts it up the
// second ledge's face into the block on it.
TEST(MovementDemo, Eva7ClimbsOnTheRubberBand) {
  const Played p = Play("Eva7", 600, "10,250,350,560,600");
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  EXPECT_NEAR(p.player.at(10).z, -7.0f, 1e-4f);
  const float level = 2.5f * 0.1f / std::sqrt(0.046f * 0.046f + 0.1f * 0.1f) / 72.0f;
  EXPECT_NEAR(p.player.at(350).z - p.player.at(250).z, 100.0f * level, 1e-3f);
  EXPECT_NEAR(p.player.at(350).y, p.player.at(250).y, 0.01f);
  EXPECT_GT(p.player.at(350).y - 0.98f, 2.0f);  // above the first ledge's top
  EXPECT_GT(p.player.at(560).y - 0.9f, 4.0f);   // rising up the second ledge's face
  EXPECT_EQ(p.scene.at(560), "Eva7");
  EXPECT_EQ(p.scene.at(600), "Eva7_1");
}

// The sealed shaft: a short thrust towards the crystal drifts the body into it, which destroys the
// glass seal across the shaft; the brake nearly stops it; pointing up, the grip held 73 frames
// thrusts it up at 73 × 2 / 72 units per second more, and it drifts on up at that speed, past
// the rotor while the bar is on the far side, into the block high in the shaft.
TEST(MovementDemo, Eva7_1BreaksTheSealAndThrustsUpTheShaft) {
  const Played p = Play("Eva7_1", 800, "167,169,254,255,500,550,600,800");
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  EXPECT_EQ(p.byId.count("seal"), 1u);
  EXPECT_EQ(p.byId.at("seal").count(167), 1u);
  EXPECT_EQ(p.byId.at("seal").count(169), 0u) << "destroyed when the body entered the crystal";
  // What the brake left of the first drift (its last frame, 255), plus the thrust's.
  const float braked = p.player.at(255).y - p.player.at(254).y;
  const float rise = p.player.at(550).y - p.player.at(500).y;
  EXPECT_NEAR(rise, 50.0f * (braked + 73.0f * 2.0f / 72.0f / 72.0f), 1e-3f);
  EXPECT_NEAR(p.player.at(600).y - p.player.at(550).y, rise, 1e-4f);  // drifting, no thrust
  EXPECT_EQ(p.scene.at(600), "Eva7_1");
  EXPECT_EQ(p.scene.at(800), "Eva8");
}

// The timed bridge: the first pull crosses the pad, which raises the bridge; three pulls of the
// hand 0.3 back over 30 frames, each moving the body 0.3 × 100 × 10 / 72 ahead along the bridge
// (the hand put forward again between pulls, grip let go, moves nothing), and half a pull bring
// it onto the far floor, where the landing sets the sentry walking down the middle towards it at
// 1.2 units per second; a pull of the hand to the left moves the body as far to the right, out
// of its way, and a last pull ahead reaches the block.
TEST(MovementDemo, Eva8DragsAcrossTheTimedBridgeAndPastTheSentry) {
  const Played p = Play("Eva8", 240, "10,41,50,81,146,187,240");
  ASSERT_EQ(p.result.exitCode, 0) << p.result.err;
  const float pull = 0.3f * 100.0f * 10.0f / 72.0f;
  EXPECT_NEAR(p.player.at(41).z - p.player.at(10).z, pull, 1e-3f);
  EXPECT_NEAR(p.player.at(50).z, p.player.at(41).z, 1e-5f);
  EXPECT_NEAR(p.player.at(81).z - p.player.at(50).z, pull, 1e-3f);
  EXPECT_NEAR(p.player.at(81).y, 0.98f, 0.01f);  // on the bridge, not in the chasm
  EXPECT_NEAR(p.player.at(187).x - p.player.at(146).x, pull, 1e-3f);
  EXPECT_NEAR(p.player.at(187).z, p.player.at(146).z, 1e-5f);
  EXPECT_NEAR(p.byId.at("sentry").at(187).z - p.byId.at("sentry").at(146).z, -41 * 1.2f / 72.0f,
              1e-3f);
  EXPECT_EQ(p.scene.at(187), "Eva8");
  EXPECT_EQ(p.scene.at(240), "Eva9");
}

// The drawbridge: a teleporter thrown from the hand's swing flies over the chasm and sticks to the
// far floor; the next press puts the body on it, raised by the capsule's height; walking on, the
// feet (tagged "GirarOn") touch the upright drawbridge, which turns down at 30 degrees a second
// until its end meets the stop tagged "GirarOff", lying flat over the second chasm; the body walks
// over it into the block.
TEST(MovementDemo, Eva9ThrowsATeleporterOverTheGapAndLowersTheDrawbridge) {
  TempDir dir;
  const EvaResult r = RunEva({"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", "Eva9",
                              "--input", std::string(EVA_SOURCE_DIR) + "/scenes/bots/Eva9.json",
                              "--frames", "700", "--dump", "149,150,300,600,620,700", "--prefs",
                              (dir / "prefs.sqlite").string(), "--fail-on-error"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<int, json> frames;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    const json snap = json::parse(line);
    frames[snap["frame"].get<int>()] = snap;
  }
  const auto find = [&](int f, const std::string& path) -> const json& {
    for (const json& o : frames.at(f)["objects"])
      if (o["path"] == path) return o;
    ADD_FAILURE() << path << " not in frame " << f;
    static const json none = {{"position", {0, 0, 0}}, {"eulerAngles", {0, 0, 0}}};
    return none;
  };
  const auto at = [&](int f, const std::string& path) {
    const json& q = find(f, path)["position"];
    return Vec3(q[0].get<float>(), q[1].get<float>(), q[2].get<float>());
  };
  const auto pitch = [&](int f) {
    return find(f, "/Level/Drawbridge")["eulerAngles"][0].get<float>();
  };
  const Vec3 porter = at(149, "/Level/FarFloor/TeleportHelper/Porter");
  EXPECT_GT(porter.z, 2.0f);  // past the chasm
  EXPECT_LT(glm::distance(at(150, "/Level/Player"), porter + Vec3(0, 1.8f, 0)), 1e-3f);
  EXPECT_NEAR(pitch(300), 270.0f, 1e-3f);  // upright until the feet touch it
  EXPECT_GT(pitch(600), 358.0f);           // down, its end on the stop
  EXPECT_EQ(pitch(620), pitch(600));
  EXPECT_EQ(frames.at(600)["scene"], "Eva9");
  EXPECT_EQ(frames.at(700)["scene"], "Eva10");
  EXPECT_NE(r.err.find("Loaded scene \"Eva10\""), std::string::npos) << r.err;
}

// Failing in each level is recovered by the level itself: a fall (or the timed bridge's
// countdown) activates the level's loader of itself ("Retry") at once; a trap activates "Caught",
// which buzzes and activates "Retry" a second later. Each timeline is the level's bot gone wrong,
// or a walk straight ahead.
TEST(MovementDemo, FailingInALevelReloadsIt) {
  const auto bot = [](const std::string& level) {
    std::ifstream in(std::string(EVA_SOURCE_DIR) + "/scenes/bots/" + level + ".json");
    return json::parse(in);
  };
  const auto keep = [](json timeline, int before) {
    json& ev = timeline["events"];
    ev.erase(std::remove_if(ev.begin(), ev.end(),
                            [&](const json& e) { return e["frame"].get<int>() >= before; }),
             ev.end());
    return timeline;
  };
  const auto retime = [](json timeline, int from, int to) {
    for (json& e : timeline["events"])
      if (e["frame"] == from) e["frame"] = to;
    return timeline;
  };
  const json walk = json::parse(R"({"headset": "rift",
      "events": [{"frame": 5, "key": "W", "action": "down"}]})");
  // Eva6: the first two blinks, then a walk that is under the gate as it comes down.
  json underTheGate = keep(bot("Eva6"), 250);
  underTheGate["events"].push_back({{"frame", 500}, {"key", "W"}, {"action", "down"}});
  // Eva7: the same climb set off a second late meets the beam.
  json late = bot("Eva7");
  for (json& e : late["events"])
    if (e.contains("pose") && e["frame"].get<int>() >= 12) e["frame"] = e["frame"].get<int>() + 60;
  // Eva8: onto the pad, and wait; or three pulls and a fourth straight ahead into the sentry.
  json wait = json::parse(R"({"headset": "rift", "events": [
      {"frame": 5, "pose": "right-hand", "position": [0.2, 0, 0.3], "rotation": [0, 0, 0]},
      {"frame": 10, "button": "PrimaryHandTrigger", "controller": "RightTouch", "action": "down"},
      {"frame": 20, "pose": "right-hand", "position": [0.2, 0, 0.2], "rotation": [0, 0, 0]},
      {"frame": 21, "button": "PrimaryHandTrigger", "controller": "RightTouch", "action": "up"}]})");
  json ahead = keep(bot("Eva8"), 125);
  ahead["events"].push_back({{"frame", 130},
                             {"button", "PrimaryHandTrigger"},
                             {"controller", "RightTouch"},
                             {"action", "down"}});
  for (int i = 1; i <= 30; ++i)
    ahead["events"].push_back({{"frame", 130 + i},
                               {"pose", "right-hand"},
                               {"position", {0.2, 0, 0.3 - 0.01 * i}},
                               {"rotation", {0, 0, 0}}});
  struct Row {
    const char* level;
    json timeline;
    int frames;
    std::string activated;  // "/Retry", or "/Caught" for a trap
    std::string cause;
  };
  const std::string abyss = R"(ActiveOnTagPlayer on "/Level/FallCatcher/Abyss", trigger-enter)";
  const std::vector<Row> rows = {
      {"Eva5", walk, 500, "/Retry", abyss},
      {"Eva6", underTheGate, 800, "/Caught",
       R"(ActiveOnTagPlayer on "/Level/Gate/Crush", trigger-enter)"},
      {"Eva7", late, 600, "/Caught", R"(ActiveOnTagPlayer on "/Level/Beam", trigger-enter)"},
      // Eva7_1: the thrust up two seconds early meets the rotor's bar.
      {"Eva7_1", retime(retime(bot("Eva7_1"), 380, 260), 452, 332), 700, "/Caught",
       R"(ActiveOnTagPlayer on "/Level/Rotor", trigger-enter)"},
      {"Eva8", wait, 650, "/Retry",
       R"(ActivatorObject1SEC on "/Level/Countdown/TooLate", routine)"},
      {"Eva8", ahead, 400, "/Caught",
       R"(ActiveOnTagPlayer on "/Level/Sentry/Touch", trigger-enter)"},
      {"Eva9", walk, 400, "/Retry", abyss},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level + (" by " + row.cause));
    TempDir dir;
    const fs::path timeline = dir / "timeline.json";
    std::ofstream(timeline) << row.timeline.dump();
    const EvaResult r = RunEva(
        {"run", std::string(EVA_SOURCE_DIR) + "/scenes", "--start", row.level, "--input",
         timeline.string(), "--frames", std::to_string(row.frames), "--log-activity",
         "--log-format", "jsonl", "--prefs", (dir / "prefs.sqlite").string(), "--fail-on-error"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> texts = r.Texts();
    auto caught = std::find(texts.begin(), texts.end(),
                            "activated \"" + row.activated + "\" (by " + row.cause + ")");
    ASSERT_NE(caught, texts.end()) << r.err;
    if (row.activated == "/Caught") {
      // The trap stops the rig at once, so that nothing is reached in the second that follows.
      // (every trap's cause is "ActiveOnTagPlayer on ...": its DeactiveOnTagPlayer is beside it)
      const std::string stop = "deactivated \"/Level/Locomotion\" (by DeactiveOnTagPlayer" +
                               row.cause.substr(std::string("ActiveOnTagPlayer").size()) + ")";
      EXPECT_NE(std::find(texts.begin(), texts.end(), stop), texts.end()) << stop;
      caught = std::find(caught, texts.end(),
                         R"(activated "/Retry" (by ActivatorObject1SEC on "/Caught", routine))");
      ASSERT_NE(caught, texts.end()) << r.err;
    }
    const std::string loaded = "Loaded scene \"" + std::string(row.level) + "\"";
    const auto isLoad = [&](const std::string& t) { return t.starts_with(loaded); };
    EXPECT_EQ(std::count_if(texts.begin(), caught, isLoad), 1) << "the first load";
    EXPECT_EQ(std::count_if(caught, texts.end(), isLoad), 1) << "the reload after the catch";
  }
}

}  // namespace
}  // namespace eva::test
