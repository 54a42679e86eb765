#include "host/motion/ConstantMotion.h"

#include "host/core/Registry.h"
#include "host/core/Time.h"

namespace eva {

void ConstantMotion::Register(Registry& registry) {
  registry
      .Add<ConstantMotion>("ConstantMotion",
                           "Moves and turns its object at constant rates while enabled")
      .Field("linearRate", &ConstantMotion::linearRate)
      .Field("linearSpace", &ConstantMotion::linearSpace)
      .Field("angularRate", &ConstantMotion::angularRate)
      .Field("angularSpace", &ConstantMotion::angularSpace)
      .Operation("SetLinearRate", &ConstantMotion::SetLinearRate)
      .Operation("SetAngularRate", &ConstantMotion::SetAngularRate);
}

void ConstantMotion::OnFrame() {
  const float dt = GetTime().FrameTime();
  if (dt == 0.0f) return;
  SceneObject& o = GetObject();
  if (linearRate != Vec3(0.0f)) o.Translate(linearRate * dt, linearSpace);
  const float rate = glm::length(angularRate);
  if (rate > 0.0f) o.Rotate(angularRate / rate, rate * dt, angularSpace);
}

}  // namespace eva
