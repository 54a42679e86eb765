#pragma once

namespace eva {
class Registry;
// The player control kinds: FPSController2, GVRPlayerMovement, teleport, MouseLook.
void RegisterPlayerKinds(Registry& registry);
}  // namespace eva
