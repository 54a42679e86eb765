// Transform conventions: Euler angles in degrees, world and local poses through a parent chain.
#include <random>

#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

void ExpectVec(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

struct EulerCase {
  Vec3 euler;
  Vec3 forward;
};

class EulerAngles : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerAngles, RoundTripAndDirections) {
  const EulerCase& c = GetParam();
  const Quat q = QuatFromEuler(c.euler);
  ExpectVec(q * kForward, c.forward);
  const Vec3 back = EulerFromQuat(q);
  ExpectVec(QuatFromEuler(back) * kForward, c.forward);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(back[i], 0.0f);
    EXPECT_LT(back[i], 360.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EulerAngles,
                         ::testing::Values(EulerCase{{0, 0, 0}, {0, 0, 1}},
                                           EulerCase{{0, 90, 0}, {1, 0, 0}},
                                           EulerCase{{0, -90, 0}, {-1, 0, 0}},
                                           EulerCase{{90, 0, 0}, {0, -1, 0}},
                                           EulerCase{{0, 0, 45}, {0, 0, 1}},
                                           EulerCase{{30, 180, 0}, {0, -0.5f, -0.8660254f}}));

TEST(Transform, WorldAndLocalThroughAParentChain) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& parent = w.CreateObject("P");
  parent.SetPosition({10, 0, 0});
  parent.SetEulerAngles({0, 90, 0});
  parent.SetLocalScale({2, 2, 2});
  SceneObject& child = w.CreateObject("C", &parent);
  child.SetLocalPosition({0, 0, 1});
  ExpectVec(child.Position(), {12, 0, 0});  // scaled, then turned to +X
  ExpectVec(child.Forward(), {1, 0, 0});
  child.SetPosition({10, 4, 0});
  ExpectVec(child.LocalPosition(), {0, 2, 0});
  const std::uint64_t stamp = child.PoseStamp();
  parent.Translate({0, 0, 1});  // own axes: forward is +X
  ExpectVec(parent.Position(), {11, 0, 0});
  EXPECT_NE(child.PoseStamp(), stamp);  // a parent's move moves the child
  child.Rotate({0, 1, 0}, 90, Space::World);
  ExpectVec(child.Forward(), {0, 0, -1});
  ExpectVec(child.EulerAngles(), {0, 180, 0});
}

// The world pose recomputed from the locals alone, the way the cache must agree with.
struct Pose {
  Vec3 position{0.0f};
  Quat rotation{1, 0, 0, 0};
  Vec3 scale{1.0f};
};
Pose Reference(const SceneObject& o) {
  if (o.Parent() == nullptr) return {o.LocalPosition(), o.LocalRotation(), o.LocalScale()};
  const Pose p = Reference(*o.Parent());
  return {p.position + p.rotation * (p.scale * o.LocalPosition()),
          glm::normalize(p.rotation * o.LocalRotation()), p.scale * o.LocalScale()};
}

void ExpectPose(const SceneObject& o, const Pose& want, float tolerance) {
  SCOPED_TRACE(o.Path());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(o.Position()[i], want.position[i], tolerance);
    EXPECT_NEAR(o.LossyScale()[i], want.scale[i], tolerance);
  }
  EXPECT_NEAR(std::fabs(glm::dot(o.Rotation(), want.rotation)), 1.0f, 1e-5f);
}

// Random edits of a small forest (moves, turns, scales, world-space sets, re-parenting with and
// without keeping the world pose), every object read after every edit: a stale cached pose
// anywhere shows up as a difference from the pose recomputed from the locals.
TEST(Transform, CachedWorldPosesFollowEveryKindOfChange) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  std::vector<SceneObject*> objects;
  for (int i = 0; i < 24; ++i)
    objects.push_back(&w.CreateObject(
        "O" + std::to_string(i),
        i % 6 == 0 ? nullptr
                   : objects[static_cast<std::size_t>(i - 1 - (i % 6 >= 2 ? i % 2 : 0))]));
  std::mt19937 rng(7);
  const auto pick = [&] { return objects[rng() % objects.size()]; };
  const auto value = [&] { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng); };
  const auto vec = [&] { return Vec3(value(), value(), value()); };
  for (int step = 0; step < 600; ++step) {
    SceneObject& o = *pick();
    // Only some of the objects are read between edits, so stale subtrees pile up.
    switch (rng() % 10) {
      case 0:
        o.SetLocalPosition(vec());
        break;
      case 1:
        o.SetLocalRotation(QuatFromEuler(vec() * 90.0f));
        break;
      case 2:
        o.SetLocalScale(Vec3(1.0f) + 0.2f * vec());
        break;
      case 3:
        o.SetPosition(vec());
        break;
      case 4:
        o.SetRotation(QuatFromEuler(vec() * 90.0f));
        break;
      case 5:
        o.Rotate(vec() * 30.0f, rng() % 2 ? Space::Self : Space::World);
        break;
      case 6:
        o.Translate(vec(), rng() % 2 ? Space::Self : Space::World);
        break;
      case 7:
      case 8: {
        SceneObject* parent = rng() % 5 == 0 ? nullptr : pick();
        if (parent == &o || (parent != nullptr && parent->IsDescendantOf(o))) break;
        const Pose before = Reference(o);
        const bool keep = rng() % 2 == 0;
        o.SetParent(parent, keep);
        if (keep) ExpectPose(o, before, 2e-3f);
        break;
      }
      default:
        break;
    }
    for (std::size_t i = rng() % 3; i < objects.size(); i += 1 + rng() % 4)
      ExpectPose(*objects[i], Reference(*objects[i]), 1e-3f);
  }
  EXPECT_EQ(engine.Log().ErrorCount(), 0u);
}

TEST(Transform, DeepChainTurnsCompose) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject* link = nullptr;
  std::vector<SceneObject*> chain;
  for (int i = 0; i < 64; ++i) {
    link = &w.CreateObject("L", link);
    if (i > 0) link->SetLocalPosition({0, 0, 1});
    chain.push_back(link);
  }
  ExpectVec(chain.back()->Position(), {0, 0, 63});
  // A quarter turn of the root about Y swings the whole chain onto +X; a half turn of link 31
  // (about its own Y) folds the rest of the chain back on itself.
  chain[0]->Rotate({0, 1, 0}, 90);
  ExpectVec(chain.back()->Position(), {63, 0, 0});
  ExpectVec(chain[40]->Position(), {40, 0, 0});
  chain[31]->Rotate({0, 1, 0}, 180);
  ExpectVec(chain.back()->Position(), {-1, 0, 0});
  ExpectVec(chain.back()->Forward(), {-1, 0, 0});
  ExpectVec(chain.back()->Right(), {0, 0, 1});
  chain[0]->SetLocalScale({2, 2, 2});
  ExpectVec(chain.back()->Position(), {-2, 0, 0});
  ExpectVec(chain[31]->Position(), {62, 0, 0});
}

TEST(Transform, ReparentingKeepsWorldOrLocalPose) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& parent = w.CreateObject("P");
  parent.SetPosition({10, 0, 0});
  parent.SetEulerAngles({0, 90, 0});
  parent.SetLocalScale({2, 2, 2});
  SceneObject& a = w.CreateObject("A");
  a.SetPosition({10, 0, 4});
  a.SetLocalScale({4, 4, 4});
  a.SetParent(&parent, true);  // world pose kept: locals in the parent's frame
  ExpectVec(a.Position(), {10, 0, 4});
  ExpectVec(a.LocalPosition(), {-2, 0, 0});
  ExpectVec(a.LossyScale(), {4, 4, 4});
  ExpectVec(a.LocalScale(), {2, 2, 2});
  ExpectVec(a.Forward(), {0, 0, 1});
  SceneObject& b = w.CreateObject("B");
  b.SetLocalPosition({0, 0, 1});
  b.SetParent(&parent, false);  // locals kept: the world pose follows the parent
  ExpectVec(b.Position(), {12, 0, 0});
  ExpectVec(b.Forward(), {1, 0, 0});
  ExpectVec(b.LossyScale(), {2, 2, 2});
  b.SetParent(nullptr, true);
  ExpectVec(b.LocalPosition(), {12, 0, 0});
  parent.Translate({0, 5, 0}, Space::World);
  ExpectVec(a.Position(), {10, 5, 4});
  ExpectVec(b.Position(), {12, 0, 0});
}

// A watched object is listed once per drain whenever its world pose changed, by its own move or
// any parent's, also when nothing read its pose in between.
TEST(Transform, WatchedObjectsAreDrainedOncePerChange) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& root = w.CreateObject("Root");
  SceneObject& mid = w.CreateObject("Mid", &root);
  SceneObject& hand = w.CreateObject("Hand", &mid);
  SceneObject& other = w.CreateObject("Other");
  w.WatchPose(hand, true);
  const auto drain = [&] {
    std::vector<std::string> moved;
    w.DrainMovedObjects([&](SceneObject& o) { moved.push_back(o.Name()); });
    return moved;
  };
  using Names = std::vector<std::string>;
  drain();
  root.Translate({1, 0, 0});
  mid.Rotate({0, 1, 0}, 10);
  root.Translate({1, 0, 0});
  EXPECT_EQ(drain(), Names{"Hand"});
  root.Translate({1, 0, 0});  // nothing read Hand since the last change
  EXPECT_EQ(drain(), Names{"Hand"});
  other.Translate({1, 0, 0});
  EXPECT_EQ(drain(), Names{});
  const std::uint64_t stamp = hand.PoseStamp();
  EXPECT_EQ(hand.PoseStamp(), stamp);  // no change between two reads: the same stamp
  mid.SetLocalScale({2, 2, 2});
  EXPECT_NE(hand.PoseStamp(), stamp);
  hand.SetParent(&other, true);  // watched counts move with the object
  drain();
  root.Translate({1, 0, 0});
  EXPECT_EQ(drain(), Names{});
  other.Rotate({0, 1, 0}, 5);
  EXPECT_EQ(drain(), Names{"Hand"});
  w.WatchPose(hand, false);
  other.Rotate({0, 1, 0}, 5);
  EXPECT_EQ(drain(), Names{});
}

// Reading inside hooks: a frame hook that moves a parent is seen at once by a later hook reading
// the child in the same pass.
TEST(Transform, HooksReadPosesAfterAParentMovedInTheSamePass) {
  Engine engine(TestRegistry());
  World& w = engine.GetWorld();
  SceneObject& carrier = w.CreateObject("Carrier");
  SceneObject& rider = w.CreateObject("Rider", &carrier);
  rider.SetLocalPosition({0, 1, 0});
  auto& mover = w.AddComponent<Recorder>(carrier);
  auto& reader = w.AddComponent<Recorder>(rider);
  std::vector<Vec3> seen;
  mover.onFrame = [&](Recorder&) {
    carrier.Translate({1, 0, 0}, Space::World);
    seen.push_back(rider.Position());  // read in the hook that moved it
  };
  reader.onFrame = [&](Recorder&) {
    seen.push_back(rider.Position());
    carrier.Rotate({0, 0, 1}, 90);  // moves the parent from the child's hook
    seen.push_back(rider.Position());
  };
  engine.Step(1.0 / 72.0);
  ASSERT_EQ(seen.size(), 3u);
  ExpectVec(seen[0], {1, 1, 0});
  ExpectVec(seen[1], {1, 1, 0});
  ExpectVec(seen[2], {0, 0, 0});
}

}  // namespace
}  // namespace eva::test
