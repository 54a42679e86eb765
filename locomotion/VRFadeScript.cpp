/*
 * Runs each fade as a timed routine that changes the alpha of one material's colour, and paints
 * that colour over the picture while isFading is set. Waking makes the material, enabling starts
 * the opening fade, and the post-render hook draws with whatever a routine wrote last. Routines
 * under way at the same time share both the material and the flag.
 */
#include "locomotion/VRFadeScript.h"

#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/render/Material.h"
#include "host/render/RenderService.h"

namespace eva {

namespace {

// 0 below 0 (and for NaN), 1 above 1.
float Clamp01(float x) {
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

}  // namespace

void VRFadeScript::Register(Registry& registry) {
  registry
      .Add<VRFadeScript>("VRFadeScript",
                         "Screen fade of the head camera: a full-screen quad while a fade runs")
      .Field("fadeTime", &VRFadeScript::fadeTime)
      .Field("fadeColor", &VRFadeScript::fadeColor)
      .Field("isFading", &VRFadeScript::isFading, FieldAccess::Internal)
      .Operation("StartFadeIn", &VRFadeScript::StartFadeIn)
      .Operation("StartFadeOut", &VRFadeScript::StartFadeOut)
      // The overlay's alpha as the next drawing shows it (null: no material, nothing is drawn).
      .Snapshot([](const VRFadeScript& fade, OrderedJson& entry) {
        entry["state"] = {{"alpha", fade.fadeMaterial != nullptr
                                        ? ToOrderedJson(EncodeFloat(fade.fadeMaterial->color.a))
                                        : OrderedJson(nullptr)}};
      });
}

void VRFadeScript::OnWake() {
  if (const ShaderInfo* shader = FindShader(kShader)) {
    fadeMaterial = std::make_shared<Material>(*shader);
    fadeMaterial->name = "VRFadeScript";
  } else {
    Log().Error("VRFadeScript on \"{}\": the engine has no shader \"{}\"; fades run unseen",
                GetObject().Path(), kShader);
  }
}

void VRFadeScript::OnEnable() {
  StartRoutine(FadeIn());
}

void VRFadeScript::OnDestroy() {
  fadeMaterial.reset();
}

// Does nothing without a material, so fades keep their timing and still clear isFading when the
// shader was not found.
void VRFadeScript::SetOverlayColor(const Color& c) {
  if (fadeMaterial) fadeMaterial->color = c;
}

Routine VRFadeScript::FadeIn() {
  return RunFadeIn(0.0f, true);
}

Routine VRFadeScript::FadeIn(float time) {
  return RunFadeIn(time, false);
}

Routine VRFadeScript::RunFadeIn(float time, bool followFadeTime) {
  float elapsed = 0.0f;
  SetOverlayColor(fadeColor);
  Color w = fadeColor;
  isFading = true;
  // A time of 0 or less ends the fade without a step. With 2 seconds and frames of 0.5 the alphas
  // written are 0.75, 0.5, 0.25 and 0.
  while (!(elapsed >= (followFadeTime ? fadeTime : time))) {
    co_await fadeInstruction;
    elapsed += GetTime().FrameTime();
    w.a = 1.0f - Clamp01(elapsed / (followFadeTime ? fadeTime : time));
    SetOverlayColor(w);
  }
  isFading = false;
}

Routine VRFadeScript::FadeOut(float time) {
  float elapsed = 0.0f;
  SetOverlayColor(fadeColor);
  Color w{fadeColor.r, fadeColor.g, fadeColor.b, 0.0f};
  SetOverlayColor(w);
  isFading = true;
  // Unlike the loop in RunFadeIn, this one uses the time given at the call, so changing fadeTime
  // midway has no effect.
  while (!(elapsed >= time)) {
    co_await fadeInstruction;
    elapsed += GetTime().FrameTime();
    w.a = Clamp01(elapsed / time);
    Log().Info("{}", w.a);
    SetOverlayColor(w);
  }
  isFading = false;
}

void VRFadeScript::OnPostRender() {
  if (!isFading || !fadeMaterial) return;
  auto* render = GetEngine().FindService<RenderService>();
  if (render == nullptr) return;
  ImmediateMode& gl = render->Immediate();
  gl.SetPass(*fadeMaterial);
  // PopMatrix restores what is pushed here, so the screen-space projection does not leak into
  // later drawing.
  gl.PushMatrix();
  gl.LoadOrtho();
  gl.Color(fadeMaterial->color);
  gl.Begin();
  gl.Vertex(0.0f, 0.0f, -12.0f);
  gl.Vertex(0.0f, 1.0f, -12.0f);
  gl.Vertex(1.0f, 1.0f, -12.0f);
  gl.Vertex(1.0f, 0.0f, -12.0f);
  gl.End();
  gl.PopMatrix();
}

}  // namespace eva
