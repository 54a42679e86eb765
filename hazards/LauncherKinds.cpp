/*
 * Registers spawners, launchers, projectiles and hit reactions. Most rows here are template
 * arguments, so each distinct row makes its own component type, and its name is the one the
 * registry knows it by.
 */
#include "hazards/HitReactions.h"
#include "hazards/Kinds.h"
#include "hazards/Launchers.h"
#include "hazards/Projectiles.h"
#include "hazards/Spawners.h"
#include "host/core/Registry.h"

namespace eva {

namespace {

void RegisterSpawners(Registry& r) {
  // clang-format off
  //                    kind              period (s)
  AddSpawner<SpawnerKind<"Spawner",        15>>(r);
  AddSpawner<SpawnerKind<"SpawnerTorreta", 1>>(r);
  // clang-format on
}

void RegisterLaunchers(Registry& r) {
  // One kind under two names.
  AddLauncher<LauncherKind<"Dispara">>(r);
  AddLauncher<LauncherKind<"Caminar">>(r);
}

void RegisterHitReactions(Registry& r) {
  // clang-format off
  //                          kind               tag       guarded  steps, in order
  AddHitReaction<ReactionKind<"MuerteEnemigos",  kAnyTag,  0,       "CapsuleCollider", "Enemy">>(r);
  AddHitReaction<ReactionKind<"MuerteEnemigos2", kAnyTag,  0,       "Enemy", "NavMeshAgent">>(r);
  // Only the first step is guarded: a collider without the tag "bullet" leaves Enemy on but still
  // disables NavMeshAgent.
  AddHitReaction<ReactionKind<"MuerteTriton",    "bullet", 1,       "Enemy", "NavMeshAgent">>(r);
  AddHitReaction<ReactionKind<"MuerteVolador",   "bullet", 1,       "SphereCollider">>(r);
  AddHitReaction<ReactionKind<"MuerteOjo",       kAnyTag,  0,       "ConstantMotion">>(r);
  // Likewise, "Pared" guards only Bullet; DestroyDelayed is disabled whatever enters.
  AddHitReaction<ReactionKind<"BulletOff",       "Pared",  1,       "Bullet", "DestroyDelayed">>(r);
  // Shares its step with MuerteEnemigos, which goes on to disable Enemy as well.
  AddHitReaction<ReactionKind<"CapColl",         kAnyTag,  0,       "CapsuleCollider">>(r);
  // clang-format on
}

}  // namespace

void RegisterLauncherAndReactionKinds(Registry& registry) {
  RegisterSpawners(registry);
  RegisterLaunchers(registry);
  RegisterProjectiles(registry);
  RegisterHitReactions(registry);
}

}  // namespace eva
