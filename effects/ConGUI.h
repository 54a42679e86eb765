#pragma once
// ConGUI: the effect browser. On-screen buttons step through the effect templates in
// `effectObj` and show a copy of the current one ("<-" / name / "->"), show its alternative
// ("+Distorsion", the template of `effectObProj` with the same object name), and start or stop
// the camera pivot's turn; a vertical slider (0 at the top, 20 at the bottom) zooms the camera
// in steps of (0.05 up, 0.3 back) per frame in which its value changed. docs/effects.md has the
// layout and the rules.

#include <string>
#include <string_view>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;

class ConGUI : public Component {
 public:
  static constexpr std::string_view kTypeName = "ConGUI";
  static constexpr std::string_view kPrevious = "\xe2\x86\x90";  // "←"
  static constexpr std::string_view kNext = "\xe2\x86\x92";      // "→"
  static constexpr std::string_view kDistortion = "+Distorsion";
  static constexpr float kZoomUp = 0.05f, kZoomBack = 0.3f;
  static constexpr float kSliderMax = 20.0f;

  TransformRef mainCamera;
  TransformRef cameraTrs;
  int rotSpeed = 20;
  std::vector<ObjectRef> effectObj;
  std::vector<ObjectRef> effectObProj;
  int arrayNo = 0;                                                     // hidden
  ObjectRef nowEffectObj;                                              // hidden
  std::vector<std::string> cameraState{"Camera move", "Camera stop"};  // hidden
  int cameraRotCon = 1;                                                // hidden
  float num = 0.0f;                                                    // hidden: the slider
  float numBck = 0.0f;                                                 // hidden
  Vec3 initPos{0.0f};                                                  // hidden
  bool haveProFlg = false;                                             // hidden
  ObjectRef nonProFX;                                                  // hidden
  Vec3 tmpPos{0.0f};                                                   // hidden

  void OnStart() override;
  void OnGui() override;
  void OnFrame() override;

  // The current template's name ("" without templates).
  std::string CurrentName() const;

  static void Register(Registry& r);

 private:
  void effectOn();
  bool visibleBt();
  void Step(int by);
};

}  // namespace eva
