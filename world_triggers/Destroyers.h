#pragma once
// Destroyers remove scene objects for good (a destroyed object never comes back; only a new load
// of its scene does):
//   DestroyTimer           counts `timer` down by the scaled frame time while live, in place,
//                          and destroys its own object once it is no longer above 0 (a NaN
//                          counts as run out). The countdown pauses while the object is inactive
//                          or the component disabled.
//   DestroyDelayed         at start-up, asks for its own object to be destroyed 2 seconds of
//                          scaled time later; deactivating the object does not cancel that.
//   DestroyControllercheck at start-up, destroys `objectToDestroy`; an unset or already
//                          destroyed target is no error.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;

class DestroyTimer : public Component {
 public:
  static constexpr std::string_view kTypeName = "DestroyTimer";
  float timer = 10.0f;
  void OnFrame() override;
};

class DestroyDelayed : public Component {
 public:
  static constexpr std::string_view kTypeName = "DestroyDelayed";
  static constexpr double kDelay = 2.0;
  void OnStart() override;
};

class DestroyControllercheck : public Component {
 public:
  static constexpr std::string_view kTypeName = "DestroyControllercheck";
  ObjectRef objectToDestroy;
  void OnStart() override;
};

void RegisterDestroyers(Registry& registry);

}  // namespace eva
