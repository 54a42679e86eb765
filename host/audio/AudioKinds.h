#pragma once

namespace eva {
class Registry;
// AudioSource and AudioListener.
void RegisterAudioKinds(Registry& registry);
}  // namespace eva
