#pragma once
// Underwater: the scene's fog while its object is above a water surface, thick underwater fog
// while it is below.
//
// At start-up the zone saves the fog the scene has (on/off, colour, mode, density); each frame it
// decides whether its object is under water and writes the fog: the underwater settings (fog on,
// `fogColor`, `density`, exponential squared) below, the saved ones above. Every setting is
// written every frame, so a change made to the fog by anything else lasts only while no live zone
// writes it.
//
// Under water means below the water plane's own horizontal plane, wherever the object is along
// it: the object's position in the plane's local coordinates has y < 0, with the plane's up
// taken as the side its local y axis points to in the world (a plane turned upside down still
// has its water below). Exactly on the plane is above water. A plane without a renderer is
// tested by height alone (own world height below the plane's). No `waterPlane`: the zone does
// nothing.
//
// Several zones in a scene share the fog: the fog is underwater while any live zone's object is
// under its water (the settings of the first such zone in scene order), and the saved scene fog
// otherwise, whatever order the zones run in. A zone that starts while another's underwater fog
// is on takes the scene fog that zone saved, not the underwater fog. A disabled zone (or one on
// an inactive object) stops writing: with no live zone left the fog stays as it was last set.

#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
struct FogSettings;

class Underwater : public Component {
 public:
  static constexpr std::string_view kTypeName = "Underwater";

  TransformRef waterPlane;
  bool defaultFog = false;                        // hidden: the scene's fog flag at start-up
  Color defaultFogColor{0.0f, 0.0f, 0.0f, 1.0f};  // hidden
  float defaultFogDensity = 0.0f;                 // hidden
  Color fogColor{0.0f, 0.0f, 1.0f, 1.0f};
  float density = 0.075f;

  Underwater() = default;
  ~Underwater() override;
  Underwater(const Underwater&) = delete;
  Underwater& operator=(const Underwater&) = delete;

  void OnEnable() override;
  void OnDisable() override;
  void OnStart() override;
  void OnFrame() override;
  // Writes the underwater settings (true) or the saved scene settings (false) to the fog.
  void SetFog(bool underwater);

  // Whether the object was under this zone's water when the zone last looked (false without a
  // water plane).
  bool IsUnder() const { return m_under; }
  // The scene's fog mode saved at start-up (FogMode as int).
  int DefaultFogMode() const { return m_defaultMode; }

  static void Register(Registry& r);

 private:
  bool Below() const;
  FogSettings* Fog() const;
  int m_defaultMode = 2;  // the scene's fog mode at start-up (FogMode)
  bool m_under = false;
  bool m_looked = false;  // has a water plane and has decided at least once
};

}  // namespace eva
