/*
 * Hands a scale set in scene data to the headset runtime once, at start; changing the field later
 * has no effect by itself.
 */
#include "level_flow/RenderScale.h"

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

void RenderScale::OnStart() {
  GetEngine().RequireService<HeadsetRuntime>().SetEyeTextureScale(m_RenderScale);
}

void RenderScale::Register(Registry& registry) {
  registry.Add<RenderScale>("RenderScale", "Sets the eye-texture resolution scale when it starts")
      .Field("m_RenderScale", &RenderScale::m_RenderScale);
}

}  // namespace eva
