/*
 * Aims a ray or an arc from the pressing hand while a button is held and moves the rig's body to
 * the marker on release. OnFrame runs TeleportInput, which remembers the hand, refreshes the aim
 * through GetTeleportPoint and, on release, calls Teleport. The aim and the teleport are linked by
 * the marker object alone: its active state says whether the target is valid and its position says
 * where to land. Teleport then jumps or glides and schedules BumpMe for afterwards.
 */
#include "locomotion/VROculusTeleport.h"

#include <cmath>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Collider.h"
#include "host/render/Renderers.h"
#include "locomotion/LineArcSystem.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

namespace {

// A rotation whose forward axis is `forward` (a unit vector), its up as near the world's up as
// that allows; straight up or down, its up is the world's back or forward (its right stays the
// world's right).
Quat FacingRotation(const Vec3& forward) {
  const Vec3 z = glm::normalize(forward);
  Vec3 up = kUp;
  // Within about 0.8 degrees of vertical the cross product below would be nearly zero and could
  // not be normalized. A floor normal of (0, 1, 0) takes up = (0, 0, -1), which gives x = (1, 0,
  // 0).
  if (std::abs(glm::dot(z, kUp)) > 0.9999f) up = Vec3(0.0f, 0.0f, z.y > 0.0f ? -1.0f : 1.0f);
  const Vec3 x = glm::normalize(glm::cross(up, z));
  const Vec3 y = glm::cross(z, x);
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

}  // namespace

void VROculusTeleport::Register(Registry& r) {
  using F = FieldAccess;
  using T = VROculusTeleport;
  r.Add<T>("VROculusTeleport",
           "Teleport of the movement rig: aim a ray or an arc while the button is held, land on "
           "the marker when it is let go")
      .Field("TeleportButton", &T::TeleportButton)
      .Field("canTeleport", &T::canTeleport)
      .Field("TeleportMode", &T::TeleportMode)
      .Field("useArcTeleporter", &T::useArcTeleporter)
      .Field("fadeTeleport", &T::fadeTeleport)
      .Field("TeleMinDstance", &T::TeleMinDstance)
      .Field("TeleMaxDistance", &T::TeleMaxDistance)
      .Field("theTag", &T::theTag)
      .Field("teleportTime", &T::teleportTime)
      .Field("forwardForce", &T::forwardForce)
      .Field("gravityRatio", &T::gravityRatio)
      .Field("lineResolution", &T::lineResolution)
      .Field("teleportLine", &T::teleportLine)
      .Field("canTeleportColor", &T::canTeleportColor)
      .Field("canNotTeleportColor", &T::canNotTeleportColor)
      .Field("teleportPoint", &T::teleportPoint)
      .Field("refSystem", &T::refSystem, F::Internal)
      .Field("teleportGive", &T::teleportGive, F::Internal)
      .Field("inBlink", &T::inBlink, F::Internal)
      .Field("storedTransformBlink", &T::storedTransformBlink, F::Internal)
      .Field("inTeleport", &T::inTeleport, F::Internal)
      .Field("storedTransformTeleport", &T::storedTransformTeleport, F::Internal)
      .Operation("BumpMe", &T::BumpMe)
      // Whether the body is gliding to the destination (TeleportMode's glide under way).
      .Snapshot([](const T& t, OrderedJson& entry) {
        // Looked up without requiring it, so a snapshot taken with no tween service reports
        // gliding as false.
        const Tweens* tweens = t.GetEngine().FindService<Tweens>();
        entry["state"] = {{"gliding", tweens != nullptr && tweens->IsRunning(t.m_glide)}};
      });
}

void VROculusTeleport::OnStart() {
  refSystem = FindComponent<VRMovementOculus>();
  if (!canTeleport) return;
  if (!teleportLine) {
    Log().Warning("teleportBlinkLine was not assigned disabling");
    SetEnabled(false);
  } else if (!teleportPoint) {
    Log().Warning("teleportPoint was not assigned disabling");
    SetEnabled(false);
  }
}

void VROculusTeleport::OnFrame() {
  if (canTeleport) TeleportInput();
}

// The order matters: a press sets the hand, the aim uses it, and a release reads the aim. A press
// and release within one frame therefore still aims once before teleporting.
void VROculusTeleport::TeleportInput() {
  VRMovementOculus& rig = *refSystem;
  const InputData down = rig.InputReturnDown(TeleportButton);
  const InputData up = rig.InputReturnUp(TeleportButton);
  // A new press while aiming replaces the stored hand, so the aim passes to the hand that pressed
  // last.
  if (down.pressed) {
    inTeleport = true;
    storedTransformTeleport = down.selectedController;
  }
  if (down.pressed || inTeleport) {
    GetTeleportPoint();
    if (const SceneObject* hand = storedTransformTeleport.TryGet())
      Tweens::Of(GetEngine()).LookAt(*teleportPoint, hand->Position(), 0.1f);
  }
  // The marker may be switched off only after Teleport() has run, since Teleport() does nothing
  // when it finds the marker inactive.
  if (up.pressed) {
    inTeleport = false;
    Teleport();
    if (LineArcSystem* line = teleportLine.TryGet()) line->HideLine();
    teleportPoint->SetActive(false);
  }
}

// Switching the marker off is what makes a release here do nothing. inTeleport stays set, so the
// aim is tried again on the next frame while the button is held.
void VROculusTeleport::NoTarget() {
  if (LineArcSystem* line = teleportLine.TryGet()) line->HideLine();
  teleportPoint->SetActive(false);
}

// Shared by the ray and the arc, so both accept the same targets for a given TeleportMode.
bool VROculusTeleport::IsValid(const RaycastHit& hit) {
  return IsValidTarget(GetEngine(), TeleportMode, hit, theTag);
}

void VROculusTeleport::GetTeleportPoint() {
  if (!storedTransformTeleport) return NoTarget();  // the rig has no such hand
  if (useArcTeleporter) return CastArc(storedTransformTeleport);
  const SceneObject& hand = *storedTransformTeleport;
  const Vec3 origin = hand.Position(), direction = hand.Forward();
  RaycastHit hit;
  // The ray's reach counts from the hand, while the minimum distance below counts from the body.
  const bool hitSomething =
      GetEngine().RequireService<PhysicsService>().Raycast(origin, direction, TeleMaxDistance, hit);
  const Vec3 body = refSystem->yourRig->GetObject().Position();
  if (!hitSomething || !(glm::distance(hit.point, body) > TeleMinDstance)) return NoTarget();
  SceneObject& marker = *teleportPoint;
  if (IsValid(hit)) {
    marker.SetActive(true);
    // Stops short of the surface along the ray: a hit at distance 6 with teleportGive 0.2 puts the
    // marker's goal at 5.8.
    const Vec3 p = origin + direction * (hit.distance - teleportGive);
    Tweens::Of(GetEngine())
        .Move(marker, p, TeleportMode == TeleportType::TaggedPoint ? 0.0f : 0.05f);
    // Drawn to where the marker is now, not to p, so the line and the marker stay together while
    // the marker is still moving.
    if (LineArcSystem* line = teleportLine.TryGet())
      line->CreateLine(origin, marker.Position(), canTeleportColor);
  } else {
    if (LineArcSystem* line = teleportLine.TryGet())
      line->CreateLine(origin, hit.point, canNotTeleportColor);
    marker.SetActive(false);
  }
}

// The limits TeleMinDstance and TeleMaxDistance and the offset teleportGive play no part here; the
// arc's reach comes from the three cast settings. The points go straight into the line's strip, so
// the renderer is switched on here as well.
void VROculusTeleport::CastArc(const TransformRef& start) {
  const SceneObject& hand = *start;
  RaycastHit hit;
  const bool hitSomething =
      eva::CastArc(GetEngine().RequireService<PhysicsService>(), hand.Position(), hand.Forward(),
                   {forwardForce, gravityRatio, lineResolution}, m_arc, hit);
  LineArcSystem& line = *teleportLine;
  LineRenderer& strip = *line.myLine;
  strip.SetEnabled(true);
  strip.positions.assign(m_arc.begin(), m_arc.end());  // keeps the strip's capacity
  SceneObject& marker = *teleportPoint;
  if (hitSomething) {
    marker.SetActive(IsValid(hit));
    // Set outright, not tweened, so a release lands on the point this cast hit. The marker's
    // forward axis points along the surface normal.
    marker.SetPose(hit.point, FacingRotation(hit.normal));
    line.SetColor(canTeleportColor);
  } else {
    marker.SetActive(false);
    line.SetColor(canNotTeleportColor);
  }
}

void VROculusTeleport::Teleport() {
  const SceneObject& marker = *teleportPoint;
  if (!marker.ActiveInScene()) return;  // no valid target at release
  VRMovementOculus& rig = *refSystem;
  SceneObject& body = rig.yourRig->GetObject();
  // With the marker at height 2 and GetHeight() returning 1, the body goes to height 3.
  const Vec3 destination = marker.Position() + Vec3(0.0f, rig.GetHeight(), 0.0f);
  const float dt = GetTime().FrameTime();
  Tweens& tweens = Tweens::Of(GetEngine());
  // The fade wins over the glide: a non-zero teleportTime has an effect only when fadeTeleport is
  // off.
  if (!fadeTeleport && teleportTime != 0.0f) {
    m_glide = tweens.Move(body, destination, teleportTime);
    // The name must match the operation added in Register. With teleportTime 0.5 and a frame of
    // 0.01 s the nudge comes after 0.51 s.
    Invoke("BumpMe", static_cast<double>(teleportTime) + dt);
    return;
  }
  // Without a fade (the rig found no head) the jump is made all the same.
  if (fadeTeleport)
    if (VRFadeScript* fade = rig.myFade.TryGet()) fade->StartFadeIn(rig.fadeTime);
  // Otherwise the old glide would go on pulling the body towards its earlier destination.
  tweens.Kill(m_glide);  // a jump ends a glide still under way
  body.SetPosition(destination);
  Invoke("BumpMe", dt);
}

void VROculusTeleport::BumpMe() {
  refSystem->yourRig->Move(Vec3(0.01f, 0.01f, 0.01f));
}

// The eva:: prefix is needed here and in the wrappers below: inside the class the plain name finds
// the member, which hides the free function.
bool VROculusTeleport::NavMeshTeleport(const RaycastHit& hit) {
  return eva::NavMeshTeleport(GetEngine(), hit);
}

bool VROculusTeleport::TagTeleport(const RaycastHit& hit) const {
  return eva::TagTeleport(hit, theTag);
}

bool VROculusTeleport::RandomPoint(const Vec3& center, float range, Vec3& result) {
  return eva::RandomPoint(GetEngine(), center, range, result);
}

}  // namespace eva
