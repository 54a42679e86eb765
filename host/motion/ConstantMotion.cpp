#include "host/motion/ConstantMotion.h"

#include <cstring>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

void ConstantMotion::Register(Registry& registry) {
  registry
      .Add<ConstantMotion>("ConstantMotion",
                           "Moves and turns its object at constant rates while enabled")
      .Field("linearRate", &ConstantMotion::linearRate)
      .Field("linearSpace", &ConstantMotion::linearSpace)
      .Field("angularRate", &ConstantMotion::angularRate)
      .Field("angularSpace", &ConstantMotion::angularSpace);
}

namespace {

bool SameBits(const Vec3& a, const Vec3& b) {
  return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

}  // namespace

void ConstantMotion::OnFrame() {
  const float dt = GetObject().GetWorld().GetEngine().GetTime().FrameTime();
  if (dt == 0.0f) return;
  if (dt != m_stepTime || !SameBits(angularRate, m_stepRate) || !SameBits(linearRate, m_stepLinear))
    Refresh(dt);
  SceneObject& o = GetObject();
  if (m_moves) o.Translate(linearRate * dt, linearSpace);
  if (m_turns) o.Rotate(m_step, angularSpace);
}

void ConstantMotion::Refresh(float dt) {
  m_stepTime = dt;
  m_stepRate = angularRate;
  m_stepLinear = linearRate;
  m_moves = linearRate != Vec3(0.0f);
  const float rate = glm::length(angularRate);
  m_turns = rate > 0.0f;
  if (m_turns) m_step = AngleAxis(rate * dt, angularRate / rate);
}

}  // namespace eva
