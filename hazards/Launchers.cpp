/*
 * Answers the launcher template's trigger question, looking the headset runtime up afresh on each
 * call and keeping no pointer.
 */
#include "hazards/Launchers.h"

#include "host/core/Engine.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

bool PrimaryTriggerWentDown(const Component& launcher) {
  const auto* headset = launcher.GetEngine().FindService<HeadsetRuntime>();
  return headset != nullptr &&
         headset->GetDown(RuntimeButton::PrimaryIndexTrigger, headset->ActiveController());
}

}  // namespace eva
