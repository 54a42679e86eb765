#pragma once
// The constant-motion component: while live it moves its object by `linearRate` (units per
// second) and turns it by `angularRate` (degrees per second) times the scaled frame time, once
// per frame. Disabled, or at time scale 0, the object keeps its pose. The angular rate is an
// angular velocity: each axis component is a rate about that axis, and a rate about several
// axes turns about their combined axis, so the result does not depend on the frame rate.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/SceneObject.h"

namespace eva {

class Registry;

class ConstantMotion : public Component {
 public:
  static constexpr std::string_view kTypeName = "ConstantMotion";
  static void Register(Registry& registry);

  Vec3 linearRate{0.0f};
  Space linearSpace = Space::Self;
  Vec3 angularRate{0.0f};
  Space angularSpace = Space::Self;

  void OnFrame() override;

 private:
  void Refresh(float dt);

  // What one frame does, kept while the frame time and the rates stay the same (a fixed frame
  // rate): a frame then costs a quaternion product instead of building an axis-angle rotation.
  // Rates are compared bit for bit, so any write to them is seen.
  Quat m_step{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 m_stepRate{0.0f};
  Vec3 m_stepLinear{0.0f};
  float m_stepTime = 0.0f;
  bool m_turns = false;
  bool m_moves = false;
};

}  // namespace eva
