/*
 * Runs the engine as an interactive window session, turning SDL events into engine input and
 * stepping one frame per pass of a loop. In each pass the queued events are drained first, then
 * one gamepad is sampled, then the summed look motion is clamped and handed over, and only then
 * does the engine step, so a frame sees the input gathered just before it. Input applied to the
 * engine is also offered to a timeline recorder under the number of the frame it starts. The push
 * functions put synthetic key and mouse events on the same SDL queue, so they take the same path
 * as real ones.
 */
#include "host/render/Desktop.h"

#include <epoxy/gl.h>

#include <SDL.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/core/Engine.h"
#include "host/input/TimelineRecorder.h"
#include "host/render/GlBackend.h"
#include "host/render/Gui.h"
#include "host/render/RenderService.h"

namespace eva {

namespace {

// Letters, the digits 1 to 9 and F1 to F12 are mapped by offset, so those runs of Key must stay
// contiguous and in SDL's order: SDL_SCANCODE_C is 2 past A and gives Key::A + 2. A key without a
// mapping gives nullopt, and its event is dropped.
std::optional<Key> KeyOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (s - SDL_SCANCODE_A));
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::Alpha1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    // SDL numbers 0 after 9, so it falls outside the digit range above and needs its own case.
    case SDL_SCANCODE_0:
      return Key::Alpha0;
    case SDL_SCANCODE_SPACE:
      return Key::Space;
    case SDL_SCANCODE_RETURN:
      return Key::Return;
    case SDL_SCANCODE_ESCAPE:
      return Key::Escape;
    case SDL_SCANCODE_TAB:
      return Key::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return Key::Backspace;
    case SDL_SCANCODE_LSHIFT:
      return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT:
      return Key::RightShift;
    case SDL_SCANCODE_LCTRL:
      return Key::LeftControl;
    case SDL_SCANCODE_RCTRL:
      return Key::RightControl;
    case SDL_SCANCODE_LALT:
      return Key::LeftAlt;
    case SDL_SCANCODE_RALT:
      return Key::RightAlt;
    case SDL_SCANCODE_UP:
      return Key::UpArrow;
    case SDL_SCANCODE_DOWN:
      return Key::DownArrow;
    case SDL_SCANCODE_LEFT:
      return Key::LeftArrow;
    case SDL_SCANCODE_RIGHT:
      return Key::RightArrow;
    default:
      return std::nullopt;
  }
}

// Null means the button has no counterpart, and the event loop then neither applies nor records
// it.
const char* ButtonName(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
      return "A";
    case SDL_CONTROLLER_BUTTON_B:
      return "B";
    case SDL_CONTROLLER_BUTTON_X:
      return "X";
    case SDL_CONTROLLER_BUTTON_Y:
      return "Y";
    case SDL_CONTROLLER_BUTTON_BACK:
      return "Back";
    case SDL_CONTROLLER_BUTTON_START:
      return "Start";
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return "PrimaryShoulder";
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return "SecondaryShoulder";
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
      return "PrimaryThumbstickButton";
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
      return "SecondaryThumbstickButton";
    default:
      return nullptr;
  }
}

using Recorder = TimelineRecorder;

// One pixel of mouse motion, in "Mouse X"/"Mouse Y" units (MouseLook turns 20 degrees per unit
// at sensitivity 1: 0.15 degrees per pixel).
constexpr float kMousePerPixel = 0.0075f;

// Scales a raw axis to [-1, 1] with a dead zone: 4000 gives about 0.12 and becomes 0, while 8000
// gives about 0.24 and passes unscaled. The clamp is for -32768, which divides to slightly below
// -1.
float StickValue(Sint16 v) {
  const float f = static_cast<float>(v) / 32767.0f;
  return std::abs(f) < 0.15f ? 0.0f : std::clamp(f, -1.0f, 1.0f);
}

// A pad's analogue state as the input sees it.
struct PadAxes {
  // In `triggers`, x is the left trigger and y the right one.
  Vec2 left{0.0f}, right{0.0f}, triggers{0.0f};
};

// Timeline events for what changed between two samples of the pad, so that the session replays:
// the sticks, the triggers and the desktop axes that the left stick forces (null gives them back
// to the keys).
void RecordPadAxes(Recorder& rec, std::int64_t frame, const PadAxes& was, const PadAxes& now) {
  if (!rec.On()) return;
  const auto stick = [&](const char* name, Vec2 a, Vec2 b) {
    // Exact comparison is enough, because the dead zone turns the jitter of a resting stick into a
    // plain 0.
    if (a != b) rec.Add({{"frame", frame}, {"stick", name}, {"value", {b.x, b.y}}});
  };
  stick("PrimaryThumbstick", was.left, now.left);
  stick("SecondaryThumbstick", was.right, now.right);
  const auto axis = [&](const char* name, float a, float b, bool nullAtZero) {
    if (a == b) return;
    nlohmann::ordered_json e{{"frame", frame}, {"axis", name}, {"value", b}};
    if (nullAtZero && b == 0.0f) e["value"] = nullptr;
    rec.Add(std::move(e));
  };
  axis("PrimaryIndexTrigger", was.triggers.x, now.triggers.x, false);
  axis("SecondaryIndexTrigger", was.triggers.y, now.triggers.y, false);
  // The left stick is recorded a second time as the desktop axes, matching the two ways the event
  // loop applies it.
  axis("Horizontal", was.left.x, now.left.x, true);
  axis("Vertical", was.left.y, now.left.y, true);
}

// Inverts KeyOf by searching every scancode, so the two mappings cannot drift apart. A key that
// KeyOf never yields, such as a mouse button, gives SDL_SCANCODE_UNKNOWN, which the event loop
// ignores.
SDL_Scancode ScancodeOf(Key k) {
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
    if (KeyOf(static_cast<SDL_Scancode>(s)) == k) return static_cast<SDL_Scancode>(s);
  return SDL_SCANCODE_UNKNOWN;
}

}  // namespace

// The zeroed event has repeat 0, so it passes the auto-repeat filter. Only the scancode is filled
// in, not the key symbol.
void PushWindowKey(Key key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = ScancodeOf(key);
  SDL_PushEvent(&e);
}

// Offsets are in pixels with y pointing down, as SDL reports them. They turn the view only while
// the mouse is captured.
void PushWindowMouseMotion(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  SDL_PushEvent(&e);
}

// Returns false without playing when the render backend is not the OpenGL one, and also when the
// session's own recording cannot be written at the end.
bool PlayInWindow(Engine& engine, const PlayOptions& options) {
  RenderService& render = engine.RequireService<RenderService>();
  auto* gl = dynamic_cast<GlBackend*>(&render.Backend());
  if (gl == nullptr) return false;
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  // Keyed by instance id, since that is what a removal event carries; an added event carries a
  // device index instead.
  std::map<SDL_JoystickID, SDL_GameController*> pads;
  PadAxes padAxes;  // as last sampled
  Input& input = engine.GetInput();
  GuiLayer* gui = engine.FindService<GuiLayer>();
  // With a recorder from the caller, the local one gets an empty path and `rec` refers to the
  // caller's.
  TimelineRecorder own(options.recorder != nullptr ? std::string() : options.record);
  TimelineRecorder& rec = options.recorder != nullptr ? *options.recorder : own;
  const double fixedDt = 1.0 / options.fps;
  bool captured = false;
  const auto capture = [&](bool on) {
    captured = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
  };
  capture(true);
  Uint64 last = SDL_GetPerformanceCounter();
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  bool running = true;
  const auto start = std::chrono::steady_clock::now();
  std::int64_t recorded = 0;  // frames played while recording
  // A negative `frames` sets no limit. The conditions are tested between frames, so a frame that
  // has begun is always finished.
  while (running && !engine.QuitRequested() &&
         (options.frames < 0 || engine.GetTime().FrameCount() < options.frames) &&
         !(options.stopRequested && options.stopRequested())) {
    const std::int64_t frame = engine.GetTime().FrameCount() + 1;  // the frame these events start
    // Runs before the queue is drained, so events pushed from this callback still count for this
    // frame.
    if (options.beforeEvents) options.beforeEvents(frame);
    float mouseX = 0.0f, mouseY = 0.0f;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // The GUI sees each event first, and one it consumes reaches neither the game nor the
      // recording.
      if (gui != nullptr && gui->HandleEvent(&e)) continue;
      switch (e.type) {
        case SDL_QUIT:
          running = false;
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          if (e.key.repeat != 0) break;
          const auto key = KeyOf(e.key.keysym.scancode);
          if (!key) break;
          const bool down = e.type == SDL_KEYDOWN;
          // Escape frees the mouse and still reaches the game as a key press.
          if (*key == Key::Escape && down && captured) capture(false);
          input.SetKey(*key, down);
          rec.Add({{"frame", frame},
                   {"key", std::string(KeyName(*key))},
                   {"action", down ? "down" : "up"}});
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          // A click while the mouse is free only captures it again; the press is not passed to the
          // game.
          if (!captured && e.type == SDL_MOUSEBUTTONDOWN) {
            capture(true);
            break;
          }
          const Key k = e.button.button == SDL_BUTTON_LEFT    ? Key::Mouse0
                        : e.button.button == SDL_BUTTON_RIGHT ? Key::Mouse1
                                                              : Key::Mouse2;
          const bool down = e.type == SDL_MOUSEBUTTONDOWN;
          input.SetKey(k, down);
          rec.Add({{"frame", frame},
                   {"key", std::string(KeyName(k))},
                   {"action", down ? "down" : "up"}});
          break;
        }
        case SDL_MOUSEMOTION:
          if (captured) {
            mouseX += static_cast<float>(e.motion.xrel) * kMousePerPixel;
            // SDL's y grows downwards, so it is negated: 20 pixels up add 0.15.
            mouseY += static_cast<float>(-e.motion.yrel) * kMousePerPixel;
          }
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) capture(false);
          break;
        case SDL_CONTROLLERDEVICEADDED:
          if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which))
            pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
          break;
        case SDL_CONTROLLERDEVICEREMOVED:
          if (auto it = pads.find(e.cdevice.which); it != pads.end()) {
            SDL_GameControllerClose(it->second);
            pads.erase(it);
          }
          break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
          if (const char* name = ButtonName(e.cbutton.button)) {
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            input.SetControllerButton(name, down);
            rec.Add({{"frame", frame}, {"button", name}, {"action", down ? "down" : "up"}});
          }
          break;
        default:
          break;
      }
    }
    // Sticks and triggers: sampled once per frame; what changed is recorded.
    for (auto& [id, pad] : pads) {
      PadAxes now;
      now.left = Vec2(StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX)),
                      -StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY)));
      now.right = Vec2(StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX)),
                       -StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY)));
      now.triggers =
          Vec2(StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)),
               StickValue(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)));
      input.SetStick("PrimaryThumbstick", now.left);
      input.SetStick("SecondaryThumbstick", now.right);
      input.SetControllerAxis("PrimaryIndexTrigger", now.triggers.x);
      input.SetControllerAxis("SecondaryIndexTrigger", now.triggers.y);
      // A centred stick yields nullopt, which lifts the override so that the keys drive the axis
      // again.
      const auto walk = [](float v) { return v != 0.0f ? std::optional(v) : std::nullopt; };
      input.OverrideAxis("Horizontal", walk(now.left.x));
      input.OverrideAxis("Vertical", walk(now.left.y));
      // Must come before `padAxes` is updated, or no change would be found.
      RecordPadAxes(rec, frame, padAxes, now);
      padAxes = now;
      // A fully deflected stick adds as much per frame as 20 pixels of mouse motion (20 * 0.0075 =
      // 0.15).
      mouseX += now.right.x * 0.15f;
      mouseY += now.right.y * 0.15f;
      // The map is ordered by instance id, so the pad with the lowest id is the one used.
      break;  // the first pad drives
    }
    // Axes hold [-1, 1] (so that timelines can carry them): 1 is a full look step.
    mouseX = std::clamp(mouseX, -1.0f, 1.0f);
    mouseY = std::clamp(mouseY, -1.0f, 1.0f);
    // Set on every frame, zero included, so that motion from the previous frame does not carry on.
    input.SetControllerAxis("Mouse X", mouseX);
    input.SetControllerAxis("Mouse Y", mouseY);
    if (mouseX != 0.0f) rec.Add({{"frame", frame}, {"axis", "Mouse X"}, {"value", mouseX}});
    if (mouseY != 0.0f) rec.Add({{"frame", frame}, {"axis", "Mouse Y"}, {"value", mouseY}});
    const Uint64 now = SDL_GetPerformanceCounter();
    // While recording, each step has the same length whatever the real frame time, so a replay can
    // use the same steps.
    const double dt = rec.On() ? fixedDt : static_cast<double>(now - last) / freq;
    last = now;
    engine.Step(dt);
    // Sleeps until a time counted from the session's start, so small delays do not add up: at 60
    // fps, frame 90 ends no earlier than 1.5 s in.
    if (rec.On())
      std::this_thread::sleep_until(start + std::chrono::duration<double>(fixedDt * ++recorded));
    // A recorded mouse axis holds its value until the next event: write the return to zero.
    if (mouseX != 0.0f) rec.Add({{"frame", frame + 1}, {"axis", "Mouse X"}, {"value", 0.0}});
    // If the motion goes on, the next pass adds its own value for that same frame after this zero.
    if (mouseY != 0.0f) rec.Add({{"frame", frame + 1}, {"axis", "Mouse Y"}, {"value", 0.0}});
  }
  for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
  capture(false);
  if (options.recorder != nullptr) return true;  // the caller writes it
  if (!rec.Write(engine.GetTime().FrameCount())) {
    engine.Log().Error("--record {}: the input timeline could not be written", options.record);
    return false;
  }
  return true;
}

}  // namespace eva
