// Steady state allocates nothing: starting tweens once the pool has grown (a marker whose move
// and turn are restarted every frame, tweens ending and starting again), and the screen fade's
// routine step at the end of every frame. Every allocation of this test program is counted.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "host/render/Material.h"
#include "host/tween/Tweens.h"
#include "locomotion/VRFadeScript.h"
#include "support/HostTest.h"

namespace {
std::atomic<std::int64_t> g_allocations{0};
}  // namespace

// (GCC pairs the replaced operators with the library's when it inlines them and warns of a
// mismatch that is not there.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every form a library may call is replaced, so that each allocation is counted and each
// release goes where its allocation came from (the address sanitizer checks the pairing).
namespace {
void* Counted(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace eva::test {
namespace {

std::int64_t Allocations() {
  return g_allocations.load(std::memory_order_relaxed);
}

class SteadyState : public HostTest {};

TEST_F(SteadyState, TweenStartsReuseThePool) {
  std::vector<SceneObject*> markers;
  for (int i = 0; i < 50; ++i) {
    markers.push_back(&world().CreateObject("Marker"));
    markers.back()->SetActive(true);
  }
  Tweens& tweens = Tweens::Of(engine);
  const auto frame = [&](int k) {
    for (SceneObject* m : markers) {
      tweens.Move(*m, {static_cast<float>(k), 0, 1}, 0.05f);
      tweens.LookAt(*m, {0, 0, 0}, 0.1f);
      if (k % 3 == 0) tweens.Rotate(*m, {0, 10.0f * static_cast<float>(k), 0}, 0.0f);
    }
    StepFrames(1);
  };
  for (int k = 0; k < 10; ++k) frame(k);  // the pool grows
  const std::int64_t before = Allocations();
  std::int64_t afterStarts = 0;
  for (int k = 10; k <= 100; ++k) {
    frame(k);
    if (k == 10) afterStarts = Allocations();
  }
  EXPECT_EQ(afterStarts, before);
  EXPECT_EQ(Allocations(), before);
  EXPECT_EQ(tweens.Count(), 100u);
}

TEST_F(SteadyState, FadeStepsAllocateNothing) {
  Load(R"({"objects": [{"name": "Head", "id": "head",
    "components": [{"kind": "VRFadeScript", "fields": {"fadeTime": 2}}]}]})");
  StepFrames(2);
  auto& fade = Get<VRFadeScript>("head");
  fade.StartRoutine(fade.FadeIn(1.0f));
  StepFrames(2);
  ASSERT_TRUE(fade.isFading);
  const std::int64_t before = Allocations();
  StepFrames(60);
  EXPECT_EQ(Allocations(), before);
  EXPECT_TRUE(fade.isFading);
  EXPECT_LT(fade.fadeMaterial->color.a, 0.2f);
}

}  // namespace
}  // namespace eva::test
