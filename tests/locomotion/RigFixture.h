#pragma once
// The movement rig's test scene: a floor, a body (capsule and camera rig) and the rig object, on
// the game's services with real Bullet physics, and a few helpers that drive it frame by frame.
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "host/physics/CharacterController.h"
#include "host/xr/CameraRig.h"
#include "host/xr/HeadsetRuntime.h"
#include "locomotion/Rig.h"
#include "support/HostTest.h"

namespace eva::test {

constexpr float kDt = 1.0f / 72.0f;

// A floor, a body (capsule and camera rig) and the rig object; `rigFields` are the rig's fields
// as JSON members, `bodyY` the body's height (1.08 stands on the floor, higher is in the air);
// `modules` more components of the rig object and `objects` more objects, each list starting
// with a comma.
inline std::string RigScene(const std::string& rigFields, float bodyY = 5.0f,
                            const char* bodyKinds = R"(, {"kind": "CameraRig"})",
                            const std::string& modules = "", const std::string& objects = "",
                            const std::string& templates = "") {
  return fmt::format(
      R"({{"templates": [{}], "settings": {{"navigation": {{"enabled": false}}}}, "objects": [
        {{"name": "Floor", "position": [0, -0.5, 0],
          "components": [{{"kind": "BoxCollider", "fields": {{"size": [200, 1, 200]}}}}]}},
        {{"name": "Body", "id": "body", "tag": "Player", "position": [0, {}, 0],
          "components": [{{"kind": "CharacterController"}}{}]}},
        {{"name": "Rig", "id": "rig", "components": [{{"kind": "VRMovementOculus", "fields": {{
          "yourRig": "body"{}{}}}}}{}]}}{}]}})",
      templates, bodyY, bodyKinds, rigFields.empty() ? "" : ", ", rigFields, modules, objects);
}

class Rig {
 public:
  explicit Rig(const std::string& rigFields, float bodyY = 5.0f, const char* headset = "rift",
               const char* bodyKinds = R"(, {"kind": "CameraRig"})",
               const std::string& modules = "", const std::string& objects = "",
               const std::string& templates = "") {
    GameOptions o;
    o.headset = headset;
    game.UseServices(o);
    game.Load(RigScene(rigFields, bodyY, bodyKinds, modules, objects, templates));
    // Hands tracked straight ahead (+Z) unless a test says otherwise; the head likewise.
    Pose(TrackedNode::LeftHand, {0.0f, 0.0f, 0.0f});
    Pose(TrackedNode::RightHand, {0.0f, 0.0f, 0.0f});
    game.StepFrames(2);  // the start-up routine waits about one frame
  }
  VRMovementOculus& rig() { return game.Get<VRMovementOculus>("rig"); }
  SceneObject& body() { return game.Obj("body"); }
  CharacterController& capsule() { return game.Get<CharacterController>("body"); }
  Input& input() { return game.engine.GetInput(); }
  void Pose(TrackedNode node, Vec3 euler) {
    input().SetPose(TrackedNodeName(node), eva::Pose{Vec3(0.0f), QuatFromEuler(euler)});
  }
  void Hold(const std::string& name, bool down = true) { input().SetControllerButton(name, down); }
  // Steps one frame and returns the body's displacement in it.
  Vec3 Frame() {
    const Vec3 before = body().Position();
    game.StepFrames(1);
    return body().Position() - before;
  }

  HostContext game;
};

constexpr const char* kCameraRig = R"(, {"kind": "CameraRig"})";

// The rig with locomotion modules beside it (`modules`, starting with a comma) and more scene
// objects (`objects`, likewise), the body at `bodyY`, and `templates` (a list without brackets).
inline Rig ModuleRig(const std::string& rigFields, const std::string& modules,
                     const std::string& objects = "", float bodyY = 5.0f,
                     const std::string& templates = "") {
  return Rig(rigFields, bodyY, "rift", kCameraRig, modules, objects, templates);
}

}  // namespace eva::test
