// The headset's input end to end: `eva run --headset openxr` through the loader, the core
// validation layer and the test runtime, whose script drives the head and the Touch controllers,
// against the simulated headset given the same input as a timeline; and a session recorded with
// --record replayed headless on the simulated headset. The fixture room
// (tests/fixtures/openxr/vr_room.json) has the movement rig with the rotation and teleport
// modules: the right stick turns the body, button One aims the arc and teleports on release,
// the right grip walks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/Math.h"
#include "openxr/XrHarness.h"
#include "support/EvaProcess.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using Json = nlohmann::json;

constexpr int kFrames = 150;

// The session's input, in the engine's axes (+Z forward) as a timeline writes it. The poses are
// not turned: a turned pose goes through the runtime's own arithmetic (its spaces compose and
// normalise), which rounds it otherwise in the last bit than the timeline's Euler angles do.
const char* kInput = R"([
  {"frame": 1, "pose": "head", "position": [0, 1.6, 0]},
  {"frame": 1, "pose": "left-hand", "position": [-0.2, 1.2, 0.3]},
  {"frame": 1, "pose": "right-hand", "position": [0.2, 1.2, 0.3]},
  {"frame": 10, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [1, 0]},
  {"frame": 12, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [0, 0]},
  {"frame": 40, "button": "One", "controller": "RightTouch", "action": "down"},
  {"frame": 60, "button": "One", "controller": "RightTouch", "action": "up"},
  {"frame": 100, "axis": "PrimaryHandTrigger", "controller": "RightTouch", "value": 1},
  {"frame": 130, "axis": "PrimaryHandTrigger", "controller": "RightTouch", "value": 0}
])";

// The same events for the test runtime, in OpenXR's axes (-Z forward): the mirror through the
// XY plane negates z, and the pitch and yaw of the Euler angles.
Json ToRuntimeScript(const Json& events) {
  Json out = Json::array();
  for (Json e : events) {
    if (e.contains("position")) e["position"][2] = -e["position"][2].get<double>();
    if (e.contains("rotation")) {
      e["rotation"][0] = -e["rotation"][0].get<double>();
      e["rotation"][1] = -e["rotation"][1].get<double>();
    }
    out.push_back(e);
  }
  return Json{{"events", out}};
}

// The timeline of the same events for the simulated headset.
Json ToTimeline(const Json& events) {
  return Json{{"headset", "rift"}, {"desktopStandIn", false}, {"events", events}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

Json Object(const Json& snapshot, const std::string& path) {
  for (const Json& o : snapshot["objects"])
    if (o["path"] == path) return o;
  return Json();
}

class HeadsetInputTest : public ::testing::Test {
 protected:
  void SetUp() override { EVA_REQUIRE_XR_MACHINE(); }

  std::string Write(const std::string& name, const std::string& text) {
    const auto path = (files->Dir() / name).string();
    std::ofstream(path) << text;
    return path;
  }

  // eva run over the fixture room, a snapshot per frame.
  EvaResult Run(std::vector<std::string> extra, const std::string& command = "run") {
    std::vector<std::string> args{command,        FixturePath("openxr").string(),
                                  "--frames",     std::to_string(kFrames),
                                  "--dump",       "all",
                                  "--audio",      "none",
                                  "--log-format", "jsonl"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunEva(args);
  }

  // The input played through the test runtime (recorded), as a timeline on the simulated
  // headset (when `asTimeline`), and the recording replayed; a snapshot a frame each.
  struct Played {
    std::vector<std::string> headset, timeline, replayed;
  };
  Played Play(const Json& input, bool asTimeline, const std::string& command = "run",
              const std::vector<std::string>& extra = {}) {
    const auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    };
    Played p;
    files = std::make_unique<XrTestFiles>(ToRuntimeScript(input).dump());
    const std::string record = (files->Dir() / "recorded.json").string();
    const EvaResult headset =
        Run(with({"--headset", "openxr", "--record", record, "--fail-on-error"}), command);
    EXPECT_EQ(headset.exitCode, 0) << headset.err;
    EXPECT_EQ(files->ValidationMessages(), "") << "the validation layer wrote";
    EXPECT_EQ(headset.err.find("VALIDATION"), std::string::npos) << headset.err;
    p.headset = Lines(headset.out);
    EXPECT_EQ(p.headset.size(), static_cast<std::size_t>(kFrames + 1)) << headset.err;
    if (asTimeline) {
      Json events = Json::array();
      for (const Json& e : input)
        if (!e.contains("session")) events.push_back(e);
      const EvaResult simulated =
          Run(with({"--input", Write("timeline.json", ToTimeline(events).dump())}));
      EXPECT_EQ(simulated.exitCode, 0) << simulated.err;
      p.timeline = Lines(simulated.out);
      EXPECT_EQ(p.timeline.size(), p.headset.size());
    }
    const EvaResult replayed = Run(with({"--input", record}));
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
    p.replayed = Lines(replayed.out);
    EXPECT_EQ(p.replayed.size(), p.headset.size());
    if ((asTimeline && p.timeline.size() != p.headset.size()) ||
        p.replayed.size() != p.headset.size())
      ADD_FAILURE() << "the runs differ in length";
    return p;
  }

  std::unique_ptr<XrTestFiles> files;
};

TEST_F(HeadsetInputTest, ScriptedControllersPlayAsTheSameTimelineDoesAndTheRecordingReplays) {
  const Json input = Json::parse(kInput);
  const Played p = Play(input, true);
  ASSERT_FALSE(HasFatalFailure());
  // From frame 1 on: frame 0 is the scene's load, before a headset has tracked anything, and
  // shows each runtime's resting pose.
  for (std::size_t f = 1; f < p.headset.size(); ++f) {
    ASSERT_EQ(p.headset[f], p.timeline[f])
        << "frame " << f << ": the headset and the simulated timeline differ";
    ASSERT_EQ(p.headset[f], p.replayed[f]) << "frame " << f << ": the recording replays otherwise";
  }
  // The input did what it says: a snap turn, a teleport ahead, a walk.
  const auto player = [&](int frame) {
    return Object(Json::parse(p.headset[static_cast<std::size_t>(frame)]), "/Player");
  };
  EXPECT_EQ(player(9)["eulerAngles"][1], 0.0);
  EXPECT_NE(player(39)["eulerAngles"][1], 0.0) << "the stick did not turn the body";
  EXPECT_NE(player(39)["position"], player(80)["position"]) << "no teleport";
  EXPECT_NE(player(99)["position"], player(kFrames)["position"]) << "no walk";
}

// A session whose head and hands turn and move every frame, with the focus lost while a stick
// and the grip are held: nothing is held while the focus is away (the body stops turning and
// walking), and the recording replays to the same snapshots, exact orientations and all.
TEST_F(HeadsetInputTest, FocusLostPausesInputAndAMovingSessionReplaysExactly) {
  Json input = Json::array();
  for (int f = 1; f <= kFrames; ++f) {
    const double t = f / 72.0;
    input.push_back({{"frame", f},
                     {"pose", "head"},
                     {"position", {0.05 * std::sin(t), 1.6, 0.02 * t}},
                     {"rotation", {10 * std::sin(2 * t), 25 * t, 0}}});
    input.push_back({{"frame", f},
                     {"pose", "right-hand"},
                     {"position", {0.2, 1.1 + 0.1 * std::sin(3 * t), 0.35}},
                     {"rotation", {-20 - 5 * std::sin(t), 3 * t, 7}}});
  }
  for (
      const char* e :
      {R"({"frame": 5, "stick": "PrimaryThumbstick", "controller": "RightTouch", "value": [0, 0.8]})",
       R"({"frame": 5, "axis": "PrimaryHandTrigger", "controller": "RightTouch", "value": 0.9})",
       R"({"frame": 40, "session": "focus-lost"})", R"({"frame": 80, "session": "focus"})",
       R"({"frame": 110, "axis": "PrimaryHandTrigger", "controller": "RightTouch", "value": 0})"})
    input.push_back(Json::parse(e));
  const Played p = Play(input, false);
  ASSERT_FALSE(HasFatalFailure());
  for (std::size_t f = 1; f < p.headset.size(); ++f)
    ASSERT_EQ(p.headset[f], p.replayed[f]) << "frame " << f << ": the recording replays otherwise";
  const auto body = [&](int frame) {
    return Object(Json::parse(p.headset[static_cast<std::size_t>(frame)]), "/Player")["position"];
  };
  // Walking before the focus goes and after it comes back; still while it is away (the session
  // hears of the loss the frame after the runtime's event).
  EXPECT_NE(body(10), body(38));
  EXPECT_EQ(body(45), body(78));
  EXPECT_NE(body(85), body(105));
}

// On a Go-like headset (one Go controller in the right hand) the session records as a Go's, and
// in the Go's room (the rig listens to the Go's controllers) the touch pad's edge turns the body.
TEST_F(HeadsetInputTest, AGoSessionRecordsAsAGoAndReplays) {
  setenv("XR_TEST_RUNTIME_CONTROLLERS", "go", 1);
  const Played p = Play(Json::parse(R"([
    {"frame": 1, "pose": "head", "position": [0, 1.6, 0]},
    {"frame": 1, "pose": "right-hand", "position": [0.2, 1.2, 0.3]},
    {"frame": 10, "stick": "PrimaryTouchpad", "controller": "RightGo", "value": [0.9, 0]},
    {"frame": 12, "stick": "PrimaryTouchpad", "controller": "RightGo", "value": [0, 0]}
  ])"),
                        false, "run", {"--start", "vr_room_go"});
  unsetenv("XR_TEST_RUNTIME_CONTROLLERS");
  ASSERT_FALSE(HasFatalFailure());
  std::ifstream in(files->Dir() / "recorded.json");
  EXPECT_EQ(Json::parse(in)["headset"], "go");
  for (std::size_t f = 1; f < p.headset.size(); ++f)
    ASSERT_EQ(p.headset[f], p.replayed[f]) << "frame " << f << ": the recording replays otherwise";
  const Json last = Json::parse(p.headset.back());
  EXPECT_NE(Object(last, "/Player")["eulerAngles"][1], 0.0) << "the touch pad did not turn";
}

// The player's command: `eva play` in the window (paced by the wall clock while it records).
TEST_F(HeadsetInputTest, PlayRecordsTheHeadsetSessionToo) {
  const Played p = Play(Json::parse(kInput), false, "play");
  ASSERT_FALSE(HasFatalFailure());
  for (std::size_t f = 1; f < p.headset.size(); ++f)
    ASSERT_EQ(p.headset[f], p.replayed[f]) << "frame " << f << ": the recording replays otherwise";
  const auto turn = [&](int frame) {
    return Object(Json::parse(p.headset[static_cast<std::size_t>(frame)]),
                  "/Player")["eulerAngles"][1];
  };
  EXPECT_NE(turn(39), turn(9)) << "the recorded stick did not turn the body";
}

}  // namespace
}  // namespace eva::test
