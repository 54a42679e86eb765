/*
 * Describes the GL context current on the calling thread to OpenXR, trying EGL first and GLX
 * otherwise. OfCurrentContext fills the matching structure and copies it into an EglBinding or
 * GlxBinding, whose Next gives the address of that copy, so the pointer holds as long as the
 * object does. The display and context handles inside are borrowed: nothing here destroys them, so
 * they must stay alive while the binding is in use.
 */
#include "host/xr/OpenXrGlBinding.h"

#include <epoxy/egl.h>
#include <epoxy/glx.h>

#define XR_USE_PLATFORM_XLIB
#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

namespace eva {

namespace {

class GlxBinding final : public OpenXrGlBinding {
 public:
  explicit GlxBinding(const XrGraphicsBindingOpenGLXlibKHR& b) : m_binding(b) {}
  Kind Type() const override { return Kind::Glx; }
  const void* Next() const override { return &m_binding; }

 private:
  XrGraphicsBindingOpenGLXlibKHR m_binding;
};

class EglBinding final : public OpenXrGlBinding {
 public:
  explicit EglBinding(const XrGraphicsBindingEGLMNDX& b) : m_binding(b) {}
  Kind Type() const override { return Kind::Egl; }
  const void* Next() const override { return &m_binding; }

 private:
  XrGraphicsBindingEGLMNDX m_binding;
};

}  // namespace

std::unique_ptr<OpenXrGlBinding> OpenXrGlBinding::OfCurrentContext(std::string& problem) {
  // epoxy_has_egl comes first so that no EGL function is called where the EGL library is absent.
  if (epoxy_has_egl() && eglGetCurrentContext() != EGL_NO_CONTEXT) {
    XrGraphicsBindingEGLMNDX b{};
    b.type = XR_TYPE_GRAPHICS_BINDING_EGL_MNDX;
    b.getProcAddress = eglGetProcAddress;
    b.display = eglGetCurrentDisplay();
    b.context = eglGetCurrentContext();
    EGLint id = 0;
    eglQueryContext(b.display, b.context, EGL_CONFIG_ID, &id);
    // The context knows only its config's id, so the handle is looked up by it: id 7 gives the
    // list {EGL_CONFIG_ID, 7, EGL_NONE}.
    const EGLint want[] = {EGL_CONFIG_ID, id, EGL_NONE};
    EGLint found = 0;
    eglChooseConfig(b.display, want, &b.config, 1, &found);
    return std::make_unique<EglBinding>(b);
  }
  GLXContext context = glXGetCurrentContext();
  Display* display = glXGetCurrentDisplay();
  if (context == nullptr || display == nullptr) {
    problem = "no GL context is current (OpenXR renders on the window's context)";
    return nullptr;
  }
  XrGraphicsBindingOpenGLXlibKHR b{};
  b.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR;
  b.xDisplay = display;
  b.glxContext = context;
  b.glxDrawable = glXGetCurrentDrawable();
  int id = 0;
  glXQueryContext(display, context, GLX_FBCONFIG_ID, &id);
  const int want[] = {GLX_FBCONFIG_ID, id, 0};
  int found = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), want, &found);
  if (configs != nullptr && found > 0) {
    b.glxFBConfig = configs[0];
    if (XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0])) {
      b.visualid = static_cast<uint32_t>(visual->visualid);
      XFree(visual);
    }
  }
  // Frees only the array; the config handle copied from it stays valid.
  if (configs != nullptr) XFree(configs);
  return std::make_unique<GlxBinding>(b);
}

}  // namespace eva
