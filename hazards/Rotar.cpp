/*
 * Turns its object a little in each frame, by an angle scaled with frame time.
 */
#include "hazards/Rotar.h"

#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/core/Time.h"

namespace eva {

void Rotar::Register(Registry& registry) {
  registry.Add<Rotar>("Rotar", "Spins its object about the up axis at 20 degrees a second")
      .Field("angle", &Rotar::angle);
}

void Rotar::OnFrame() {
  // A frame of 0.05 s turns it by 20 * 0.05 = 1 degree.
  GetObject().Rotate(Vec3(0.0f, 1.0f, 0.0f), kDegreesPerSecond * GetTime().FrameTime(),
                     angle == 1 ? Space::Self : Space::World);
}

}  // namespace eva
