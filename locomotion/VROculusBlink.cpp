/*
 * Polls the rig's input each frame and turns a button press or release into a tween of the
 * capsule's object. OnFrame picks one of two input paths by BlinkMode; both get a point from
 * LandingPoint and end in Hop, which starts the glide and schedules BumpMe. In the hold path
 * inBlink and storedTransformBlink carry one aim from frame to frame. OnStart has to find the rig
 * first, because the later steps go through refSystem without testing it.
 */
#include "locomotion/VROculusBlink.h"

#include <algorithm>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/PhysicsService.h"
#include "locomotion/Rig.h"

namespace eva {

void VROculusBlink::Register(Registry& r) {
  using F = FieldAccess;
  using T = VROculusBlink;
  r.Add<T>("VROculusBlink",
           "Short hop of the movement rig along the pointing hand, stopped short of the first "
           "obstacle: at once on the press, or to a marker shown while the button is held")
      .Field("BlinkButton", &T::BlinkButton)
      .Field("canBlink", &T::canBlink)
      .Field("fadeBlink", &T::fadeBlink)
      .Field("BlinkMode", &T::BlinkMode)
      .Field("blinkDistance", &T::blinkDistance)
      .Field("blinkMoveTime", &T::blinkMoveTime)
      .Field("blinkPoint", &T::blinkPoint)
      .Field("refSystem", &T::refSystem, F::Internal)
      .Field("inBlink", &T::inBlink, F::Internal)
      .Field("storedTransformBlink", &T::storedTransformBlink, F::Internal)
      .Operation("BumpMe", &T::BumpMe)
      .Snapshot([](const T& t, OrderedJson& entry) {
        // Null-tested, so a snapshot taken without a tween service reports gliding as false.
        const Tweens* tweens = t.GetEngine().FindService<Tweens>();
        entry["state"] = {{"gliding", tweens != nullptr && tweens->IsRunning(t.m_glide)}};
      });
}

void VROculusBlink::OnStart() {
  refSystem = FindComponent<VRMovementOculus>();
  if (!refSystem) {
    Log().Warning("VROculusBlink is not on VRMove object disabling");
    SetEnabled(false);
  }
}

void VROculusBlink::OnFrame() {
  if (canBlink) BlinkInput();
}

void VROculusBlink::BlinkInput() {
  if (BlinkMode == eBlinkMode::Instant)
    FowardBlinkNormal();
  else
    FowardBlinkHold();
}

Vec3 VROculusBlink::LandingPoint(const SceneObject& hand) const {
  const Vec3 origin = hand.Position(), direction = hand.Forward();
  float dist = blinkDistance;
  RaycastHit hit;
  // On a miss dist stays blinkDistance. With a hit at 3 and a radius of 0.3 the hop is 3 - 0.6 =
  // 2.4 long; a hit at 0.5 gives -0.1, which is raised to 0.
  if (GetEngine().RequireService<PhysicsService>().Raycast(origin, direction, blinkDistance, hit)) {
    const CharacterController* capsule = refSystem->yourRig.TryGet();
    const float radius = capsule != nullptr ? capsule->radius : 0.0f;
    // An obstacle closer than twice the radius keeps the body where the hand is, rather than
    // throwing it backwards.
    dist = std::max(0.0f, hit.distance - 2.0f * radius);
  }
  return origin + direction * dist;
}

void VROculusBlink::Hop(const Vec3& landing) {
  VRMovementOculus& rig = *refSystem;
  CharacterController* capsule = rig.yourRig.TryGet();
  if (capsule == nullptr) return;
  // Only y is lifted: a landing at (0, 0, 5) with a height of 1 gives the target (0, 1, 5).
  const Vec3 target = landing + Vec3(0.0f, rig.GetHeight(), 0.0f);
  // The id is kept so that the snapshot can ask whether this glide is still running.
  m_glide = Tweens::Of(GetEngine()).Move(capsule->GetObject(), target, blinkMoveTime);
  Invoke("BumpMe", static_cast<double>(blinkMoveTime) + GetTime().FrameTime());
}

void VROculusBlink::FowardBlinkNormal() {
  const InputData d = refSystem->InputReturnDown(BlinkButton);
  if (!d.pressed) return;
  if (const SceneObject* hand = d.selectedController.TryGet()) Hop(LandingPoint(*hand));
}

void VROculusBlink::FowardBlinkHold() {
  VRMovementOculus& rig = *refSystem;
  const InputData d = rig.InputReturnDown(BlinkButton);
  const InputData u = rig.InputReturnUp(BlinkButton);
  SceneObject* marker = blinkPoint.TryGet();
  Tweens& tweens = Tweens::Of(GetEngine());
  Vec3 landing(0.0f);
  bool aimed = false;
  // The first frame of an aim and the frames after it share this block. The hand is stored only
  // when the aim begins, so a second press while aiming does not switch hands.
  if (d.pressed || inBlink) {
    const bool begins = !inBlink;
    if (begins) {
      inBlink = true;
      storedTransformBlink = d.selectedController;
    }
    if (const SceneObject* hand = storedTransformBlink.TryGet()) {
      landing = LandingPoint(*hand);
      aimed = true;
      if (marker != nullptr) {
        // The marker appears where the hand points, not where the last aim left it.
        if (begins) {
          // A chase left from the last aim could still be running and would pull the marker off
          // the point set next.
          tweens.Kill(m_aim);
          marker->SetPosition(landing);
        } else {
          m_aim = tweens.Move(*marker, landing, 0.05f);
        }
        marker->SetActive(true);
      }
    }
  }
  // Only the aiming hand's release hops (a hand the rig reports as none: any release).
  if (!inBlink || !u.pressed) return;
  if (storedTransformBlink && !rig.OnHand(u, storedTransformBlink)) return;
  // A press and its release seen in one frame get here too: the aim begins above, the marker is
  // placed, and the hop follows at once.
  inBlink = false;
  if (marker != nullptr) {
    marker->SetActive(false);
    // The marker can trail this frame's landing point by what is left of its chase; the hop goes
    // to where it stands.
    Hop(marker->Position());
  } else if (aimed) {
    // Without a live hand this frame, landing is still the zero vector, so aimed keeps the body
    // from gliding to the world origin.
    Hop(landing);
  }
}

void VROculusBlink::BumpMe() {
  if (CharacterController* capsule = refSystem->yourRig.TryGet())
    capsule->Move(Vec3(0.0f, 0.01f, 0.0f));
}

}  // namespace eva
