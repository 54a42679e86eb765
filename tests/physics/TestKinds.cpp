/*
 * Builds one registry on the first call and hands out that same instance afterwards: the regular
 * kinds go in first, then the test-only components, two of them with a field exposed by name.
 */
#include "PhysicsTestContext.h"

namespace eva::test {

const Registry& TestRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    r.Add<TriggerSpy>("TriggerSpy");
    r.Add<CollisionSpy>("CollisionSpy");
    r.Add<HitSpy>("HitSpy");
    r.Add<AxisWalker>("AxisWalker").Field("speed", &AxisWalker::speed);
    r.Add<DisableOtherOnEnter>("DisableOtherOnEnter");
    r.Add<DeactivateSelfOnEnter>("DeactivateSelfOnEnter");
    r.Add<StepSpy>("StepSpy");
    r.Add<StepMover>("StepMover");
    r.Add<VelocityKeeper>("VelocityKeeper").Field("velocity", &VelocityKeeper::velocity);
    return r;
  }();
  return registry;
}

}  // namespace eva::test
