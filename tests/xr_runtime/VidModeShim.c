/* Preloaded into hello_xr by run-hello-xr.sh: Xvfb has no XFree86-VidModeExtension, and the
 * sample's GL window code reads the screen's modes through it without checking for failure. Where
 * the server answers, the real functions run; where it lacks the extension, the screen reads as its
 * one current mode at 60 Hz and a mode switch is a no-op. It touches nothing of OpenXR. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static int HasVidMode(Display* display) {
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, "XFree86-VidModeExtension", &opcode, &event, &error);
}

Bool XF86VidModeGetAllModeLines(Display* display, int screen, int* count,
                                XF86VidModeModeInfo*** modes) {
  if (HasVidMode(display)) {
    Bool (*real)(Display*, int, int*, XF86VidModeModeInfo***) = (Bool(*)(
        Display*, int, int*, XF86VidModeModeInfo***))dlsym(RTLD_NEXT, "XF86VidModeGetAllModeLines");
    if (real) return real(display, screen, count, modes);
  }
  /* One allocation holding the pointer array and the mode, as the real function's XFree frees. */
  XF86VidModeModeInfo** list =
      calloc(1, sizeof(XF86VidModeModeInfo*) + sizeof(XF86VidModeModeInfo));
  if (!list) return False;
  XF86VidModeModeInfo* mode = (XF86VidModeModeInfo*)(list + 1);
  const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
  mode->hdisplay = (unsigned short)w;
  mode->htotal = (unsigned short)w;
  mode->vdisplay = (unsigned short)h;
  mode->vtotal = (unsigned short)h;
  mode->dotclock = (unsigned int)((long)w * h * 60 / 1000); /* kHz */
  list[0] = mode;
  *count = 1;
  *modes = list;
  return True;
}

Bool XF86VidModeSwitchToMode(Display* display, int screen, XF86VidModeModeInfo* mode) {
  if (!HasVidMode(display)) return True;
  Bool (*real)(Display*, int, XF86VidModeModeInfo*) =
      (Bool(*)(Display*, int, XF86VidModeModeInfo*))dlsym(RTLD_NEXT, "XF86VidModeSwitchToMode");
  return real ? real(display, screen, mode) : False;
}

Bool XF86VidModeSetViewPort(Display* display, int screen, int x, int y) {
  if (!HasVidMode(display)) return True;
  Bool (*real)(Display*, int, int, int) =
      (Bool(*)(Display*, int, int, int))dlsym(RTLD_NEXT, "XF86VidModeSetViewPort");
  return real ? real(display, screen, x, y) : False;
}
