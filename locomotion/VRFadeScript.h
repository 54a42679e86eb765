#pragma once
// VRFadeScript: darkens the view and lets it clear again, to hide a teleport or a turn. It sits on
// the head object (the one with the camera) and, while `isFading` is set, draws one screen-filling
// quad in the overlay colour in its post-render hook, through immediate-mode drawing with its own
// material from the shader "Unlit/TransparentColor".
//
// A fade is a timed routine of this component: it sets the overlay colour, then at the end of
// every frame adds the frame time and writes the colour for the next frame. FadeIn runs the alpha
// from `fadeColor`'s down to 0 (1 - elapsed / T from the second frame on), FadeOut from 0 up to 1
// (and logs each alpha). Callers start a fade as a routine of this component, not of their own:
//
//   fade.StartRoutine(fade.FadeIn(rig.fadeTime));
//
// Every routine sets `isFading` when it starts and clears it when it ends, so with several under
// way the overlay goes at the end of the first. The enable hook starts FadeIn() over `fadeTime`,
// so each level opens with a fade and each re-enabling repeats it. A fade step allocates nothing:
// the end-of-frame wait is one object of the component, the working colour lives in the routine.
//
// Failures: without a render service (a bare engine) the routines run and nothing is drawn; the
// shader is one of the engine's own, and should it be missing the wake hook writes one error line
// and the fades run without an overlay.

#include <memory>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Routine.h"

namespace eva {

class Registry;
class Material;

class VRFadeScript final : public Component {
 public:
  static constexpr std::string_view kTypeName = "VRFadeScript";
  static constexpr std::string_view kShader = "Unlit/TransparentColor";
  static void Register(Registry& registry);

  float fadeTime = 2.0f;
  Color fadeColor{0.01f, 0.01f, 0.01f, 1.0f};
  std::shared_ptr<Material> fadeMaterial;  // internal: made at wake, its colour is the overlay's
  bool isFading = false;                   // internal: the overlay is drawn while set
  EndOfFrame fadeInstruction;              // internal: the one wait every fade step reuses

  // Fade from `fadeColor` to clear over `fadeTime`, read anew at every step.
  Routine FadeIn();
  // Fade from `fadeColor` to clear over `time` seconds.
  Routine FadeIn(float time);
  // Fade from clear to `fadeColor` over `time` seconds.
  Routine FadeOut(float time);
  // The same, started as routines of this component (for scene bindings).
  void StartFadeIn(float time) { StartRoutine(FadeIn(time)); }
  void StartFadeOut(float time) { StartRoutine(FadeOut(time)); }

  void OnWake() override;
  void OnEnable() override;
  void OnPostRender() override;
  void OnDestroy() override;

 private:
  Routine RunFadeIn(float time, bool followFadeTime);
  void SetOverlayColor(const Color& c);
};

}  // namespace eva
