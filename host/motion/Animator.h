#pragma once
// The animator: plays an authored transform animation on its own object while it is live.
//
// The animation is a list of keys in time order; each key sets any of the local position, the
// local rotation (Euler angles in degrees) and the local scale at its time. Each of the three
// channels is animated only if some key sets it, and runs linearly from one key that sets it to
// the next (Euler angles too, so a key from 0 to 360 degrees is a full turn); before its first
// key and after its last a channel holds that key's value. Two keys at the same time make a
// jump. The animation lasts until its last key; a looping one then starts again from 0, a
// non-looping one stays on its last pose and stops writing the transform.
//
// Play time advances by the scaled frame time in the frame hook, then the pose of that time is
// written, so the first frame shows the pose one frame into the animation. Enabling starts the
// animation or resumes it from where it was disabled; an animation that has ended stays ended.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Component.h"
#include "host/core/FieldCodec.h"
#include "host/core/Math.h"

namespace eva {

class Registry;

struct TransformKey {
  float time = 0.0f;  // seconds from the start of the animation
  std::optional<Vec3> position;
  std::optional<Vec3> rotation;  // Euler angles, degrees
  std::optional<Vec3> scale;
  friend bool operator==(const TransformKey&, const TransformKey&) = default;
};

// A key list in scene data: [{"time": 0.5, "position": [0, 1, 0], "rotation": [0, 90, 0],
// "scale": [1, 1, 1]}, ...], in time order; an error names the key that is not (Animator.cpp).
const FieldType& FieldTypeOf(FieldTag<std::vector<TransformKey>>);

// Writes the pose of time `t` of a key list to the object's local transform; a channel that no
// key sets is left alone. Shared by the Animator and the named clips of Animation.
void SampleTransformKeys(const std::vector<TransformKey>& keys, double t, SceneObject& object);

class Animator : public Component {
 public:
  static constexpr std::string_view kTypeName = "Animator";
  static void Register(Registry& registry);

  std::vector<TransformKey> keys;
  bool loop = false;

  void OnFrame() override;

  // Seconds into the animation (within one round for a looping one).
  double PlayTime() const { return m_time; }
  bool Ended() const { return m_ended; }
  float Duration() const { return keys.empty() ? 0.0f : keys.back().time; }
  // Writes the pose of time `t` to the object (also used by OnFrame).
  void Sample(double t);

 private:
  double m_time = 0.0;
  bool m_ended = false;
};

}  // namespace eva
