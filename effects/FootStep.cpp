/*
 * Plays footstep sounds for a walking capsule, paced by the game clock and chosen by what lies
 * below. OnStart finds the capsule once, OnFrame checks it each frame, and PlayFootStepSound does
 * the ray, the timing and the pick. That last method is also registered as an operation, and a
 * call through it skips the grounded and speed checks but not the ray or the clock.
 */
#include "effects/FootStep.h"

#include <cmath>

#include "host/assets/AssetField.h"
#include "host/audio/AudioSource.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/PhysicsService.h"

namespace eva {

void FootStep::OnStart() {
  controller = FindComponent<CharacterController>();
  if (!controller)
    Log().Warning(
        "FootStep on \"{}\": no CharacterController on this object, so no step will "
        "sound (add one next to the FootStep)",
        GetObject().Path());
}

void FootStep::OnFrame() {
  const CharacterController* cc = controller.TryGet();
  if (cc == nullptr) return;
  if (cc->IsGrounded() && glm::length(cc->Velocity()) > kMinSpeed) PlayFootStepSound();
}

void FootStep::PlayFootStepSound() {
  RaycastHit hit;
  auto* physics = GetEngine().FindService<PhysicsService>();  // without physics there is no ground
  if (physics == nullptr ||
      !physics->Raycast(GetObject().Position(), Vec3{0.0f, -1.0f, 0.0f}, kRayLength, hit))
    return;
  // The ray comes first, so a frame with no ground below leaves both the interval and the random
  // sequence untouched.
  const double clock = GetTime().Clock();
  if (!(clock > static_cast<double>(NextPlay))) return;
  // Counted from now, not from the old NextPlay, so a long stand causes no burst of catch-up
  // steps. At clock 10.0 with delayTime 0.3, NextPlay becomes 10.3; the pause drawn below applies
  // only after that.
  NextPlay = static_cast<float>(clock + static_cast<double>(delayTime));
  delayTime = GetEngine().GetRandom().Range(kMinPause, kMaxPause);
  const auto& set = SetFor(hit.collider->GetObject().Tag());
  // Must precede the draw: an empty set has no index to pick.
  if (set.empty()) return;
  const auto pick = GetEngine().GetRandom().Range(0, static_cast<int>(set.size()));
  const AssetRef<SoundClip>& step = set[static_cast<std::size_t>(pick)];
  auto& source = RequireComponent<AudioSource>();
  source.SetClip(step);
  if (step) source.Play();
}

const std::vector<AssetRef<SoundClip>>& FootStep::SetFor(std::string_view groundTag) const {
  if (groundTag == "metal") return SonidoMetal;
  if (groundTag == "madera") return SonidoMadera;
  if (groundTag == "concreto") return SonidoConcreto;
  // The compare is exact, so "Metal" lands here too.
  return SonidoTerreno;
}

void FootStep::Register(Registry& r) {
  r.Add<FootStep>("FootStep", "Footstep sounds by ground tag while the capsule walks")
      .Field("SonidoMetal", &FootStep::SonidoMetal)
      .Field("SonidoMadera", &FootStep::SonidoMadera)
      .Field("SonidoConcreto", &FootStep::SonidoConcreto)
      .Field("SonidoTerreno", &FootStep::SonidoTerreno)
      .Field("controller", &FootStep::controller, FieldAccess::Hidden)
      .Field("delayTime", &FootStep::delayTime, FieldAccess::Hidden)
      .Field("NextPlay", &FootStep::NextPlay, FieldAccess::Hidden)
      .Operation("PlayFootStepSound", &FootStep::PlayFootStepSound);
}

}  // namespace eva
