/*
 * Lets a hand spawn, throw and then teleport to an object, using two cooperating components.
 * VROculusThrowTeleporter reads the buttons and keeps one reference per hand, whose being empty or
 * set decides whether a press spawns or teleports. TeleportThrower samples its position in the
 * physics step while held, turns the samples into an impulse on Drop, and handles contacts. Spawn
 * links the copy back to the module, so a contact can call TeleportMe as a button press does.
 */
#include "locomotion/VROculusThrowTeleporter.h"

#include "host/core/Engine.h"
#include "host/core/Events.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Log.h"
#include "host/core/Registry.h"
#include "host/core/World.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Collider.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "locomotion/Rig.h"
#include "locomotion/VRFadeScript.h"

namespace eva {

// --- TeleportThrower ----------------------------------------------------------------------------

void TeleportThrower::Register(Registry& r) {
  using F = FieldAccess;
  using T = TeleportThrower;
  r.Add<T>("TeleportThrower",
           "The throw teleporter's object: records its positions while held, is thrown by them "
           "on release, and may teleport the rig or stick on contact")
      .Field("isSelected", &T::isSelected)
      .Field("addedThrowForce", &T::addedThrowForce)
      .Field("stayKinematic", &T::stayKinematic)
      .Field("TeleportOnContact", &T::TeleportOnContact)
      .Field("sticksToObjects", &T::sticksToObjects)
      .Field("LookTag", &T::LookTag)
      .Field("MAX_COUNT", &T::MAX_COUNT)
      .Field("yourBody", &T::yourBody, F::Internal)
      .Field("myTeleporter", &T::myTeleporter, F::Internal)
      .Field("hasHelper", &T::hasHelper, F::Internal)
      .Operation("Throw", &T::Throw)
      .Snapshot([](const T& t, OrderedJson& entry) {
        // The samples are not registered as a field, so they are written out here, oldest first.
        OrderedJson list = OrderedJson::array();
        for (const Vec3& p : t.positions) list.push_back({p.x, p.y, p.z});
        entry["state"] = {{"positions", std::move(list)}};
      });
}

// Looks the body up on first use instead of relying on OnStart, because Spawn calls PickUp on a
// fresh copy and a quick release may call Drop before the start-up.
Rigidbody* TeleportThrower::Body() {
  if (!yourBody)
    if (Rigidbody* b = FindComponent<Rigidbody>()) yourBody = *b;
  return yourBody.TryGet();
}

void TeleportThrower::OnStart() {
  Body();
  // A copy that was already let go must not be picked up again, or it would turn kinematic in
  // flight and start recording.
  if (!m_dropped) PickUp();
  if (sticksToObjects && TeleportOnContact)
    Log().Warning("Sticky and Teleport on contact will not function correctly");
}

void TeleportThrower::PickUp() {
  isSelected = true;
  if (Rigidbody* b = Body()) b->SetKinematic(true);
}

void TeleportThrower::OnPhysicsStep() {
  if (!isSelected) return;
  positions.push_back(GetObject().Position());
  // With MAX_COUNT 10 the tenth sample pushes out the oldest, which leaves nine.
  if (static_cast<int>(positions.size()) >= Bound()) positions.erase(positions.begin());
}

void TeleportThrower::Drop(bool /*isImpulse*/) {
  // Detached first so that the hand no longer carries it, and made dynamic before AddForce,
  // because forces do not move a kinematic body.
  GetObject().SetParent(nullptr, true);
  // Stops the recording, so the delayed Throw works from the same samples as the first push.
  isSelected = false;
  m_dropped = true;
  Rigidbody* b = Body();
  if (b == nullptr) return;
  if (!stayKinematic) b->SetKinematic(false);
  AddForce();
  Invoke("Throw", GetTime().FrameTime());
}

void TeleportThrower::Throw() {
  AddForce();
}

// The differences add up to newest minus oldest, and the divisor is fixed by Bound(), not by the
// number of samples. With MAX_COUNT 10, a total travel of 0.18 gives 0.02 per step. With no sample
// or one the sum is zero, and Bound() being at least 2 keeps the divisor above zero.
Vec3 TeleportThrower::GetWorldVelocity() const {
  Vec3 sum(0.0f);
  for (std::size_t i = 1; i < positions.size(); ++i) sum += positions[i] - positions[i - 1];
  return sum / static_cast<float>(Bound() - 1);
}

void TeleportThrower::AddForce() {
  Rigidbody* b = Body();
  if (b == nullptr) return;
  Vec3 v = GetWorldVelocity();
  if (addedThrowForce != 0.0f) v *= addedThrowForce;
  // Dividing by the step turns travel per step into travel per second: 0.02 at a step of 0.02 s
  // gives an impulse of 1. As an impulse, its effect on the speed depends on the body's mass.
  b->AddForce(v / GetTime().FixedStep(), ForceMode::Impulse);
}

// Ends the hold without a throw: recording stops and the body is brought to rest, but its parent,
// kinematic state and samples stay as they are.
void TeleportThrower::UnlockObject() {
  isSelected = false;
  if (Rigidbody* b = Body()) {
    b->SetVelocity(Vec3(0.0f));
    b->SetAngularVelocity(Vec3(0.0f));
  }
}

void TeleportThrower::DeleteThrower() {
  SceneObject& self = GetObject();
  // hasHelper tells a holder made by DoBehavior from any other parent. While held, the parent is
  // the hand, which must not be destroyed. Destroying the holder takes the teleporter with it and
  // leaves no empty object behind.
  SceneObject* holder = hasHelper ? self.Parent() : nullptr;
  GetWorld().Destroy(holder != nullptr ? *holder : self);
  m_gone = true;
}

void TeleportThrower::Contact(SceneObject& other) {
  if (m_gone) return;
  // With no tag set, the parent is left out so that the hand holding the teleporter, or the holder
  // it is stuck under, does not count as a hit.
  const bool counts = LookTag.empty() ? &other != GetObject().Parent() : other.CompareTag(LookTag);
  if (counts) DoBehavior(other);
}

void TeleportThrower::OnTriggerEnter(Collider& other) {
  Contact(other.GetObject());
}

void TeleportThrower::OnCollisionEnter(const Collision& collision) {
  if (collision.other != nullptr) Contact(collision.other->GetObject());
}

void TeleportThrower::DoBehavior(SceneObject& theParent) {
  SceneObject& self = GetObject();
  if (TeleportOnContact) {
    // Must come before Destroy, since TeleportMe reads this object's position. A thrower that no
    // module spawned has no link here and is just destroyed.
    if (VROculusThrowTeleporter* module = myTeleporter.TryGet()) module->TeleportMe(self);
    GetWorld().Destroy(self);
    m_gone = true;
  }
  if (!sticksToObjects) return;
  // Kinematic, so that physics no longer moves it away from the spot where it hit.
  if (Rigidbody* b = Body()) b->SetKinematic(true);
  // A second contact moves the holder it already has instead of leaving it behind empty.
  SceneObject* holder = hasHelper ? self.Parent() : nullptr;
  if (holder == nullptr) {
    holder = &GetWorld().CreateObject("TeleportHelper");
    self.SetParent(holder, true);
  }
  // Keeps the world pose, so the teleporter does not shift when the holder goes under the object
  // hit.
  holder->SetParent(&theParent, true);
  hasHelper = true;
}

// --- VROculusThrowTeleporter --------------------------------------------------------------------

void VROculusThrowTeleporter::Register(Registry& r) {
  using F = FieldAccess;
  using T = VROculusThrowTeleporter;
  r.Add<T>("VROculusThrowTeleporter",
           "Throw teleporter of the movement rig: a teleporter spawned in the hand, thrown on "
           "release, and the rig teleported onto it by the next press")
      .Field("TeleportButton", &T::TeleportButton)
      .Field("CancelButton", &T::CancelButton)
      .Field("fadeTeleport", &T::fadeTeleport)
      .Field("teleportTime", &T::teleportTime)
      .Field("leftPorter", &T::leftPorter)
      .Field("rightPorter", &T::rightPorter)
      .Field("TeleportThrower", &T::TeleportThrower)
      .Field("refSystem", &T::refSystem, F::Internal)
      .Operation("BumpMe", &T::BumpMe);
}

void VROculusThrowTeleporter::OnStart() {
  refSystem = FindComponent<VRMovementOculus>();
  if (!refSystem) {
    Log().Warning("VRAltMove is not on VRMove object disabling");
    SetEnabled(false);
  }
}

void VROculusThrowTeleporter::OnFrame() {
  const VRMovementOculus& rig = *refSystem;
  if (!rig.canMove) return;
  switch (rig.ControlsOn) {
    case eControllerType::Left:
      LeftThrower();
      break;
    case eControllerType::Right:
      RightThrower();
      break;
    case eControllerType::Both:
      LeftThrower();
      RightThrower();
      break;
  }
}

void VROculusThrowTeleporter::LeftThrower() {
  Thrower(leftPorter, true);
}
void VROculusThrowTeleporter::RightThrower() {
  Thrower(rightPorter, false);
}

// Handles press, release and cancel in that order within one pass. A tap that presses and releases
// in the same frame spawns the teleporter and drops it at once, and a cancel in that frame still
// removes it.
void VROculusThrowTeleporter::Thrower(Ref<eva::TeleportThrower>& porter, bool left) {
  VRMovementOculus& rig = *refSystem;
  const InputData down = rig.InputReturnDown(TeleportButton);
  const InputData up = rig.InputReturnUp(TeleportButton);
  const auto onThisHand = [left](const InputData& d) {
    return d.pressed && (left ? d.isLeft : d.isRight);
  };
  if (onThisHand(down)) {
    if (eva::TeleportThrower* held = porter.TryGet()) {
      // Teleports before deleting, because the target position is read from the teleporter itself.
      TeleportMe(held->GetObject());
      held->DeleteThrower();
      // Cleared at once, so the release and cancel checks below no longer find it and the next
      // press spawns a new one.
      porter = {};
    } else {
      Spawn(porter, left ? rig.leftController : rig.rightController);
    }
  }
  if (onThisHand(up))
    if (eva::TeleportThrower* held = porter.TryGet()) held->Drop(false);
  const InputData cancel = rig.InputReturnDown(CancelButton);
  if (onThisHand(cancel))
    if (eva::TeleportThrower* held = porter.TryGet()) {
      held->DeleteThrower();  // with the holder it may hang under
      porter = {};
    }
}

void VROculusThrowTeleporter::Spawn(Ref<eva::TeleportThrower>& porter, const TransformRef& hand) {
  // Inside this class TeleportThrower names the template field, which hides the class of the same
  // name; hence the eva:: prefix wherever the type is meant.
  const eva::TeleportThrower* original = TeleportThrower.TryGet();
  SceneObject* anchor = hand.TryGet();
  if (original == nullptr || anchor == nullptr) return;
  const SceneObject& templ = original->GetObject();
  // Takes its position from the hand but its rotation from the template.
  SceneObject* copy = GetWorld().Instantiate(templ, anchor->Position(), templ.Rotation()).TryGet();
  if (copy == nullptr) return;
  eva::TeleportThrower* thrower = copy->Find<eva::TeleportThrower>();
  if (thrower == nullptr) return;
  porter = *thrower;
  // The link that DoBehavior follows when the copy teleports on contact.
  thrower->myTeleporter = *this;
  thrower->PickUp();  // held and kinematic from the first physics step on
  copy->SetParent(anchor, true);
  Collider* own = copy->Find<Collider>();
  CharacterController* capsule = refSystem->yourRig.TryGet();
  // Without this, a copy with no LookTag could count the player's own capsule as a contact and
  // teleport or stick at once. It needs a collider on the copy and a capsule on the rig, and is
  // skipped if either is missing.
  if (own != nullptr && capsule != nullptr)
    GetEngine().RequireService<PhysicsService>().IgnoreCollision(*own, *capsule);
}

// Reached from a button press and from a thrower's contact, so it checks the rig and the capsule
// itself and does nothing without them. The fade takes precedence: the glide needs fadeTeleport
// off and a non-zero teleportTime.
void VROculusThrowTeleporter::TeleportMe(const SceneObject& teleportPoint) {
  VRMovementOculus* found = refSystem.TryGet();  // none when the module found no rig
  CharacterController* capsule = found != nullptr ? found->yourRig.TryGet() : nullptr;
  if (capsule == nullptr) return;
  VRMovementOculus& rig = *found;
  SceneObject& body = capsule->GetObject();
  const Vec3 target = teleportPoint.Position() + Vec3(0.0f, rig.GetHeight(), 0.0f);
  const float dt = GetTime().FrameTime();
  Tweens& tweens = Tweens::Of(GetEngine());
  if (!fadeTeleport && teleportTime != 0.0f) {
    m_glide = tweens.Move(body, target, teleportTime);
    Invoke("BumpMe", static_cast<double>(teleportTime) + dt);
    return;
  }
  if (fadeTeleport)
    if (VRFadeScript* fade = rig.myFade.TryGet()) fade->StartFadeIn(rig.fadeTime);
  // A glide left running would pull the body away from the new target.
  tweens.Kill(m_glide);
  body.SetPosition(target);
  Invoke("BumpMe", dt);
}

// Runs after a delay, so the rig and its capsule are looked up again in case they have gone by
// then.
void VROculusThrowTeleporter::BumpMe() {
  if (const VRMovementOculus* rig = refSystem.TryGet())
    if (CharacterController* capsule = rig->yourRig.TryGet())
      capsule->Move(Vec3(0.0f, -0.01f, 0.0f));
}

}  // namespace eva
