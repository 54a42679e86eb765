#pragma once
// The test runtime: a small OpenXR runtime, built as libeva_xr_test_runtime.so with a runtime
// manifest beside it (eva_xr_test_runtime.json in the build tree), that the Khronos loader finds
// through XR_RUNTIME_JSON. It serves any OpenXR application (Khronos's hello_xr runs against it
// under the core validation layer), not only eva. It is never shipped: tests use it to run an
// application through the real loader and layers without a headset.
//
// The device: one head-mounted display (PRIMARY_STEREO, opaque blend, 1024 x 1024 recommended
// per eye, 2048 x 2048 at most, an inter-pupillary distance of 0.064 m, asymmetric fields of view
// wider on the temple side), two hand controllers that answer to the Khronos simple controller and
// the Touch controller profiles (or a Go controller: XR_TEST_RUNTIME_CONTROLLERS below), and a
// virtual clock: each xrWaitFrame predicts the next display time one refresh period after the
// last (no sleeping, so a headless run goes as fast as it renders).
//
// Environment:
//   XR_TEST_RUNTIME_SCRIPT      a JSON script (below); without one the head rests at (0, 1.6, 0)
//                               and the session runs until the application asks to exit.
//   XR_TEST_RUNTIME_RECORD      a file that receives one line per call ("xrWaitFrame"), per state
//                               change ("state XR_SESSION_STATE_FOCUSED") and per capture.
//   XR_TEST_RUNTIME_EXTENSIONS  a comma-separated list that restricts the extensions offered
//                               (empty: none), to play a runtime without them.
//   XR_TEST_RUNTIME_CONTROLLERS the hand controllers: "touch" (the default: Touch controllers, or
//                               the simple controller when only that was suggested), "simple"
//                               (they answer to the simple controller only) or "go" (one Go
//                               controller in the right hand; the left hand holds none);
//                               "+gamepad" after it adds an Xbox-style gamepad (/user/gamepad).
//   XR_TEST_RUNTIME_NO_STAGE    set: no stage reference space (a seated device), only view and
//                               local.
//
// The script: {"events": [...]}, each event with "frame" (the session's frames count from 1, the
// frame that the first xrWaitFrame of a begun session predicts) and one of the input timeline's
// pose or controller members (docs/input-timeline.md):
//   {"frame": 1, "pose": "head" | "left-hand" | "right-hand", "position": [x, y, z],
//                "rotation": [x, y, z]}              stage space, Euler degrees applied as yaw (y),
//                                                     then pitch (x), then roll (z)
//   {"frame": 2, "button": B, "controller": C, "action": "down" | "up" | "tap"}
//   {"frame": 3, "axis": A, "controller": C, "value": v}              A: PrimaryIndexTrigger,
//                                                                      PrimaryHandTrigger
//   {"frame": 4, "stick": "PrimaryThumbstick", "controller": C, "value": [x, y]}
//   {"frame": 4, "stick": "PrimaryTouchpad", "controller": C, "value": [x, y]}    the Go's pad
// with C one of LeftTouch, RightTouch (the left and right hand; LeftGo and RightGo name them too),
// Gamepad or Remote (the gamepad: A, B, the shoulders, the left stick's click, the d-pad as Up,
// Down, Left and Right; the triggers PrimaryIndexTrigger right and PrimaryHandTrigger left; the
// sticks PrimaryThumbstick left and SecondaryThumbstick right)
// and B one of One, Two (A/B on the right hand, X/Y on the left; Two is also a Go's back button),
// PrimaryIndexTrigger (also the simple controller's select and a Go's trigger click),
// PrimaryHandTrigger, PrimaryThumbstick, PrimaryTouchpad (a Go's pad clicked), Start (the left
// hand's menu button); or a session event:
//   {"frame": 5, "session": "focus-lost" | "focus" | "hidden" | "shown" | "exit" | "loss-pending"}
// "focus-lost" drops the session to VISIBLE (actions read inactive), "focus" gives it back,
// "hidden" drops it to SYNCHRONIZED (the display shows something else: frames should not render
// and a projection layer is not read back), "shown" brings it back to FOCUSED,
// "exit" walks it to STOPPING (the application ends it, then IDLE and EXITING follow), and
// "loss-pending" sends LOSS_PENDING: the frame calls then answer XR_SESSION_LOSS_PENDING with
// nothing to render, and beginning the session, ending it or creating swapchains and spaces
// answer XR_ERROR_SESSION_LOST, until the application destroys the session; a new session (or
// instance) then starts again from IDLE. A loss happens once per process (the device comes back),
// so an application that recovers by starting over meets the script's later events.
//   {"frame": 6, "capture": "path/prefix"}  reads back the images the projection layer of that
//                                           frame submitted and writes prefix-<eye>.ppm
// A bad script is reported on stderr and in the record, and the runtime refuses to create an
// instance (XR_ERROR_RUNTIME_FAILURE).
//
//   [x] instance, system, view configuration, blend modes, reference spaces (view, local, stage)
//   [x] session over an OpenGL context (XR_KHR_opengl_enable with the Xlib binding, or an EGL
//       context through XR_MNDX_egl_enable, which SDL's offscreen driver gives); every state
//   [x] swapchains of GL textures (colour and depth formats), acquire, wait, release, read-back
//   [x] frame loop (wait, begin, end) with its call-order errors, projection layers checked
//   [x] actions: sets, paths, suggested bindings, attach, sync, boolean, float, vector and pose
//       states, action spaces, bound sources, haptics accepted
//   [x] XR_FB_display_refresh_rate (60, 72, 90 Hz), XR_FB_foveation with its configuration and
//       XR_FB_swapchain_update_state (the level is kept and reported, not rendered)
//   [ ] a context of its own shared with the application's (it uses the application's, made
//       current for its GL work), composition, quad and other layer types, visibility masks

#include <cstdint>

// For a test in the same process: the count of frames ended with layers since the runtime loaded.
extern "C" __attribute__((visibility("default"))) std::uint64_t evaTestRuntimeFramesSubmitted();
// The steady-clock time spent inside the runtime's OpenXR functions since it loaded, so that a
// benchmark can tell the application's own cost from the runtime's.
extern "C" __attribute__((visibility("default"))) std::uint64_t evaTestRuntimeNanoseconds();
