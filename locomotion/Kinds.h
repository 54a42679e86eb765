#pragma once

namespace eva {
class Registry;
// VR locomotion: the movement rig and the modules that plug into it.
void RegisterLocomotionKinds(Registry& registry);

// Each group in its own file: the rig, the fade and arc line, teleport and rotation, the
// movement modules (blink, rubber band, thrusters, drag movement), the throw teleporter.
void RegisterRigKinds(Registry& registry);
void RegisterFadeAndArcKinds(Registry& registry);
void RegisterTeleportAndRotateKinds(Registry& registry);
void RegisterMovementModuleKinds(Registry& registry);
}  // namespace eva
