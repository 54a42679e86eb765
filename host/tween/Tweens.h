#pragma once
// The tween layer: moves a transform to a world position, turns it to world Euler angles by the
// shortest way, or turns it about the vertical axis to face a point, over a duration in seconds
// of scaled time with an easing (docs/tween.md).
//
//   Tweens::Of(GetEngine()).Move(*marker, target, 0.05f);
//   Tweens::Of(GetEngine()).Rotate(body, {0.0f, yaw + 45.0f, 0.0f}, 0.2f);
//   Tweens::Of(GetEngine()).LookAt(*marker, hand.Position(), 0.1f);
//
// Contract:
//   - Phase: tweens step in the frame loop's after-routines phase, last in it (order key 400:
//     after navigation's crowd and constant motion), before the late-frame hooks, by the scaled
//     frame time; "the tween phase" below is that step. A tween
//     begins at the first tween phase after it was started: there it takes the transform's world
//     value as its start (after the running tweens took their step of that frame) and takes its
//     first step in the next frame's phase. A tween of d seconds started in frame F so ends in
//     frame F + d * fps. At time scale 0 nothing advances.
//   - Values: each step sets start + (target - start) * ease(elapsed / duration) (rotations: the
//     spherical interpolation, which takes the shorter way); the step that reaches the duration
//     sets the target exactly and ends the tween: a duration of a whole number of frames ends on
//     that frame (elapsed ticks of game time are compared with the duration in ticks less a
//     millionth, which takes back the float's round-off: docs/tween.md). A duration of
//     0 (or below, or NaN) sets the target when the tween begins, the next tween phase, also at
//     time scale 0.
//   - One tween per property: a transform has two, its position (Move) and its rotation (Rotate,
//     LookAt). A tween of a property that is tweened already replaces the running tween when it
//     begins: the running one takes its step of that frame and ends where it got to, and the new
//     one starts from there. A move restarted every frame chases its latest target, a turn
//     restarted every frame goes on from where the last one got to. Of two tweens of a property
//     started before one phase, the later one alone begins. A position tween and a rotation
//     tween of one transform run side by side.
//   - A tween whose transform is destroyed ends silently at its next step. An inactive
//     transform is tweened like an active one (it keeps its place in the world).
//   - Order: tweens step in the order they were started, so a parent tweened before its child
//     has moved when the child's world value is set.
//   - Cost: tweens live in one array reused from frame to frame; starting one allocates nothing
//     once the array has grown to the number that run at once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Handle.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class SceneObject;
class Time;

// Easing curves over t in [0, 1], each going from 0 to 1.
enum class Ease : std::uint8_t {
  OutQuad,    // 1 - (1 - t)^2: fast start, gentle arrival (the default)
  Linear,     // t
  InOutQuad,  // 2t^2 to the middle, then mirrored
};
// Quadratic ease-out: a move starts at once, as the hand or stick asks, and settles without a
// jolt, which reads as comfortable in a headset.
inline constexpr Ease kDefaultEase = Ease::OutQuad;
float Evaluate(Ease ease, float t);

enum class TweenProperty : std::uint8_t { Position, Rotation };

// Names one started tween. It reads as not running once the tween has ended, by completion,
// replacement, Kill or the destruction of its transform.
struct TweenId {
  Handle object;
  std::uint32_t serial = 0;  // 0: no tween
  TweenProperty property = TweenProperty::Position;
  bool IsNull() const { return serial == 0; }
};

class Tweens final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "tween layer";

  // The engine's tween layer, installed with the other services
  // (`engine.AddService(std::make_unique<Tweens>(engine.GetTime()))`); without one this is a
  // failed engine call (EngineError).
  static Tweens& Of(Engine& engine);
  explicit Tweens(const Time& time) : m_time(time) {}

  // Moves the world position to `position` over `seconds`.
  TweenId Move(SceneObject& object, const Vec3& position, float seconds, Ease ease = kDefaultEase);
  // Turns the world rotation to the one of the Euler angles `degrees`, the shorter way.
  TweenId Rotate(SceneObject& object, const Vec3& degrees, float seconds, Ease ease = kDefaultEase);
  // Turns about the world vertical axis only, the shorter way, until the forward axis faces
  // `point` seen from above (the tilt is kept). A point straight above or below turns nothing.
  TweenId LookAt(SceneObject& object, const Vec3& point, float seconds, Ease ease = kDefaultEase);

  bool IsRunning(TweenId id) const;
  bool IsTweening(const SceneObject& object, TweenProperty property) const;
  // Where the property is going: the running tween's target, or the current world value when
  // none runs. A turn by an increment started from here adds up with the one under way.
  Vec3 PositionTarget(const SceneObject& object) const;
  Quat RotationTarget(const SceneObject& object) const;
  // Ends the tween where it is; an ended one is left alone.
  void Kill(TweenId id);
  // Tweens running now, those not begun yet included, at most one per property of a transform
  // (those whose transform was destroyed count until their next step).
  std::size_t Count() const;

  void OnSceneUnloading() override;
  // After routines, after constant motion: a tween's write to a transform is the frame's last.
  std::vector<PhaseSlot> Phases() const override { return {{Phase::AfterRoutines, 400}}; }
  void OnAfterRoutines() override;

 private:
  // What a tween aims at, resolved against the transform when it begins.
  enum class Aim : std::uint8_t { Position, Rotation, FacePoint };
  struct Tween {
    ObjectRef object;
    Quat from;            // positions use x, y, z
    Quat to;              // FacePoint: the point, until the tween begins
    Ticks elapsed = 0;    // the frames' ticks since it began
    Ticks doneAfter = 0;  // elapsed ticks that end it (DoneAfter in Tweens.cpp)
    float duration = 0.0f;
    std::uint32_t serial = 0;  // 0: ended, a hole until the pass closes it
    TweenProperty property = TweenProperty::Position;
    Ease ease = kDefaultEase;
    Aim aim = Aim::Position;
    bool pending = true;  // started, not begun: it begins at the next tween phase
    // The running tween this one ends when it begins (index + 1 and serial; 0: none). Indices
    // hold until the holes are closed, at the end of the phase that begins it.
    std::uint32_t replaces = 0, replacesSerial = 0;
  };
  // The running tween of each property of one object, by the object's handle index: the
  // tween's index + 1, 0 for none. Stale when the generation is not the object's.
  struct Running {
    std::uint32_t generation = 0;
    std::uint32_t tween[2] = {0, 0};
  };

  TweenId Start(SceneObject& object, Aim aim, const Quat& to, float seconds, Ease ease);
  // Takes the start value, ends the tween it replaces; a tween without a duration completes.
  void Begin(std::size_t index);
  // The running tween of a property, or nullptr.
  const Tween* Find(Handle object, TweenProperty property, std::uint32_t* index) const;
  void End(std::size_t index);
  void CloseHoles();

  const Time& m_time;
  std::vector<Tween> m_tweens;  // in start order
  std::vector<Running> m_running;
  std::size_t m_holes = 0;
  std::uint32_t m_serial = 0;
};

}  // namespace eva
