/*
 * Changes a light's intensity over time in two ways. LightFlicker computes it afresh from the
 * clock each frame, so nothing accumulates, while Lighting moves the current value up or down in
 * OnFrame. Lighting's four routines, started together in OnStart, wait out their own times and
 * then change the flags and the rate that OnFrame reads, so their effects can overlap.
 */
#include "effects/LightEffects.h"

#include <algorithm>
#include <cmath>

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Noise.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"

namespace eva {

void LightFlicker::OnStart() {
  random = GetEngine().GetRandom().Range(0.0f, kMaxOffset);
  m_light = FindComponent<Light>();
}

// With the default bounds 0.25 and 0.5, noise of 0.4 gives 0.25 + 0.25 * 0.4 = 0.35.
float LightFlicker::IntensityAt(double clock) const {
  const float n = std::clamp(PerlinNoise(random, static_cast<float>(clock)), 0.0f, 1.0f);
  return minIntensity + (maxIntensity - minIntensity) * n;
}

void LightFlicker::OnFrame() {
  if (Light* light = m_light.TryGet()) light->intensity = IntensityAt(GetTime().Clock());
}

void LightFlicker::Register(Registry& r) {
  r.Add<LightFlicker>("LightFlicker", "The light's intensity follows smooth noise between bounds")
      .Field("minIntensity", &LightFlicker::minIntensity)
      .Field("maxIntensity", &LightFlicker::maxIntensity)
      .Field("random", &LightFlicker::random, FieldAccess::Hidden);
}

void Lighting::OnStart() {
  if (!lightPower) lightPower = FindComponent<Light>();
  StartRoutine(flash());
  StartRoutine(setRev());
  StartRoutine(keepOn());
  StartRoutine(setFlashingOff());
}

Routine Lighting::flash() {
  if (!flashFlg) co_return;
  Light* light = lightPower.TryGet();
  if (light == nullptr) co_return;
  light->SetEnabled(false);
  m_blackout = true;
  // The light is looked up again after this wait because it may have gone meanwhile. The fade in
  // OnFrame rests during the blackout, as it needs an enabled light; a pulse runs on unseen.
  co_await WaitSeconds{flashTimer};
  m_blackout = false;
  if (Light* l = lightPower.TryGet()) l->SetEnabled(true);
}

Routine Lighting::setRev() {
  if (!(revOnTime > 0.0f)) co_return;
  co_await WaitSeconds{revOnTime};
  // A fade at rate 1 turns into a brightening at rate -1. A pulse uses the rate's size alone, so
  // it does not change.
  lighting = -lighting;
}

// Begins the hold that OnFrame ends: with keepOnTime 2 and keepTime 3 the fade rests from about
// second 2 to second 5. With keepTime 0 the hold has no end.
Routine Lighting::keepOn() {
  if (!(keepOnTime > 0.0f)) co_return;
  co_await WaitSeconds{keepOnTime};
  lightKeepFlg = true;
}

Routine Lighting::setFlashingOff() {
  if (!(flashingOff > 0.0f)) co_return;
  co_await WaitSeconds{flashingOff};
  flashingFlg = false;
  // Without a positive flashingOffPower, the fade takes over at the pulse's last intensity and at
  // the rate already in lighting.
  if (flashingOffPower > 0.0f) {
    if (Light* light = lightPower.TryGet()) light->intensity = flashingOffIntensity;
    lighting = flashingOffPower;
  }
}

void Lighting::OnDisable() {
  // Deactivating the object ends the blackout's routine before it switches the light back on:
  // end the blackout here instead, or the light would stay dark for good.
  if (m_blackout && !GetObject().ActiveInScene()) {
    m_blackout = false;
    if (Light* light = lightPower.TryGet()) light->SetEnabled(true);
  }
}

void Lighting::OnFrame() {
  Light* light = lightPower.TryGet();
  if (light == nullptr) return;
  const float dt = GetTime().FrameTime();
  float& i = light->intensity;
  if (!flashingFlg) {
    // Fade: down to 0 and no further at a positive rate; up from anywhere (0 included) at a
    // negative one, so a reversal after the light went out brings it back.
    const bool canMove = lighting > 0.0f ? i > 0.0f : lighting < 0.0f;
    if (canMove && light->Enabled() && !lightKeepFlg) i = std::max(0.0f, i - lighting * dt);
  } else {
    // Pulse: the rate's size, in the direction the pulse is going (a reversed rate still pulses).
    const float step = std::fabs(lighting) * dt;
    // The bound is tested after the step, so the value can pass it by up to one step: with
    // maxLight 1 and a step of 0.02, 0.99 goes to 1.01 and the next frame brings it back to 0.99.
    if (!lightOffFlg) {
      i += step;
      if (i > maxLight) lightOffFlg = true;
    } else {
      i -= step;
      if (i <= minLight) lightOffFlg = false;
    }
  }
  if (lightKeepFlg && keepTime > 0.0f) {
    keepTime -= dt;
    if (keepTime <= 0.0f) lightKeepFlg = false;
  }
}

void Lighting::Register(Registry& r) {
  r.Add<Lighting>("Lighting", "A light show: fade or pulse with timed blackout, reversal and hold")
      .Field("lighting", &Lighting::lighting)
      .Field("lightPower", &Lighting::lightPower)
      .Field("flashFlg", &Lighting::flashFlg)
      .Field("flashTimer", &Lighting::flashTimer)
      .Field("lightKeepFlg", &Lighting::lightKeepFlg, FieldAccess::Hidden)
      .Field("revOnTime", &Lighting::revOnTime)
      .Field("keepOnTime", &Lighting::keepOnTime)
      .Field("keepTime", &Lighting::keepTime)
      .Field("flashingFlg", &Lighting::flashingFlg)
      .Field("minLight", &Lighting::minLight)
      .Field("maxLight", &Lighting::maxLight)
      .Field("lightOffFlg", &Lighting::lightOffFlg, FieldAccess::Hidden)
      .Field("flashingOff", &Lighting::flashingOff)
      .Field("flashingOffPower", &Lighting::flashingOffPower)
      .Field("flashingOffIntensity", &Lighting::flashingOffIntensity)
      .Snapshot([](const Lighting& l, OrderedJson& entry) {
        entry["state"] = {{"blackout", l.InBlackout()}};
      });
}

}  // namespace eva
