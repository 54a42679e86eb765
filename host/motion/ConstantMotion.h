#pragma once
// The constant-motion component: while live it moves its object by `linearRate` (units per
// second) and turns it by `angularRate` (degrees per second) times the scaled frame time, once
// per frame. Disabled, or at time scale 0, the object keeps its pose. The angular rate is an
// angular velocity: each axis component is a rate about that axis, and a rate about several
// axes turns about their combined axis, so the result does not depend on the frame rate.
// Bindings change the rates through SetLinearRate and SetAngularRate.
//
// It has no frame hook: every live, started ConstantMotion of an engine moves in one pass after
// the frame hooks and routines (the engine services' after-routines phase), in scene order. A
// pass over a dense list costs a fraction of a frame hook per component, which matters for the
// thousands of spinning props a level has. One enabled during the frame hooks or routines
// therefore already moves in that frame; one disabled there does not.

#include <cstdint>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/SceneObject.h"

namespace eva {

class Registry;
class ConstantMotionPass;

class ConstantMotion : public Component {
 public:
  static constexpr std::string_view kTypeName = "ConstantMotion";
  static void Register(Registry& registry);

  Vec3 linearRate{0.0f};
  Space linearSpace = Space::Self;
  Vec3 angularRate{0.0f};
  Space angularSpace = Space::Self;

  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;

  // Operations for scene bindings: `"call": "lift#ConstantMotion", "operation":
  // "SetLinearRate", "argument": [0, 1, 0]`.
  void SetLinearRate(Vec3 rate) { linearRate = rate; }
  void SetAngularRate(Vec3 rate) { angularRate = rate; }

 private:
  friend class ConstantMotionPass;
  void Move(float dt);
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
  std::uint32_t m_passSlot = 0;  // index + 1 in the pass, 0: not in it
};

}  // namespace eva
