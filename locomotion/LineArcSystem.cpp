/*
 * Turns two end points into a curved strip of points. OnStart has to find the strip before
 * CreateLine, SetColor or HideLine run, since each of them may reach through myLine. CreateLine
 * builds the three control points, colours the line and has Sample write the curve into the
 * renderer; MakeSmoothCurve feeds the same Sample with a control polygon of its caller's size.
 */
#include "locomotion/LineArcSystem.h"

#include <cmath>

#include "host/core/Registry.h"
#include "host/render/Renderers.h"

namespace eva {

void LineArcSystem::Register(Registry& registry) {
  registry
      .Add<LineArcSystem>("LineArcSystem",
                          "Curved pointer line: a Bezier arc laid on the line strip of its object")
      .Field("myLine", &LineArcSystem::myLine)
      .Field("curveOffset", &LineArcSystem::curveOffset)
      .Field("smoothness", &LineArcSystem::smoothness)
      .Field("AppogeePoint", &LineArcSystem::AppogeePoint)
      .Field("Alpha", &LineArcSystem::Alpha)
      .Field("cachedRenderer", &LineArcSystem::cachedRenderer)
      .Field("TestMode", &LineArcSystem::TestMode)
      .Field("LineStart", &LineArcSystem::LineStart)
      .Field("LineEnd", &LineArcSystem::LineEnd)
      .Field("TestColor", &LineArcSystem::TestColor)
      .Operation("HideLine", &LineArcSystem::HideLine)
      .Operation("SetColor", &LineArcSystem::SetColor);
}

void LineArcSystem::OnStart() {
  thePoints = {};
  // Replaces whatever reference the scene stored in myLine, so the strip has to be on this object.
  myLine = FindComponent<LineRenderer>();
  myLine->SetEnabled(false);
}

void LineArcSystem::OnPhysicsStep() {
  if (TestMode) CreateLine(LineStart->Position(), LineEnd->Position(), TestColor);
}

int LineArcSystem::Resolution(float smoothness) {
  float s = smoothness >= 1.0f ? smoothness : 1.0f;  // NaN too
  if (s > kMaxSmoothness) s = kMaxSmoothness;
  // 2.5 splits into 2 and 0.5 and stays 2, as 2 is even; 3.5 splits into 3 and 0.5 and becomes 4.
  // The limit above keeps the cast to int in range, even for infinity.
  const float whole = std::floor(s);
  const float part = s - whole;
  int r = static_cast<int>(whole);
  if (part > 0.5f || (part == 0.5f && r % 2 != 0)) ++r;  // halves go to the even integer
  return r;
}

void LineArcSystem::Sample(const Vec3* points, std::size_t m, float smoothness,
                           std::vector<Vec3>& out) {
  // Three control points at smoothness 2.5 give 3 * 2 = 6 samples, at t = 0, 0.2 and so on up to
  // 1. The input points must not lie inside `out`, which is resized before they are read.
  const std::size_t n = m * static_cast<std::size_t>(Resolution(smoothness));
  out.resize(n);
  // De Casteljau: the control points folded into one by repeated interpolation at t.
  std::array<Vec3, 8> small{};
  std::vector<Vec3> large;
  Vec3* q = small.data();
  if (m > small.size()) {
    large.resize(m);
    q = large.data();
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A single sample would divide 0 by 0, so it takes t = 0.
    const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    std::copy(points, points + m, q);
    // Going up in k reads q[k + 1] before this pass overwrites it. One control point starts at j =
    // 0 and skips the folding.
    for (std::size_t j = m - 1; j >= 1; --j)
      for (std::size_t k = 0; k < j; ++k) q[k] = (1.0f - t) * q[k] + t * q[k + 1];
    out[i] = q[0];
  }
}

std::vector<Vec3> LineArcSystem::MakeSmoothCurve(const std::vector<Vec3>& arrayToCurve,
                                                 float smoothness) {
  std::vector<Vec3> result;
  if (!arrayToCurve.empty()) Sample(arrayToCurve.data(), arrayToCurve.size(), smoothness, result);
  return result;
}

void LineArcSystem::CreateLine(const Vec3& start, const Vec3& end, const Color& yourColor) {
  LineRenderer& line = *myLine;
  line.SetEnabled(true);
  GetObject().SetPosition(start);
  thePoints[0] = GetObject().Position();
  // From (0, 0, 0) to (10, 0, 0) with AppogeePoint 0.5 and curveOffset.y 2, the middle point is
  // (5, 2, 0). The curve passes below it, reaching a height of 1 at t = 0.5.
  thePoints[1] = LerpByDistance(start, end, AppogeePoint);
  thePoints[1].y += curveOffset.y;
  thePoints[2] = end;
  SetColor({yourColor.r, yourColor.g, yourColor.b, Alpha});
  // Sampled straight into the strip's points: their storage is reused from call to call.
  Sample(thePoints.data(), thePoints.size(), smoothness, line.positions);
}

void LineArcSystem::SetColor(const Color& chg) {
  Renderer* renderer = cachedRenderer.TryGet();
  if (renderer == nullptr) {
    renderer = &myLine->GetObject().Require<Renderer>();
    cachedRenderer = renderer;
  }
  renderer->OwnMaterial().color = chg;
}

void LineArcSystem::HideLine() {
  myLine->SetEnabled(false);
}

}  // namespace eva
