/*
 * Keeps one live copy of a chosen effect template in the world and lets GUI buttons replace it,
 * while a slider nudges the camera. Button presses change `arrayNo` or the shown copy at once; the
 * slider and the turn button only store values, which OnFrame turns into motion. OnStart must run
 * first, since zooming is measured from the camera position it records. It shows no effect itself:
 * the first copy appears on a button press.
 */
#include "effects/ConGUI.h"

#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"
#include "host/render/Gui.h"

namespace eva {

void ConGUI::OnStart() {
  if (SceneObject* camera = mainCamera.TryGet()) initPos = tmpPos = camera->LocalPosition();
  haveProFlg = visibleBt();
}

std::string ConGUI::CurrentName() const {
  if (arrayNo < 0 || arrayNo >= static_cast<int>(effectObj.size())) return {};
  const SceneObject* o = effectObj[static_cast<std::size_t>(arrayNo)].TryGet();
  return o != nullptr ? o->Name() : std::string();
}

void ConGUI::effectOn() {
  // The old copy goes before the index is checked, so an index out of range or an empty template
  // reference leaves nothing shown.
  if (SceneObject* shown = nowEffectObj.TryGet()) GetWorld().Destroy(*shown);
  nowEffectObj.Reset();
  if (arrayNo < 0 || arrayNo >= static_cast<int>(effectObj.size())) return;
  if (const SceneObject* original = effectObj[static_cast<std::size_t>(arrayNo)].TryGet())
    nowEffectObj = GetWorld().Instantiate(*original);
}

bool ConGUI::visibleBt() {
  if (arrayNo < 0 || arrayNo >= static_cast<int>(effectObj.size())) return false;
  const SceneObject* current = effectObj[static_cast<std::size_t>(arrayNo)].TryGet();
  if (current == nullptr) return false;
  // The first alternative with the same name wins. On failure `nonProFX` keeps its earlier value,
  // so it counts only while `haveProFlg` is true.
  for (const ObjectRef& alt : effectObProj)
    if (const SceneObject* o = alt.TryGet(); o != nullptr && o->Name() == current->Name()) {
      nonProFX = alt;
      return true;
    }
  return false;
}

void ConGUI::Step(int by) {
  const int count = static_cast<int>(effectObj.size());
  if (count == 0) return;  // nothing can be shown
  // Adding `count` keeps the index from going negative: with 5 templates, stepping -1 from 0 gives
  // (-1 + 5) % 5 = 4.
  arrayNo = ((arrayNo + by) % count + count) % count;
  effectOn();
  haveProFlg = visibleBt();
}

void ConGUI::OnGui() {
  auto* gui = GetEngine().FindService<GuiLayer>();
  if (gui == nullptr) return;
  if (gui->Button({20, 0, 30, 30}, kPrevious)) Step(-1);
  if (gui->Button({50, 0, 200, 30}, CurrentName())) effectOn();
  if (gui->Button({250, 0, 30, 30}, kNext)) Step(1);
  if (haveProFlg && gui->Button({50, 30, 300, 70}, kDistortion)) {
    // The alternative takes the same slot as the normal copy, so the next effectOn destroys it
    // too.
    if (SceneObject* shown = nowEffectObj.TryGet()) GetWorld().Destroy(*shown);
    nowEffectObj.Reset();
    if (const SceneObject* alt = nonProFX.TryGet()) nowEffectObj = GetWorld().Instantiate(*alt);
  }
  const std::string& label =
      cameraRotCon >= 0 && cameraRotCon < static_cast<int>(cameraState.size())
          ? cameraState[static_cast<std::size_t>(cameraRotCon)]
          : std::string();
  if (gui->Button({300, 0, 200, 30}, label)) cameraRotCon = cameraRotCon == 1 ? 0 : 1;
  num = gui->VerticalSlider({30, 100, 20, 200}, num, 0.0f, kSliderMax);
}

void ConGUI::OnFrame() {
  if (cameraRotCon == 1)
    if (SceneObject* pivot = cameraTrs.TryGet())
      pivot->Rotate(Vec3{0.0f, 1.0f, 0.0f}, static_cast<float>(rotSpeed) * GetTime().FrameTime(),
                    Space::Self);
  const Vec3 before = tmpPos;
  // Only the direction of the change counts, not its size: a jump from 0 to 12 in one frame still
  // moves one step.
  if (num > numBck) {
    numBck = num;
    tmpPos.y += kZoomUp;
    tmpPos.z -= kZoomBack;
  } else if (num < numBck) {
    numBck = num;
    tmpPos.y -= kZoomUp;
    tmpPos.z += kZoomBack;
  } else if (num == 0.0f) {
    // Steps up and down may not cancel: three frames up and one jump back to 0 leave two steps,
    // which this clears on the next frame.
    tmpPos.y = initPos.y;
    tmpPos.z = initPos.z;
  }
  // The camera never goes below or in front of its starting y and z.
  tmpPos.y = std::max(tmpPos.y, initPos.y);
  tmpPos.z = std::min(tmpPos.z, initPos.z);
  tmpPos.x = initPos.x;
  // Only a zoom moves the camera: while the slider rests the camera is free for anything else.
  if (tmpPos != before)
    if (SceneObject* camera = mainCamera.TryGet()) camera->SetLocalPosition(tmpPos);
}

void ConGUI::Register(Registry& r) {
  r.Add<ConGUI>("ConGUI", "The effect browser: buttons and a zoom slider over an orbiting camera")
      .Field("mainCamera", &ConGUI::mainCamera)
      .Field("cameraTrs", &ConGUI::cameraTrs)
      .Field("rotSpeed", &ConGUI::rotSpeed)
      .Field("effectObj", &ConGUI::effectObj)
      .Field("effectObProj", &ConGUI::effectObProj)
      .Field("arrayNo", &ConGUI::arrayNo, FieldAccess::Hidden)
      .Field("nowEffectObj", &ConGUI::nowEffectObj, FieldAccess::Hidden)
      .Field("cameraState", &ConGUI::cameraState, FieldAccess::Hidden)
      .Field("cameraRotCon", &ConGUI::cameraRotCon, FieldAccess::Hidden)
      .Field("num", &ConGUI::num, FieldAccess::Hidden)
      .Field("numBck", &ConGUI::numBck, FieldAccess::Hidden)
      .Field("initPos", &ConGUI::initPos, FieldAccess::Hidden)
      .Field("haveProFlg", &ConGUI::haveProFlg, FieldAccess::Hidden)
      .Field("nonProFX", &ConGUI::nonProFX, FieldAccess::Hidden)
      .Field("tmpPos", &ConGUI::tmpPos, FieldAccess::Hidden);
}

}  // namespace eva
