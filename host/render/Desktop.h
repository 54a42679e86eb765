#pragma once
// Playing in a window: the frame loop of `eva play` and the desktop input backend.
//
// Input: keys and mouse buttons by the engine's key names; relative mouse motion while the window
// has the mouse (click into the window to capture it, Escape releases it) as the controller axes
// "Mouse X" and "Mouse Y" (in [-1, 1] per frame; 1 is a 20-degree turn of MouseLook, 0.15 degrees
// per pixel); gamepads
// through SDL's game controller API as the controller buttons "A", "B", "X", "Y", "Back",
// "Start", "PrimaryShoulder", "SecondaryShoulder", "PrimaryThumbstickButton",
// "SecondaryThumbstickButton", the axes "PrimaryIndexTrigger", "SecondaryIndexTrigger", the sticks
// "PrimaryThumbstick", "SecondaryThumbstick"; the left stick also drives "Horizontal" and
// "Vertical".
//
// Time: each frame lasts what the display took (vsync paces it), except when recording: then
// every frame is 1/fps long, so that `eva run --input FILE --fps N` replays the session frame for
// frame, and the loop waits for the wall clock to reach each frame's end (without vsync it would
// run ahead of the player).

#include <cstdint>
#include <functional>
#include <string>

#include "host/input/Timeline.h"

namespace eva {

class Engine;
class TimelineRecorder;

struct PlayOptions {
  std::string record;  // write the session's input here as an input timeline
  // Or add the session's input to this recorder, which the caller writes (with the headset's).
  TimelineRecorder* recorder = nullptr;
  double fps = 72.0;      // the frame length while recording
  long long frames = -1;  // stop after this many frames (-1: until closed or quit)
  // Called before each frame's window events are read, with the number of the frame they start
  // (tests push synthetic SDL events here).
  std::function<void(std::int64_t frame)> beforeEvents;
  // Asked before each frame: true ends the session as closing the window does (a stop signal).
  std::function<bool()> stopRequested;
};

// Synthetic window events (tests and tools): queued as if the window had received them.
void PushWindowKey(Key key, bool down);
void PushWindowMouseMotion(int dx, int dy);

// Runs the engine in its window until the window closes, the game quits, `frames` have run or a
// stop is requested, then writes the recording. The engine's render service must have a window
// backend. False when the recording could not be written. The caller ends the run (EndRun).
bool PlayInWindow(Engine& engine, const PlayOptions& options);

}  // namespace eva
