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
//
// The pass keeps each mover's rates, spaces and the turn of one frame in its own array, so that
// a frame reads that array and the objects' transforms and never the components: at run time
// the rates and spaces change through their setters (scene data sets them before start-up).

#include <cstdint>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/SceneObject.h"

namespace eva {

class Engine;
class Registry;
class ConstantMotionPass;

// Installs the pass that moves every ConstantMotion of `engine` (an engine service, installed with
// the others). Without it a ConstantMotion's start-up and enable are failed engine calls.
void AddConstantMotionPass(Engine& engine);

class ConstantMotion : public Component {
 public:
  static constexpr std::string_view kTypeName = "ConstantMotion";
  static void Register(Registry& registry);

  const Vec3& LinearRate() const { return linearRate; }
  Space LinearSpace() const { return linearSpace; }
  const Vec3& AngularRate() const { return angularRate; }
  Space AngularSpace() const { return angularSpace; }

  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;

  // Also operations for scene bindings: `"call": "lift#ConstantMotion", "operation":
  // "SetLinearRate", "argument": [0, 1, 0]`. Seen by the pass from the next motion on.
  void SetLinearRate(Vec3 rate);
  void SetAngularRate(Vec3 rate);
  void SetLinearSpace(Space space);
  void SetAngularSpace(Space space);

 private:
  friend class ConstantMotionPass;
  void Changed();

  Vec3 linearRate{0.0f};
  Space linearSpace = Space::Self;
  Vec3 angularRate{0.0f};
  Space angularSpace = Space::Self;
  // Where it is in its engine's pass: index + 1 among the movers, all ones while waiting to
  // join, 0 when not in it. What a frame does (the turn of one frame) lives in the pass.
  std::uint32_t m_passSlot = 0;
};

}  // namespace eva
