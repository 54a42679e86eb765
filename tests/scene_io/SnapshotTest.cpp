// What a snapshot (`eva run --dump`) shows of a running scene beyond the authored fields: the
// fields components keep for themselves ("internal"), the live state of bodies, capsules,
// sources and fades ("state"), and the routines and calls under way.
#include <string>

#include <nlohmann/json.hpp>

#include "audio/AudioTestContext.h"
#include "host/audio/AudioSource.h"
#include "host/render/Renderers.h"
#include "host/scene_io/SceneFile.h"

namespace eva::test {
namespace {

class Snapshot : public HostTest {
 protected:
  void SetUp() override { UseServices(); }
  // The snapshot entry of the first component of `kind` on the object at `path`.
  OrderedJson Entry(std::string_view path, std::string_view kind) {
    const OrderedJson snap = SceneSnapshot(engine);
    for (const OrderedJson& o : snap["objects"]) {
      if (o["path"] != path) continue;
      for (const OrderedJson& c : o["components"])
        if (c["kind"] == kind) return c;
    }
    ADD_FAILURE() << "no " << kind << " on " << path << " in " << snap.dump();
    return OrderedJson::object();
  }
  static Vec3 V3(const OrderedJson& j) {
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  }
};

constexpr float kG = 9.81f, kStep = 0.02f;

TEST_F(Snapshot, ABodysVelocityIsTheSimulationsAndItsFieldStaysAsAuthored) {
  Load(R"({"objects": [
    {"name": "Ball", "position": [0, 50, 0],
     "components": [{"kind": "SphereCollider", "fields": {"radius": 0.5}},
                    {"kind": "Rigidbody", "fields": {"velocity": [0, 0, 3]}}]}]})");
  StepFrames(35);
  ASSERT_EQ(PhysicsStepCount(), 24u);  // 35 frames of 1/72 s hold 24 steps of 0.02 s
  const OrderedJson e = Entry("/Ball", "Rigidbody");
  EXPECT_EQ(V3(e["fields"]["velocity"]), Vec3(0, 0, 3));
  // Falling for 24 steps without drag: v = g * 24 * 0.02 down, the sideways 3 kept. The sum of
  // 24 float increments is exact to a few parts in 1e7.
  const Vec3 v = V3(e["state"]["velocity"]);
  EXPECT_NEAR(v.y, -kG * kStep * 24, 1e-5f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(V3(e["state"]["angularVelocity"]), Vec3(0));
  EXPECT_EQ(e["state"]["inPhysics"], true);
}

TEST_F(Snapshot, ACapsuleShowsItsGroundedFlagVelocityAndCollisionFlags) {
  Load(R"({"objects": [
    {"name": "Floor", "position": [0, -0.5, 0],
     "components": [{"kind": "BoxCollider", "fields": {"size": [40, 1, 40]}}]},
    {"name": "Walker", "position": [0, 0.98, 0],
     "components": [{"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
                    {"kind": "CapsuleMotion", "fields": {"velocity": [1, 0, 0]}}]},
    {"name": "Jumper", "position": [5, 3, 0],
     "components": [{"kind": "CharacterController", "fields": {"radius": 0.3, "height": 1.8}},
                    {"kind": "CapsuleMotion"}]}]})");
  OrderedJson walker = Entry("/Walker", "CharacterController");
  EXPECT_EQ(walker["state"]["isGrounded"], false) << "no move yet";
  EXPECT_EQ(walker["state"]["collisionFlags"], "None");
  StepFrames(10);
  walker = Entry("/Walker", "CharacterController");
  EXPECT_EQ(walker["state"]["isGrounded"], true);
  EXPECT_EQ(walker["state"]["collisionFlags"], "Below");
  // Walking at 1 m/s over the floor. One float step of a position near 1 m, over the frame time,
  // is 8.6e-6 m/s: the velocity is the move's displacement over the frame time.
  const Vec3 v = V3(walker["state"]["velocity"]);
  EXPECT_NEAR(v.x, 1.0f, 2e-5f);
  EXPECT_NEAR(v.y, 0.0f, 2e-5f);
  EXPECT_EQ(v.z, 0.0f);
  // The other one, 1.1 m above the floor, falls from rest under SimpleMove's gravity.
  const OrderedJson jumper = Entry("/Jumper", "CharacterController");
  EXPECT_EQ(jumper["state"]["isGrounded"], false);
  EXPECT_EQ(jumper["state"]["collisionFlags"], "None");
  // Ten frames of g / 72 gathered, and that is the speed it moved at in the last one (to the
  // float step of a position near 3 m over the frame time, 1.7e-5 m/s, a few times over).
  const float fall = jumper["state"]["fallSpeed"].get<float>();
  EXPECT_NEAR(fall, -kG * 10.0f / 72.0f, 1e-5f);
  EXPECT_NEAR(V3(jumper["state"]["velocity"]).y, fall, 1e-4f);
}

TEST_F(Snapshot, ASourceShowsWhatItPlaysItsPlacePauseAndOneShots) {
  WriteTone(Dir() / "sounds/hum.wav", Tone{.seconds = 1.0});
  WriteTone(Dir() / "sounds/blip.wav", Tone{.seconds = 0.5});
  Load(R"({"objects": [
    {"name": "Speaker", "id": "speaker",
     "components": [{"kind": "AudioSource", "fields": {"clip": "sounds/hum.wav"}}]},
    {"name": "Ears", "components": [{"kind": "AudioListener"}]},
    {"name": "Quiet", "components": [{"kind": "AudioSource", "fields": {"clip": "sounds/hum.wav",
                                                                       "playOnAwake": false}}]}]})");
  // Played on awake: the voice starts at frame 0's hand-over and advances by each frame's time.
  StepFrames(35);
  double played = 0.0;
  for (int i = 0; i < 35; ++i) played += kFrame;
  OrderedJson s = Entry("/Speaker", "AudioSource")["state"];
  EXPECT_EQ(s["isPlaying"], true);
  EXPECT_EQ(s["clip"], "sounds/hum.wav");
  EXPECT_DOUBLE_EQ(s["time"].get<double>(), played);
  EXPECT_EQ(s["paused"], false);
  EXPECT_EQ(s["oneShots"], 0);
  EXPECT_EQ(Entry("/Ears", "AudioListener")["state"]["heard"], true);
  EXPECT_EQ(Entry("/Quiet", "AudioSource")["state"],
            OrderedJson::parse(R"({"isPlaying": false, "clip": null, "time": null,
                                   "paused": false, "oneShots": 0})"));

  // A one-shot sounds over it; the game's pause holds both.
  std::string error;
  const AssetRef<SoundClip> blip(SoundClip::Load(Dir() / "sounds/blip.wav", error));
  ASSERT_TRUE(blip) << error;
  Obj("speaker").Require<AudioSource>().PlayOneShot(blip);
  engine.SetTimeScale(0.0f);
  StepFrames(2);
  s = Entry("/Speaker", "AudioSource")["state"];
  EXPECT_EQ(s["oneShots"], 1);
  EXPECT_EQ(s["paused"], true);
  EXPECT_DOUBLE_EQ(s["time"].get<double>(), played) << "held where it was when the pause began";

  // Let go, it plays on to its end and stops.
  engine.SetTimeScale(1.0f);
  StepFrames(72);
  EXPECT_EQ(Entry("/Speaker", "AudioSource")["state"]["isPlaying"], false);
  EXPECT_EQ(Entry("/Speaker", "AudioSource")["state"]["oneShots"], 0);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(Snapshot, AFadeShowsItsAlphaTheFadingFlagAndItsRoutine) {
  Load(R"({"objects": [{"name": "Head", "components": [
    {"kind": "VRFadeScript", "fields": {"fadeTime": 2}}]}]})");
  // The enable hook's fade-in over 2 s: alpha 1 - elapsed / 2, elapsed summed in float.
  OrderedJson e = Entry("/Head", "VRFadeScript");
  EXPECT_EQ(e["state"]["alpha"], 1.0);
  EXPECT_EQ(e["internal"]["isFading"], true);
  EXPECT_EQ(e["routines"], 1);
  StepFrames(36);
  float elapsed = 0.0f;
  for (int i = 0; i < 36; ++i) elapsed += static_cast<float>(kFrame);
  e = Entry("/Head", "VRFadeScript");
  EXPECT_EQ(e["state"]["alpha"].get<float>(), 1.0f - elapsed / 2.0f);
  EXPECT_EQ(e["internal"]["isFading"], true);
  StepFrames(110);
  e = Entry("/Head", "VRFadeScript");
  EXPECT_EQ(e["state"]["alpha"], 0.0);
  EXPECT_EQ(e["internal"]["isFading"], false);
  EXPECT_FALSE(e.contains("routines")) << e.dump();
}

TEST_F(Snapshot, FieldsAComponentKeepsForItselfAreInternalAndTheAuthoredOnesStay) {
  Load(R"({"objects": [
    {"name": "Spawn", "components": [{"kind": "Spawner", "fields": {"Enemy": "enemy"}}]},
    {"name": "Spin", "id": "spin", "components": [{"kind": "rotation", "fields": {"yRotation": 2}}]},
    {"name": "Plain", "components": [{"kind": "DestroyTimer", "fields": {"timer": 100}}]}],
   "templates": [{"name": "Enemy", "id": "enemy"}]})");
  // The spawner's next copy is due 15 s of game clock after its wake; the first frame past it
  // makes one and sets the next 15 s on.
  OrderedJson e = Entry("/Spawn", "Spawner");
  EXPECT_EQ(e["fields"], OrderedJson::parse(R"({"Enemy": "enemy"})"));
  EXPECT_EQ(e["internal"], OrderedJson::parse(R"({"Timer": 15.0})"));
  RunUntil(15.0);
  StepFrames(1);
  const OrderedJson snap = SceneSnapshot(engine);
  e = Entry("/Spawn", "Spawner");
  EXPECT_EQ(e["internal"]["Timer"].get<double>(), snap["time"].get<double>() + 15.0);
  // A repeating call shows by its operation's name, and the angles it turns on from.
  e = Entry("/Spin", "rotation");
  EXPECT_EQ(e["invoking"], OrderedJson::parse(R"(["rotate"])"));
  EXPECT_EQ(e["internal"]["angles"][1].get<float>(), Obj("spin").LocalEulerAngles().y);
  // A kind that keeps nothing for itself has no internal member.
  EXPECT_FALSE(Entry("/Plain", "DestroyTimer").contains("internal"));
}

TEST_F(Snapshot, ARenderersMaterialChangedAtRunTimeShowsItsOwnCopy) {
  Load(R"({"objects": [{"name": "Line", "id": "line", "components": [
    {"kind": "LineRenderer", "fields": {"positions": [[0, 0, 0], [0, 0, 1]]}}]}]})");
  EXPECT_EQ(Entry("/Line", "LineRenderer")["state"], OrderedJson::parse(R"({"materials": [null]})"))
      << "the shared material, unchanged";
  Obj("line").Require<LineRenderer>().OwnMaterial().color = Color(0.0f, 1.0f, 0.0f, 0.5f);
  const OrderedJson m = Entry("/Line", "LineRenderer")["state"]["materials"][0];
  EXPECT_EQ(m["color"], OrderedJson::parse("[0, 1, 0, 0.5]"));
  EXPECT_EQ(m["textureOffset"], OrderedJson::parse("[0, 0]"));
}

}  // namespace
}  // namespace eva::test
