#pragma once
// LineArcSystem: the curved pointer line of the locomotion modules. CreateLine(start, end, colour)
// lays the line strip on its own object along the quadratic Bezier curve through start, a middle
// control point (at `AppogeePoint` of the way from start to end, raised by `curveOffset`.y) and
// end, sampled at 3 x round(max(`smoothness`, 1)) evenly spaced values of t, both ends included
// (halves round to the even integer: 2.5 gives 2). Each call shows the line, moves this object
// to `start` and colours the line's own material with the colour's red, green and blue and the
// alpha `Alpha`. HideLine switches the line strip off and keeps its points.
//
// The teleport and rubber-band modules hold one and call CreateLine every frame while aiming;
// the teleport's arc mode sets the strip's points itself and calls SetColor. With `TestMode` the
// line is laid from `LineStart` to `LineEnd` in `TestColor` at every physics step.
//
// Failures: a missing line strip or renderer, or a missing test-mode end, ends the calling hook
// with the engine's error line. A `smoothness` above 1000 counts as 1000 (3000 points).

#include <array>
#include <string_view>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class LineRenderer;
class Renderer;

class LineArcSystem final : public Component {
 public:
  static constexpr std::string_view kTypeName = "LineArcSystem";
  static constexpr float kMaxSmoothness = 1000.0f;
  static void Register(Registry& registry);

  Ref<LineRenderer> myLine;         // set at start-up: the line strip on this object
  std::array<Vec3, 3> thePoints{};  // internal: start, raised middle, end
  Vec2 curveOffset{0.0f};           // y raises the middle control point; x is not used
  float smoothness = 0.0f;          // 3 x round(max(smoothness, 1)) points
  float AppogeePoint = 0.0f;        // where the middle control point lies, start to end
  float Alpha = 0.0f;               // the alpha of every colour given to CreateLine
  Ref<Renderer> cachedRenderer;     // the line strip's renderer, found on first use
  bool TestMode = false;
  TransformRef LineStart;
  TransformRef LineEnd;
  Color TestColor{0.0f, 0.0f, 0.0f, 0.0f};

  void CreateLine(const Vec3& start, const Vec3& end, const Color& yourColor);
  void HideLine();
  // Sets the colour of the line strip's own material, all four channels.
  void SetColor(const Color& chg);
  static Vec3 LerpByDistance(const Vec3& start, const Vec3& end, float percent) {
    return start + percent * (end - start);
  }
  // The curve of the control polygon `arrayToCurve` sampled at m x round(max(smoothness, 1))
  // points (m control points), by repeated linear interpolation.
  static std::vector<Vec3> MakeSmoothCurve(const std::vector<Vec3>& arrayToCurve, float smoothness);
  // How many times the control points the curve has: max(smoothness, 1) rounded half to even.
  static int Resolution(float smoothness);

  void OnStart() override;
  void OnPhysicsStep() override;

 private:
  static void Sample(const Vec3* points, std::size_t m, float smoothness, std::vector<Vec3>& out);
};

}  // namespace eva
