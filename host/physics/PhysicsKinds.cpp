/*
 * Makes the collider, body and controller kinds and the gravity setting known to a registry, and
 * checks gravity as it is decoded from JSON.
 */
#include "host/physics/PhysicsKinds.h"

#include <cmath>

#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/physics/Rigidbody.h"

namespace eva {

namespace {

struct GravityCodec {
  static Json Schema() { return NumberArraySchema(3, 3); }
  static void Decode(const Json& j, Gravity& out, const SettingsError& error) {
    // A reference, not a copy, so the finite checks below see the numbers DecodeFloats has just
    // written through &out.value.x.
    const Vec3& g = out.value;
    if (auto e = DecodeFloats(j, &out.value.x, 3, 3, "[x, y, z]"))
      error("/settings/gravity", *e);
    else if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z))
      error("/settings/gravity", "gravity must be finite numbers");
  }
};

}  // namespace

void RegisterPhysicsKinds(Registry& registry) {
  BoxCollider::Register(registry);
  SphereCollider::Register(registry);
  CapsuleCollider::Register(registry);
  MeshCollider::Register(registry);
  Rigidbody::Register(registry);
  CharacterController::Register(registry);
  // Keep this name in step with the "/settings/gravity" path that Decode spells out in its errors.
  registry.Setting<Gravity, GravityCodec>("gravity", "The scene's gravity, [x, y, z]");
}

}  // namespace eva
