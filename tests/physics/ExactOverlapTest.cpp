// Trigger overlaps are exact: each step decides them by where the shapes are, so enter, stays and
// exit come in the very steps the geometry says, whatever the shapes, speeds and kinds of body,
// however many leave at once, and a collider that steps out and back in gets an exit and an
// enter. (Bullet's contact points, kept from earlier steps, once made exits come up to a dozen
// steps late and missed short excursions.)
//
// Every mover starts at z0 and moves along +z through a 2 m box volume (z from -1 to 1) at a
// steady speed; in physics step k (from 1) it is at z0 + v * k * 0.02 when the overlaps are
// decided: kinematic bodies and the capsule are moved in the step's physics-step hook, dynamic
// bodies by the solver in the step itself. The expected steps are computed from that and the
// shapes' extents along z.

#include <cmath>

#include "PhysicsTest.h"

namespace eva::test {
namespace {

constexpr double kStep = 0.02;
constexpr double kVolumeHalf = 1.0;

enum class Shape { Box, Sphere, Capsule, Mesh, Compound };
enum class Kind { Kinematic, Dynamic, Character };

struct Lane {
  const char* name;
  Shape shape;
  Kind kind;
  float speed;
  bool moverIsTrigger = false;  // the trigger moves (on a kinematic body) through a solid box
};

// One collider of a mover: its offset along z from the object and its half extent along z.
struct Part {
  double offset, half;
};

struct Steps {
  int enter = -1, exit = -1;
};

// The first step in which the part overlaps the volume, and the first after it in which it no
// longer does. Fails the test if a step puts a face within 1 mm of the volume's, where the
// geometry would not decide.
Steps Expected(double z0, double speed, const Part& p) {
  Steps s;
  for (int k = 1; k < 100000 && s.exit < 0; ++k) {
    const double z = z0 + p.offset + speed * kStep * k;
    const double front = z + p.half + kVolumeHalf, back = z - p.half - kVolumeHalf;
    if (std::fabs(front) < 1e-3 || std::fabs(back) < 1e-3)
      ADD_FAILURE() << "step " << k << " leaves a face within 1 mm of the volume's";
    const bool inside = front > 0.0 && back < 0.0;
    if (inside && s.enter < 0) s.enter = k;
    if (!inside && s.enter >= 0) s.exit = k;
  }
  return s;
}

// Enter, a stay in each step between, exit.
std::vector<StepSpy::Entry> Story(const Collider* other, Steps s) {
  std::vector<StepSpy::Entry> v{{Hook::TriggerEnter, other, s.enter}};
  for (int k = s.enter + 1; k < s.exit; ++k) v.push_back({Hook::TriggerStay, other, k});
  v.push_back({Hook::TriggerExit, other, s.exit});
  return v;
}

std::string Describe(const std::vector<StepSpy::Entry>& log) {
  std::string out;
  for (const StepSpy::Entry& e : log)
    if (e.hook != Hook::TriggerStay)
      out += std::string(HookName(e.hook)) + "@" + std::to_string(e.step) + " ";
  return out + "(" + std::to_string(log.size()) + " events)";
}

class ExactOverlap : public PhysicsTest {
 protected:
  World& W() { return engine.GetWorld(); }

  // A box volume of size (width, 2, 2) at the origin, with a spy.
  SceneObject& Volume(float width, bool trigger = true) {
    SceneObject& v = W().CreateObject("Volume", nullptr, false);
    v.SetPosition(Vec3(width * 0.5f - 1.0f, 0, 0));
    auto& box = W().AddComponent<BoxCollider>(v);
    box.isTrigger = trigger;
    box.size = Vec3(width, 2, 2);
    W().AddComponent<StepSpy>(v);
    v.SetActive(true);
    return v;
  }

  // A mover at (x, 0, z0); returns its colliders' parts.
  std::vector<Part> Mover(const Lane& lane, float x, float z0, SceneObject*& out) {
    SceneObject& o = W().CreateObject("Mover", nullptr, false);
    o.SetPosition(Vec3(x, 0, z0));
    std::vector<Part> parts;
    const Vec3 velocity(0, 0, lane.speed);
    if (lane.kind == Kind::Character) {
      auto& cc = W().AddComponent<CharacterController>(o);
      cc.radius = 0.3f;
      cc.height = 1.8f;
      parts.push_back({0.0, 0.3});
    } else {
      switch (lane.shape) {
        case Shape::Box:
          W().AddComponent<BoxCollider>(o).size = Vec3(0.5f);
          parts.push_back({0.0, 0.25});
          break;
        case Shape::Sphere:
          W().AddComponent<SphereCollider>(o).radius = 0.25f;
          parts.push_back({0.0, 0.25});
          break;
        case Shape::Capsule: {
          auto& c = W().AddComponent<CapsuleCollider>(o);
          c.radius = 0.25f;
          c.height = 1.0f;  // upright: 0.25 along z
          parts.push_back({0.0, 0.25});
          break;
        }
        case Shape::Mesh:
          W().AddComponent<MeshCollider>(o).mesh = "cube";
          // A kinematic body keeps the mesh; the solver moves its convex hull, 5 mm larger.
          parts.push_back({0.0, lane.kind == Kind::Dynamic ? 0.505 : 0.5});
          break;
        case Shape::Compound:
          for (float c : {-0.4f, 0.4f}) {
            auto& box = W().AddComponent<BoxCollider>(o);
            box.size = Vec3(0.3f);
            box.center = Vec3(0, 0, c);
            parts.push_back({c, 0.15});
          }
          break;
      }
      for (Component* c : o.Components())
        if (auto* col = dynamic_cast<Collider*>(c)) col->isTrigger = lane.moverIsTrigger;
      auto& rb = W().AddComponent<Rigidbody>(o);
      rb.SetUseGravity(false);
      if (lane.kind == Kind::Kinematic) {
        rb.SetKinematic(true);
      } else {
        rb.SetVelocity(velocity);
      }
    }
    if (lane.kind != Kind::Dynamic) W().AddComponent<StepMover>(o).velocity = velocity;
    W().AddComponent<StepSpy>(o);
    o.SetActive(true);
    out = &o;
    return parts;
  }

  std::vector<Collider*> CollidersOf(SceneObject& o) {
    std::vector<Collider*> v;
    for (Component* c : o.Components())
      if (auto* col = dynamic_cast<Collider*>(c)) v.push_back(col);
    return v;
  }
};

class ExactLanes : public ExactOverlap, public ::testing::WithParamInterface<Lane> {};

TEST_P(ExactLanes, EnterStaysAndExitInTheStepsTheGeometrySays) {
  const Lane& lane = GetParam();
  const float z0 = -2.5037f;
  SceneObject& volume = Volume(2.0f, !lane.moverIsTrigger);
  SceneObject* mover = nullptr;
  const std::vector<Part> parts = Mover(lane, 0.0f, z0, mover);
  const std::vector<Collider*> colliders = CollidersOf(*mover);
  ASSERT_EQ(colliders.size(), parts.size());
  int last = 0;
  std::vector<Steps> expected;
  for (const Part& p : parts) {
    expected.push_back(Expected(z0, lane.speed, p));
    last = std::max(last, expected.back().exit);
  }
  PhysicsSteps(last + 3);

  const StepSpy& volumeSpy = volume.Require<StepSpy>();
  const StepSpy& moverSpy = mover->Require<StepSpy>();
  const Collider* volumeCollider = volume.Find<Collider>();
  std::vector<StepSpy::Entry> moverSide;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::vector<StepSpy::Entry> want = Story(colliders[i], expected[i]);
    EXPECT_EQ(volumeSpy.With(colliders[i]), want)
        << "collider " << i << ": got " << Describe(volumeSpy.With(colliders[i])) << ", want "
        << Describe(want);
    for (StepSpy::Entry e : want) moverSide.push_back({e.hook, volumeCollider, e.step});
  }
  // The mover's object hears of each of its colliders' overlaps, in step order.
  std::stable_sort(moverSide.begin(), moverSide.end(),
                   [](const auto& a, const auto& b) { return a.step < b.step; });
  std::vector<StepSpy::Entry> got = moverSpy.log;
  std::stable_sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
    return a.step < b.step || (a.step == b.step && a.hook < b.hook);
  });
  std::stable_sort(moverSide.begin(), moverSide.end(), [](const auto& a, const auto& b) {
    return a.step < b.step || (a.step == b.step && a.hook < b.hook);
  });
  EXPECT_EQ(got, moverSide) << "got " << Describe(got) << ", want " << Describe(moverSide);
  EXPECT_EQ(physics->OverlapCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExactLanes,
    ::testing::Values(Lane{"BoxKinematic1", Shape::Box, Kind::Kinematic, 1.0f},
                      Lane{"BoxKinematic2", Shape::Box, Kind::Kinematic, 2.0f},
                      Lane{"BoxKinematic4", Shape::Box, Kind::Kinematic, 4.0f},
                      Lane{"SphereKinematic", Shape::Sphere, Kind::Kinematic, 2.0f},
                      Lane{"CapsuleKinematic", Shape::Capsule, Kind::Kinematic, 3.0f},
                      Lane{"MeshKinematic", Shape::Mesh, Kind::Kinematic, 2.0f},
                      Lane{"CompoundKinematic", Shape::Compound, Kind::Kinematic, 2.0f},
                      Lane{"BoxDynamic", Shape::Box, Kind::Dynamic, 2.0f},
                      Lane{"SphereDynamic", Shape::Sphere, Kind::Dynamic, 1.5f},
                      Lane{"MeshHullDynamic", Shape::Mesh, Kind::Dynamic, 2.0f},
                      Lane{"CompoundDynamic", Shape::Compound, Kind::Dynamic, 3.0f},
                      Lane{"CharacterCapsule1", Shape::Capsule, Kind::Character, 1.0f},
                      Lane{"CharacterCapsule3", Shape::Capsule, Kind::Character, 3.0f},
                      Lane{"TriggerMovesThroughASolid", Shape::Sphere, Kind::Kinematic, 2.0f,
                           true}),
    [](const ::testing::TestParamInfo<Lane>& i) { return std::string(i.param.name); });

TEST_F(ExactOverlap, ThirtyLanesLeavingInOneStepAllExitInThatStep) {
  constexpr int kLanes = 30;
  const float z0 = -2.5037f;
  SceneObject& volume = Volume(kLanes * 1.2f);
  std::vector<Collider*> movers;
  const Lane lane{"Box", Shape::Box, Kind::Kinematic, 2.0f};
  Part part{};
  for (int i = 0; i < kLanes; ++i) {
    SceneObject* o = nullptr;
    part = Mover(lane, static_cast<float>(i) * 1.2f, z0, o)[0];
    movers.push_back(CollidersOf(*o)[0]);
  }
  const Steps want = Expected(z0, lane.speed, part);
  PhysicsSteps(want.exit + 3);
  const StepSpy& spy = volume.Require<StepSpy>();
  for (const Collider* c : movers) EXPECT_EQ(spy.With(c), Story(c, want));
}

TEST_F(ExactOverlap, SteppingOutAndBackInGivesAnExitAndAnEnter) {
  // A box (0.5 m) inside the volume; its back face steps out 2 cm past the volume's face for one
  // step, then it comes back, then it leaves for good.
  SceneObject& volume = Volume(2.0f);
  SceneObject* mover = nullptr;
  Mover(Lane{"Box", Shape::Box, Kind::Kinematic, 0.0f}, 0.0f, 0.0f, mover);
  mover->Require<StepMover>().path = {Vec3(0, 0, 0),    Vec3(0, 0, 0.5f), Vec3(0, 0, 1.27f),
                                      Vec3(0, 0, 0.9f), Vec3(0, 0, 0.9f), Vec3(0, 0, 3.0f)};
  PhysicsSteps(8);
  const Collider* c = CollidersOf(*mover)[0];
  const std::vector<StepSpy::Entry> want{{Hook::TriggerEnter, c, 1}, {Hook::TriggerStay, c, 2},
                                         {Hook::TriggerExit, c, 3},  {Hook::TriggerEnter, c, 4},
                                         {Hook::TriggerStay, c, 5},  {Hook::TriggerExit, c, 6}};
  EXPECT_EQ(volume.Require<StepSpy>().With(c), want) << Describe(volume.Require<StepSpy>().With(c));
}

// Faces that touch overlap: a mover whose front face is `gap` short of the volume's face (negative:
// past it) overlaps it when the gap is under 0.1 mm.
struct Touching {
  const char* name;
  Shape shape;
  float gap;
  bool overlaps;
};

class TouchingFaces : public ExactOverlap, public ::testing::WithParamInterface<Touching> {};

TEST_P(TouchingFaces, CountAsOverlapping) {
  const Touching& t = GetParam();
  SceneObject& volume = Volume(2.0f);
  SceneObject* mover = nullptr;
  // Every listed shape reaches 0.25 m ahead of its centre along z.
  const float z = -1.0f - 0.25f - t.gap;
  Mover(Lane{"", t.shape, Kind::Kinematic, 0.0f}, 0.0f, z, mover);
  PhysicsSteps(1);
  EXPECT_EQ(volume.Require<StepSpy>().log.size(), t.overlaps ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, TouchingFaces,
    ::testing::Values(Touching{"BoxInside", Shape::Box, -1e-3f, true},
                      Touching{"BoxTouching", Shape::Box, 0.0f, true},
                      Touching{"BoxWithin01mm", Shape::Box, 5e-5f, true},
                      Touching{"BoxHalfAMillimetreOff", Shape::Box, 5e-4f, false},
                      Touching{"SphereTouching", Shape::Sphere, 0.0f, true},
                      Touching{"SphereHalfAMillimetreOff", Shape::Sphere, 5e-4f, false},
                      Touching{"CapsuleTouching", Shape::Capsule, 0.0f, true},
                      Touching{"CapsuleHalfAMillimetreOff", Shape::Capsule, 5e-4f, false}),
    [](const ::testing::TestParamInfo<Touching>& i) { return std::string(i.param.name); });

TEST_F(ExactOverlap, ATriggerNeverOverlapsTheCollidersOfItsOwnBody) {
  // A kinematic body of a solid box and a trigger sphere around it, and a compound one of two
  // boxes with a trigger on a child: each trigger only hears of the volume.
  SceneObject& volume = Volume(2.0f);
  for (const bool compound : {false, true}) {
    SceneObject& o = W().CreateObject("Body", nullptr, false);
    o.SetPosition(Vec3(compound ? 0.5f : -0.5f, 0, 0));
    W().AddComponent<BoxCollider>(o).size = Vec3(0.3f);
    if (compound) W().AddComponent<BoxCollider>(o).center = Vec3(0, 0.5f, 0);
    W().AddComponent<Rigidbody>(o).SetKinematic(true);
    W().AddComponent<StepSpy>(o);
    SceneObject& aura = W().CreateObject("Aura", &o, false);
    auto& sphere = W().AddComponent<SphereCollider>(aura);
    sphere.isTrigger = true;
    sphere.radius = 0.4f;
    W().AddComponent<StepSpy>(aura);
    aura.SetActive(true);
    o.SetActive(true);
    PhysicsSteps(2);
    EXPECT_EQ(aura.Require<StepSpy>().log.size(), 2u) << "enter and stay with the volume only";
    EXPECT_EQ(aura.Require<StepSpy>().With(volume.Find<Collider>()).size(), 2u);
  }
}

}  // namespace
}  // namespace eva::test
