/*
 * Registers three component kinds that remove objects, and implements when each one asks the world
 * to do it.
 */
#include "world_triggers/Destroyers.h"

#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

void RegisterDestroyers(Registry& registry) {
  registry
      .Add<DestroyTimer>("DestroyTimer",
                         "Destroys its object once `timer` seconds of live, scaled time ran out")
      .Field("timer", &DestroyTimer::timer);
  // The 2 s here is typed by hand, so it must follow kDelay.
  registry.Add<DestroyDelayed>("DestroyDelayed",
                               "Destroys its object 2 s of scaled time after it starts");
  registry
      .Add<DestroyControllercheck>("DestroyControllercheck",
                                   "Destroys objectToDestroy when it starts")
      .Field("objectToDestroy", &DestroyControllercheck::objectToDestroy);
}

void DestroyTimer::OnFrame() {
  timer -= GetTime().FrameTime();
  // The negated test also catches NaN, for which `timer <= 0` would be false and the object would
  // stay forever.
  if (!(timer > 0.0f)) GetWorld().Destroy(GetObject());
}

void DestroyDelayed::OnStart() {
  GetWorld().Destroy(GetObject(), kDelay);
}

void DestroyControllercheck::OnStart() {
  // An empty result from TryGet ends the hook quietly.
  if (SceneObject* target = objectToDestroy.TryGet()) GetWorld().Destroy(*target);
}

}  // namespace eva
