/*
 * Builds the component registry for navigation tests once, on first use, and measures distances
 * that leave out height.
 */
#include "NavTestContext.h"

#include <cmath>

namespace eva::test {

const Registry& NavTestRegistry() {
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    r.Add<Chaser>("Chaser").Field("target", &Chaser::target);
    return r;
  }();
  return registry;
}

float Flat(const Vec3& a, const Vec3& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace eva::test
