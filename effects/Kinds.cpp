/*
 * Enters the twelve effect kinds in the registry it is given, each through its own static
 * Register.
 */
#include "effects/Kinds.h"

#include "effects/ConGUI.h"
#include "effects/FloatingPhysics.h"
#include "effects/FootStep.h"
#include "effects/LightEffects.h"
#include "effects/TextTypewriterEffect.h"
#include "effects/Underwater.h"
#include "effects/VisualScripts.h"
#include "effects/WavySprite.h"

namespace eva {

void RegisterEffectsKinds(Registry& registry) {
  FootStep::Register(registry);
  Underwater::Register(registry);
  FloatingPhysicsCSharp::Register(registry);
  floating_object_js::Register(registry);
  LightFlicker::Register(registry);
  Lighting::Register(registry);
  // The namespace and the class inside it share one name, so it has to be written twice to reach
  // the class.
  TextTypewriterEffect::TextTypewriterEffect::Register(registry);
  ScrollUV::Register(registry);
  ReverseNormals::Register(registry);
  randomParticleRotation::Register(registry);
  ConGUI::Register(registry);
  WavySprite::Register(registry);
}

}  // namespace eva
