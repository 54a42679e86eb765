#pragma once
// `rotation`: turns its object by a fixed Euler step (`xRotation`, `yRotation`, `zRotation`
// degrees) in each call of `rotate`, which repeating calls make about 60 times a second of
// scaled time. The start-up hook starts one repeating call; each `clickOn` starts one more (they
// add up: two calls turn twice as fast); `clickOff` and the disable hook cancel them all, so
// after a re-activation the object stays still until the next `clickOn`.
//
// A frame longer than the period gets several calls, so the turning speed does not depend on
// the frame rate (the scheduler's catch-up, docs/world-triggers.md).
//
// The step is added to the local Euler angles. Angles read back from a rotation are ambiguous
// (pitch past 90 degrees reads as a smaller pitch with yaw and roll flipped), so adding to what
// is read back would pin a turn about x at 90 degrees. The component therefore keeps the angles
// it last wrote and adds to those, as long as nothing else has turned the object since.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"

namespace eva {

class Registry;

class rotation : public Component {  // NOLINT: the kind's name as the game writes it
 public:
  static constexpr double kPeriod = 0.0167;  // seconds of scaled time between turning steps
  static void Register(Registry& registry);

  float xRotation = 0.0f;
  float yRotation = 0.0f;
  float zRotation = 0.0f;

  void OnStart() override;
  void OnDisable() override;

  void clickOn();
  void clickOff();
  void rotate();

 private:
  Vec3 m_euler{0.0f};
  Quat m_written{1.0f, 0.0f, 0.0f, 0.0f};
  bool m_haveAngles = false;
};

}  // namespace eva
