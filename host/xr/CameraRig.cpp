#include "host/xr/CameraRig.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

void CameraRig::Register(Registry& r) {
  r.Add<CameraRig>("CameraRig",
                   "Tracked centre-eye, left-hand and right-hand anchors, posed every frame")
      .Field("centerEyeAnchor", &CameraRig::centerEyeAnchor)
      .Field("leftHandAnchor", &CameraRig::leftHandAnchor)
      .Field("rightHandAnchor", &CameraRig::rightHandAnchor);
}

void CameraRig::OnWake() {
  // Only an unset reference gets a new object, so anchors assigned by scene data keep their place
  // in the hierarchy.
  const auto make = [&](ObjectRef& anchor, const char* name) {
    if (!anchor.IsSet()) anchor = GetWorld().CreateObject(name, &GetObject());
  };
  make(centerEyeAnchor, "CenterEyeAnchor");
  make(leftHandAnchor, "LeftHandAnchor");
  make(rightHandAnchor, "RightHandAnchor");
}

void CameraRig::OnEnable() {
  if (auto* runtime = GetEngine().FindService<HeadsetRuntime>()) {
    runtime->AttachRig(*this);
    // Posing here as well spares a rig enabled in mid-frame from waiting for the next PoseRigs
    // with untracked anchors.
    ApplyTracking(*runtime);
  }
}

void CameraRig::OnDisable() {
  if (auto* runtime = GetEngine().FindService<HeadsetRuntime>()) runtime->DetachRig(*this);
}

void CameraRig::ApplyTracking(const HeadsetRuntime& runtime) {
  const auto pose = [&](const ObjectRef& anchor, TrackedNode node) {
    if (SceneObject* o = anchor.TryGet()) {
      const Pose p = runtime.TrackedPose(node);
      o->SetLocalPosition(p.position);
      o->SetLocalRotation(p.rotation);
    }
  };
  pose(centerEyeAnchor, TrackedNode::Head);
  pose(leftHandAnchor, TrackedNode::LeftHand);
  pose(rightHandAnchor, TrackedNode::RightHand);
}

// --- the runtime's list of rigs -----------------------------------------------------------------

const ControllerState& ControllerStateOf(const Engine& engine, RuntimeController controller) {
  // Static because the function returns a reference, which must outlive the call.
  static const ControllerState kNothing;
  const HeadsetRuntime* runtime = engine.FindService<HeadsetRuntime>();
  return runtime != nullptr ? runtime->Controller(controller) : kNothing;
}

void HeadsetRuntime::AttachRig(CameraRig& rig) {
  const Ref<CameraRig> ref(rig);
  // A rig attached twice stays listed once, so it is posed once per frame.
  if (std::find(m_rigs.begin(), m_rigs.end(), ref) == m_rigs.end()) m_rigs.push_back(ref);
}

bool HeadsetRuntime::HasRigs() const {
  return std::any_of(m_rigs.begin(), m_rigs.end(), [](const Ref<CameraRig>& r) { return !!r; });
}

void HeadsetRuntime::DetachRig(CameraRig& rig) {
  const Ref<CameraRig> ref(rig);
  // Detaching a rig that is not listed changes nothing.
  m_rigs.erase(std::remove(m_rigs.begin(), m_rigs.end(), ref), m_rigs.end());
}

void HeadsetRuntime::PoseRigs() {
  // A rig destroyed without its disable hook (a scene switch) reads as missing: drop it.
  std::erase_if(m_rigs, [](const Ref<CameraRig>& r) { return !r; });
  for (const Ref<CameraRig>& r : m_rigs) r->ApplyTracking(*this);
}

}  // namespace eva
