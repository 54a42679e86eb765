// LineArcSystem: point counts with the banker's rounding of smoothness, the straight line crowded
// to the end, the symmetric arc, colours and their alpha, the object moved to the start, hiding,
// test mode on the physics step, and a missing line strip.
#include "locomotion/LineArcSystem.h"

#include <cmath>

#include <gtest/gtest.h>

#include "host/render/Material.h"
#include "host/render/Renderers.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

constexpr const char* kArc = R"({"objects": [
  {"name": "Arc", "id": "arc", "components": [
    {"kind": "LineRenderer"},
    {"kind": "LineArcSystem"}]},
  {"name": "Hand", "id": "hand", "position": [1, 1, 0]},
  {"name": "Floor", "id": "floor", "position": [1, 0, 6]}]})";

class ArcLine : public HostTest {
 protected:
  void SetUp() override {
    Load(kArc);
    StepFrames(1);  // start-up
    arc = &Get<LineArcSystem>("arc");
    line = &Get<LineRenderer>("arc");
  }
  LineArcSystem* arc = nullptr;
  LineRenderer* line = nullptr;
};

TEST_F(ArcLine, PointCountsRoundHalvesToEven) {
  struct Case {
    float smoothness;
    std::size_t points;
  };
  for (const Case c : {Case{0, 3}, Case{-4, 3}, Case{0.5f, 3}, Case{1, 3}, Case{1.4f, 3},
                       Case{1.5f, 6}, Case{2.5f, 6}, Case{2.51f, 9}, Case{3.5f, 12}, Case{10, 30},
                       Case{50, 150}, Case{std::nanf(""), 3}, Case{1e9f, 3000}}) {
    SCOPED_TRACE(c.smoothness);
    arc->smoothness = c.smoothness;
    arc->CreateLine({0, 0, 0}, {0, 0, 1}, {0, 1, 0, 1});
    ASSERT_EQ(line->positions.size(), c.points);
    EXPECT_EQ(line->positions.front(), Vec3(0, 0, 0));
    EXPECT_EQ(line->positions.back(), Vec3(0, 0, 1));
  }
  // Four control points: a cubic sampled at t = 0, 1/3, 2/3, 1.
  const auto cubic =
      LineArcSystem::MakeSmoothCurve({{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {3, 0, 0}}, 0);
  ASSERT_EQ(cubic.size(), 4u);
  EXPECT_NEAR(cubic[1].x, 3 * (2.0f / 9 + 1.0f / 27), 1e-6f);  // 3(1-t)t^2 * 3 + t^3 * 3
  EXPECT_NEAR(cubic[1].y, 3 * (4.0f / 9 + 2.0f / 9), 1e-6f);   // (3(1-t)^2 t + 3(1-t)t^2) * 3
  EXPECT_TRUE(LineArcSystem::MakeSmoothCurve({}, 5).empty());
}

// AppogeePoint 0 and no offset: the middle control point is the start, so the line is straight
// with point i at t^2 of the way, t = i / 29 for 30 points: gaps grow towards the end.
TEST_F(ArcLine, StraightLineIsCrowdedTowardTheEnd) {
  arc->smoothness = 10;
  const Vec3 start{1, 2, 3};
  arc->CreateLine(start, start + Vec3(0, 0, 841), {1, 0, 0, 1});
  ASSERT_EQ(line->positions.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    const Vec3 p = line->positions[i];
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    // 841 t^2 = i^2; t = i / 29 is not exact in float, nor the interpolation.
    EXPECT_NEAR(p.z, 3.0f + static_cast<float>(i * i), 2e-3f) << i;
  }
  EXPECT_NEAR(line->positions[1].z - line->positions[0].z, 1.0f, 2e-3f);
  EXPECT_NEAR(line->positions[29].z - line->positions[28].z, 57.0f, 2e-3f);
}

// AppogeePoint 0.5 and curveOffset.y 2: symmetric, peaking 1 above the chord's midpoint. The
// default smoothness gives start, the midpoint of the curve and end.
TEST_F(ArcLine, SymmetricArcPeaksAtHalfTheOffset) {
  arc->AppogeePoint = 0.5f;
  arc->curveOffset = {7, 2};  // x is not used
  arc->CreateLine({0, 1, 0}, {4, 1, 8}, {0, 1, 0, 1});
  ASSERT_EQ(line->positions.size(), 3u);
  EXPECT_EQ(line->positions[0], Vec3(0, 1, 0));
  EXPECT_EQ(line->positions[1], Vec3(2, 2, 4));
  EXPECT_EQ(line->positions[2], Vec3(4, 1, 8));
  EXPECT_EQ(arc->thePoints[1], Vec3(2, 3, 4));
  arc->smoothness = 3;  // 9 points, symmetric about the middle one
  arc->CreateLine({0, 1, 0}, {4, 1, 8}, {0, 1, 0, 1});
  ASSERT_EQ(line->positions.size(), 9u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(line->positions[i].y, line->positions[8 - i].y, 1e-6f);
  EXPECT_FLOAT_EQ(line->positions[4].y, 2.0f);
}

// CreateLine shows the line, moves the object to the start and colours the line's own material
// with the colour's red, green and blue and the alpha `Alpha`; SetColor takes all four.
TEST_F(ArcLine, ShowsMovesAndColours) {
  EXPECT_FALSE(line->Enabled());  // hidden after start-up
  EXPECT_EQ(arc->thePoints[0], Vec3(0));
  const Vec3 hand = Obj("hand").Position(), floor = Obj("floor").Position();
  arc->CreateLine(hand, floor, {0, 1, 0, 1});
  EXPECT_TRUE(line->Enabled());
  EXPECT_EQ(Obj("arc").Position(), hand);
  EXPECT_EQ(line->OwnMaterial().color, (Color{0, 1, 0, 0}));  // Alpha 0 by default
  EXPECT_EQ(arc->cachedRenderer.TryGet(), line);
  arc->Alpha = 0.7f;
  arc->CreateLine(floor, hand, {1, 0, 0, 0.2f});
  EXPECT_EQ(line->OwnMaterial().color, (Color{1, 0, 0, 0.7f}));
  EXPECT_EQ(Obj("arc").Position(), floor);
  arc->SetColor({0, 0, 1, 0.5f});
  EXPECT_EQ(line->OwnMaterial().color, (Color{0, 0, 1, 0.5f}));
  arc->HideLine();
  EXPECT_FALSE(line->Enabled());
  EXPECT_EQ(line->positions.size(), 3u);  // the points stay
  EXPECT_EQ(line->positions.back(), hand);
  EXPECT_EQ(Errors(), 0u) << LogText();
}

TEST_F(ArcLine, TestModeLaysTheLineAtEveryPhysicsStep) {
  arc->TestMode = true;
  arc->LineStart = Obj("hand");
  arc->LineEnd = Obj("floor");
  arc->TestColor = {1, 1, 0, 1};
  PhysicsSteps(1);
  EXPECT_TRUE(line->Enabled());
  EXPECT_EQ(line->positions.front(), Obj("hand").Position());
  Obj("floor").SetPosition({5, 0, 5});
  PhysicsSteps(1);
  EXPECT_EQ(line->positions.back(), Vec3(5, 0, 5));
  EXPECT_EQ(line->OwnMaterial().color, (Color{1, 1, 0, 0}));
}

// Without a line strip on its object the start-up hook fails with one error line naming the
// field, and so does each call that needs it; nothing else breaks.
TEST(ArcLineWithoutStrip, FailsWithOneLinePerCall) {
  HostContext h;
  h.Load(
      R"({"objects": [{"name": "Arc", "id": "arc", "components": [{"kind": "LineArcSystem"}]}]})");
  h.StepFrames(2);
  EXPECT_EQ(h.ErrorsContaining("myLine"), 1u) << h.LogText();
  auto& arc = h.Get<LineArcSystem>("arc");
  EXPECT_THROW(arc.CreateLine({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1}), EngineError);
}

}  // namespace
}  // namespace eva::test
