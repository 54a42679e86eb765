/*
 * Raises foveation and display frequency at start on one headset type.
 */
#include "level_flow/Setentaydos.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

void Setentaydos::OnStart() {
  HeadsetRuntime& headset = GetEngine().RequireService<HeadsetRuntime>();
  // Leaving here spares other headsets both requests, which the simulated one would log as
  // refused.
  if (headset.Type() != HeadsetType::OculusGo) return;
  headset.SetFoveation(FoveationLevel::High);
  headset.SetDisplayFrequency(72.0f);
}

void Setentaydos::Register(Registry& registry) {
  registry.Add<Setentaydos>("Setentaydos",
                            "On the Oculus Go: 72 Hz display and the highest foveation level");
}

}  // namespace eva
