#pragma once
// The host test context with the game's services, for navigation tests: `nav` is the navigation
// service, fixtures are in tests/fixtures/navigation.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "host/navigation/NavMeshAgent.h"
#include "host/navigation/NavigationService.h"
#include "support/HostTest.h"

namespace eva::test {

class NavTest : public HostTest {
 protected:
  void SetUp() override {
    UseServices();
    nav = &engine.RequireService<NavigationService>();
  }
  void Seconds(double s) { StepFrames(static_cast<int>(s * kFps + 0.5)); }
  NavMeshAgent& Agent(std::string_view id) { return Get<NavMeshAgent>(id); }
  // Warning lines that contain `text`.
  std::size_t Warnings(std::string_view text) {
    return engine.Log().CountContaining(LogLevel::Warning, text);
  }

  NavigationService* nav = nullptr;
};

// Distance in the horizontal plane.
inline float Flat(const Vec3& a, const Vec3& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace eva::test
