#pragma once
// CameraRig: the tracked body of a headset player. Its three anchors (centre eye, left hand,
// right hand) are scene objects whose local poses the headset runtime sets from tracking at the
// start of every frame, before bindings and hooks, so everything in a frame sees one pose. The
// rig's object is the tracking space: moving or turning it (a teleport, a snap turn) carries the
// anchors along.
//
// Anchors scene data does not name are made at wake as children of the rig's object, named
// "CenterEyeAnchor", "LeftHandAnchor" and "RightHandAnchor". An anchor may sit deeper (under a
// child that lifts the tracking space to eye height): the pose is set on its local transform.
// A destroyed anchor is skipped; the others go on being posed.
//
// On the desktop, while a rig is live, F1 shows (and hides again) how keys, mouse and gamepad
// stand in for the controllers (the GUI layer draws it, host/render/Gui.h).

#include "host/core/Component.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class HeadsetRuntime;

class CameraRig final : public Component {
 public:
  static void Register(Registry& r);

  void OnWake() override;
  void OnEnable() override;
  void OnDisable() override;

  // The anchors; nullptr once destroyed.
  SceneObject* CenterEye() const { return centerEyeAnchor.TryGet(); }
  SceneObject* LeftHand() const { return leftHandAnchor.TryGet(); }
  SceneObject* RightHand() const { return rightHandAnchor.TryGet(); }

  // Sets the anchors' local poses from this frame's tracking.
  void ApplyTracking(const HeadsetRuntime& runtime);

  ObjectRef centerEyeAnchor;
  ObjectRef leftHandAnchor;
  ObjectRef rightHandAnchor;
};

}  // namespace eva
