#pragma once
// The headset runtime: what the game asks of the headset and its renderer. This much serves the
// display set-up; controllers, hand and eye anchors join it with locomotion.
//
// Contract:
// - Type() is fixed for the life of the runtime.
// - A request the device cannot carry out (a refresh rate its display does not offer, foveated
//   rendering on a headset without it) has no effect: the getters go on reporting the runtime's
//   own values. Requests never fail loudly; the backend may note them in the engine log.
// - The settings belong to the runtime, not to a scene: scene switches leave them as they are.

#include <optional>
#include <string_view>
#include <vector>

#include "host/core/Engine.h"

namespace eva {

enum class HeadsetType { None, OculusGo, OculusRift };
// In rising order: each level renders fewer pixels at the edges of the view.
enum class FoveationLevel { Off, Low, Medium, High };

// "none", "Oculus Go", "Oculus Rift".
std::string_view HeadsetTypeName(HeadsetType type);
// The command line's and the input timeline's names: "none", "go", "rift".
std::optional<HeadsetType> HeadsetTypeFromOption(std::string_view option);
// "off", "low", "medium", "high".
std::string_view FoveationLevelName(FoveationLevel level);

struct EyeTextureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const EyeTextureSize&, const EyeTextureSize&) = default;
};

class HeadsetRuntime : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "headset runtime";

  virtual HeadsetType Type() const = 0;

  // Refresh rate of the display in hertz; 0 when there is no headset display.
  virtual float DisplayFrequency() const = 0;
  virtual std::vector<float> AvailableDisplayFrequencies() const = 0;
  virtual void SetDisplayFrequency(float hertz) = 0;

  virtual FoveationLevel Foveation() const = 0;
  virtual void SetFoveation(FoveationLevel level) = 0;

  // Eye-texture resolution scale of the headset renderer: 1 renders each eye at the runtime's
  // recommended size, lower values fewer pixels, higher values more.
  virtual float EyeTextureScale() const = 0;
  virtual void SetEyeTextureScale(float scale) = 0;
  // The recommended per-eye render target at scale 1, and at the current scale.
  virtual EyeTextureSize DefaultEyeTextureSize() const = 0;
  virtual EyeTextureSize CurrentEyeTextureSize() const = 0;
};

}  // namespace eva
