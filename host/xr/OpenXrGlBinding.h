#pragma once
// The OpenXR graphics binding of the GL context current on this thread: the Xlib one
// (XR_KHR_opengl_enable) for a GLX context, XR_MNDX_egl_enable's for an EGL one (SDL's offscreen
// driver). Kept apart so that the X11 headers, with their macros, stay in one file.

#include <memory>
#include <string>

namespace eva {

class OpenXrGlBinding {
 public:
  enum class Kind { Glx, Egl };
  virtual ~OpenXrGlBinding() = default;

  // nullptr, with `problem` set, when no GL context is current or it is neither GLX nor EGL.
  static std::unique_ptr<OpenXrGlBinding> OfCurrentContext(std::string& problem);

  virtual Kind Type() const = 0;
  // The XrGraphicsBinding... structure, for XrSessionCreateInfo::next; lives as long as this.
  virtual const void* Next() const = 0;
};

}  // namespace eva
