#pragma once
// Pause and resume: `Pausa` and `Pausa2` hold the global time scale at 0, `Continuar` and
// `Continuar2` at 1, by writing it again in every frame hook while their object is active (the
// plain kinds also write it in their start-up hook, so the write lands in the frame the object
// starts). Holding, not toggling: nothing remembers that the game is paused; a pause ends when its
// object is deactivated or its scene unloaded and something then writes 1.

#include "host/core/Component.h"
#include "host/core/Engine.h"

namespace eva {

class Registry;

// Writes the scale in every frame hook.
template <int kScale>
class HoldTimeScale final : public Component {
 public:
  void OnFrame() override { GetEngine().SetTimeScale(static_cast<float>(kScale)); }
};

// Writes it in the start-up hook too.
template <int kScale>
class SetAndHoldTimeScale final : public Component {
 public:
  void OnStart() override { GetEngine().SetTimeScale(static_cast<float>(kScale)); }
  void OnFrame() override { GetEngine().SetTimeScale(static_cast<float>(kScale)); }
};

using Pausa = SetAndHoldTimeScale<0>;
using Pausa2 = HoldTimeScale<0>;
using Continuar = SetAndHoldTimeScale<1>;
using Continuar2 = HoldTimeScale<1>;

void RegisterTimeScaleHolders(Registry& registry);

}  // namespace eva
