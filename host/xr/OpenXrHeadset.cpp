/*
 * Runs an OpenXR frame across four engine phases and keeps the session's spaces, swapchains and
 * display settings in step with it. Create starts the session and SetUpSession makes what depends
 * on it; OnInput calls SetUpSession again when the session handle changes, and
 * DropSessionResources undoes it. A frame goes through OnInput, OnFrameBegin, OnRender and
 * OnPresent in that order, linked by the flags in Impl: with frameBegun false, the later phases
 * make no frame calls. Settings are stored as asked, so they can be applied again to new
 * swapchains or a new session.
 */
#include "host/xr/OpenXrHeadset.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include <fmt/core.h>
#include <fmt/ranges.h>
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include "host/core/Engine.h"
#include "host/core/Log.h"
#include "host/xr/OpenXrGlBinding.h"
#include "host/xr/OpenXrInput.h"
#include "host/xr/OpenXrSession.h"

namespace eva {

namespace {

// An OpenXR structure of `type`, the rest zero.
template <typename T>
T Make(XrStructureType type) {
  // Zeroing also leaves next null, which OpenXR reads as the end of the extension chain.
  T t{};
  t.type = type;
  return t;
}

// OpenXR is right-handed (-z ahead), eva left-handed (+z ahead): z flips, and so do the x and y
// parts of a rotation.
Vec3 FromXr(const XrVector3f& v) {
  return {v.x, v.y, -v.z};
}
// Mirroring z reverses turns about x and y but keeps those about z. A quarter turn to the left, w
// 0.707 and y 0.707 in OpenXR, becomes w 0.707 and y -0.707 here. Normalising removes small length
// errors in what the runtime reports.
Quat FromXr(const XrQuaternionf& q) {
  return glm::normalize(Quat(q.w, -q.x, -q.y, q.z));
}

// The colour formats the renderer can draw into, most wanted first.
constexpr std::int64_t kFormats[] = {GL_SRGB8_ALPHA8, GL_SRGB8, GL_RGBA8, GL_RGB10_A2};

XrFoveationLevelFB ToXr(FoveationLevel level) {
  switch (level) {
    case FoveationLevel::Off:
      return XR_FOVEATION_LEVEL_NONE_FB;
    case FoveationLevel::Low:
      return XR_FOVEATION_LEVEL_LOW_FB;
    case FoveationLevel::Medium:
      return XR_FOVEATION_LEVEL_MEDIUM_FB;
    case FoveationLevel::High:
      return XR_FOVEATION_LEVEL_HIGH_FB;
  }
  // Reached only by a value outside the enumeration.
  return XR_FOVEATION_LEVEL_NONE_FB;
}

bool Has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Keeps the OpenXR types out of the header. The handles from session to profile are remade for a
// new session, while binding, instance and the function pointers last as long as the headset.
struct OpenXrHeadset::Impl {
  std::unique_ptr<OpenXrGlBinding> binding;
  XrInstance instance = XR_NULL_HANDLE;
  XrSession session = XR_NULL_HANDLE;  // the one the resources below were made on
  // Poses are located in base and layers are submitted in it; view follows the head, so locating
  // view in base gives the head pose.
  XrSpace base = XR_NULL_HANDLE, view = XR_NULL_HANDLE;
  bool stage = false;
  struct Eye {
    XrSwapchain chain = XR_NULL_HANDLE;
    std::vector<XrSwapchainImageOpenGLKHR> images;
    int width = 0, height = 0;
  };
  std::array<Eye, 2> eyes;
  std::array<XrView, 2> views{};
  // Stays true once the eyes have been located, until the session's resources are dropped, so a
  // frame whose locating fails draws with the previous views.
  bool viewsValid = false;
  // frameBegun means an xrEndFrame is owed; shouldRender that the frame is worth drawing; acquired
  // that OnRender has run its acquire loop and OnPresent must release what m_eyes lists.
  bool frameBegun = false, shouldRender = false, acquired = false;
  // Owned here and shared by both eyes' swapchains; null while no foveation has been applied to
  // them.
  XrFoveationProfileFB profile = XR_NULL_HANDLE;
  PFN_xrEnumerateDisplayRefreshRatesFB enumerateRates = nullptr;
  PFN_xrGetDisplayRefreshRateFB getRate = nullptr;
  PFN_xrRequestDisplayRefreshRateFB requestRate = nullptr;
  PFN_xrCreateFoveationProfileFB createProfile = nullptr;
  PFN_xrDestroyFoveationProfileFB destroyProfile = nullptr;
  PFN_xrUpdateSwapchainFB updateSwapchain = nullptr;
  bool foveation = false;  // the foveation extensions are all there

  // Needs instance to be set. On failure f keeps its null, which is how callers later tell that
  // the function is not there.
  template <typename F>
  void Load(const char* name, F& f) {
    PFN_xrVoidFunction v = nullptr;
    if (XR_SUCCEEDED(xrGetInstanceProcAddr(instance, name, &v))) f = reinterpret_cast<F>(v);
  }
};

OpenXrHeadset::OpenXrHeadset(Engine& engine) : m_engine(engine), m_impl(std::make_unique<Impl>()) {
  // A standing height for the head until the runtime first gives a valid position.
  m_poses[static_cast<std::size_t>(TrackedNode::Head)].position = Vec3(0.0f, 1.6f, 0.0f);
}

OpenXrHeadset::~OpenXrHeadset() {
  if (m_session) {
    // The hook holds a raw pointer to this object. It is cleared first and the resources are
    // dropped by hand, while the session they belong to still exists.
    m_session->beforeSessionDestroyed = nullptr;
    DropSessionResources();
  }
  m_input.reset();
}

std::unique_ptr<OpenXrHeadset> OpenXrHeadset::Create(Engine& engine, std::string& problem) {
  std::unique_ptr<OpenXrHeadset> self(new OpenXrHeadset(engine));
  Impl& im = *self->m_impl;
  // The binding comes first because its kind decides which extensions to ask for. Impl keeps it,
  // so the structure passed to Start stays at a fixed address.
  im.binding = OpenXrGlBinding::OfCurrentContext(problem);
  if (!im.binding) return nullptr;
  // The first four are optional: each feature is switched on below only if Extensions lists it. On
  // an EGL context XR_MNDX_egl_enable is added and is required, since no session can be made on
  // that context without it.
  std::vector<std::string> wanted{
      XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, XR_FB_FOVEATION_EXTENSION_NAME,
      XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME};
  if (im.binding->Type() == OpenXrGlBinding::Kind::Egl) wanted.push_back("XR_MNDX_egl_enable");
  self->m_session = OpenXrSession::Create(engine.Log(), problem, wanted);
  if (!self->m_session) return nullptr;
  const auto& ext = self->m_session->Extensions();
  if (im.binding->Type() == OpenXrGlBinding::Kind::Egl && !Has(ext, "XR_MNDX_egl_enable")) {
    problem = "the OpenXR runtime cannot render on an EGL context (no XR_MNDX_egl_enable)";
    return nullptr;
  }
  im.instance = reinterpret_cast<XrInstance>(self->m_session->InstanceHandle());
  if (Has(ext, XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME)) {
    im.Load("xrEnumerateDisplayRefreshRatesFB", im.enumerateRates);
    im.Load("xrGetDisplayRefreshRateFB", im.getRate);
    im.Load("xrRequestDisplayRefreshRateFB", im.requestRate);
  }
  im.foveation = Has(ext, XR_FB_FOVEATION_EXTENSION_NAME) &&
                 Has(ext, XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME) &&
                 Has(ext, XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME);
  if (im.foveation) {
    im.Load("xrCreateFoveationProfileFB", im.createProfile);
    im.Load("xrDestroyFoveationProfileFB", im.destroyProfile);
    im.Load("xrUpdateSwapchainFB", im.updateSwapchain);
    // Foveation counts as present only with all three functions loaded, so the code behind this
    // flag calls them with no null checks.
    im.foveation = im.createProfile && im.destroyProfile && im.updateSwapchain;
  }

  // The recommended and largest eye sizes.
  const auto system = static_cast<XrSystemId>(self->m_session->SystemId());
  uint32_t count = 0;
  std::vector<XrViewConfigurationView> configs;
  if (XR_SUCCEEDED(xrEnumerateViewConfigurationViews(
          im.instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &count, nullptr))) {
    // The second call of the count-then-fill pattern needs the type already set in each element,
    // hence the resize with a typed value.
    configs.resize(count, Make<XrViewConfigurationView>(XR_TYPE_VIEW_CONFIGURATION_VIEW));
    xrEnumerateViewConfigurationViews(im.instance, system,
                                      XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, count, &count,
                                      configs.data());
  }
  // Stereo needs two views, and this also guards the reads of configs[0] below. The first view's
  // sizes are used for both eyes.
  if (count < 2) {
    problem = "the OpenXR runtime's headset has no stereo view configuration";
    return nullptr;
  }
  self->m_recommended = {static_cast<int>(configs[0].recommendedImageRectWidth),
                         static_cast<int>(configs[0].recommendedImageRectHeight)};
  self->m_maximum = {static_cast<int>(configs[0].maxImageRectWidth),
                     static_cast<int>(configs[0].maxImageRectHeight)};

  std::string inputProblem;
  // Made before the session starts because SetUpSession attaches it. A failure here is not fatal:
  // m_input stays null, and the controller getters and ReadControllers check for that.
  self->m_input =
      OpenXrInput::Create(engine.Log(), self->m_session->InstanceHandle(), inputProblem);
  if (!self->m_input)
    engine.Log().Warning("headset: no OpenXR controllers ({}); they read as at rest", inputProblem);

  OpenXrHeadset* raw = self.get();
  // Set before Start so that a session lost at any later time first gives up its spaces and
  // swapchains. If a step below fails, returning nullptr destroys self, and the destructor drops
  // whatever had been made.
  self->m_session->beforeSessionDestroyed = [raw] { raw->DropSessionResources(); };
  if (!self->m_session->Start(im.binding->Next())) {
    problem = "the OpenXR runtime refused a session on the window's GL context";
    return nullptr;
  }
  if (!self->SetUpSession()) {
    problem = "the OpenXR session has no reference space or swapchain eva can use";
    return nullptr;
  }
  auto props = Make<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
  xrGetInstanceProperties(im.instance, &props);
  engine.Log().Info(
      "headset: OpenXR runtime {} ({} space, each eye {}x{}, refresh rate {}, foveation {})",
      props.runtimeName, im.stage ? "stage" : "local", self->m_recommended.width,
      self->m_recommended.height, im.requestRate ? "settable" : "the runtime's",
      im.foveation ? "settable" : "none");
  return self;
}

// --- the session's resources --------------------------------------------------------------------

bool OpenXrHeadset::SetUpSession() {
  Impl& im = *m_impl;
  // Stored before anything is made, so that DropSessionResources can clean up after a partial
  // set-up. It also stops OnInput from trying a failed set-up again each frame for the same
  // handle.
  im.session = reinterpret_cast<XrSession>(m_session->SessionHandle());
  const auto space = [&](XrReferenceSpaceType type, XrSpace& out) {
    auto info = Make<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    info.referenceSpaceType = type;
    // An all-zero quaternion is not a valid rotation; w = 1 makes it the identity, so the space
    // sits exactly on the runtime's own origin.
    info.poseInReferenceSpace.orientation.w = 1.0f;
    return XR_SUCCEEDED(xrCreateReferenceSpace(im.session, &info, &out));
  };
  uint32_t count = 0;
  xrEnumerateReferenceSpaces(im.session, 0, &count, nullptr);
  std::vector<XrReferenceSpaceType> types(count);
  xrEnumerateReferenceSpaces(im.session, count, &count, types.data());
  const bool hasStage =
      std::find(types.begin(), types.end(), XR_REFERENCE_SPACE_TYPE_STAGE) != types.end();
  // A stage space that is listed but cannot be created also falls through to the local space.
  im.stage = hasStage && space(XR_REFERENCE_SPACE_TYPE_STAGE, im.base);
  if (!im.stage) {
    if (!space(XR_REFERENCE_SPACE_TYPE_LOCAL, im.base)) return false;
    m_engine.Log().Info("headset: the OpenXR runtime has no stage space; tracking in local space");
  }
  if (!space(XR_REFERENCE_SPACE_TYPE_VIEW, im.view)) return false;
  // The actions have to be attached to each new session before they can be synced on it.
  if (m_input) m_input->Attach(m_session->SessionHandle());
  if (!MakeSwapchains()) return false;
  // Sends a rate asked for earlier to the new session; with none asked for it does nothing.
  // Foveation is likewise applied at the end of MakeSwapchains.
  ApplyDisplayFrequency();
  return true;
}

// Runs from the session's hook or from the destructor, in both cases before the session is
// destroyed. The scale and the rate and foveation asked for are kept for the next session.
void OpenXrHeadset::DropSessionResources() {
  Impl& im = *m_impl;
  // Nothing has been set up, or it has already been dropped, so a second call does nothing.
  if (im.session == XR_NULL_HANDLE) return;
  DestroySwapchains();
  if (im.view != XR_NULL_HANDLE) xrDestroySpace(im.view);
  if (im.base != XR_NULL_HANDLE) xrDestroySpace(im.base);
  im.view = im.base = XR_NULL_HANDLE;
  im.session = XR_NULL_HANDLE;
  im.frameBegun = im.shouldRender = im.acquired = im.viewsValid = false;
  m_eyes.clear();
}

bool OpenXrHeadset::MakeSwapchains() {
  Impl& im = *m_impl;
  uint32_t count = 0;
  xrEnumerateSwapchainFormats(im.session, 0, &count, nullptr);
  std::vector<std::int64_t> offered(count);
  xrEnumerateSwapchainFormats(im.session, count, &count, offered.data());
  m_format = 0;
  // The outer loop walks eva's list, so eva's preference wins over the runtime's order: an offer
  // of GL_RGBA8 then GL_SRGB8_ALPHA8 gives GL_SRGB8_ALPHA8.
  for (std::int64_t f : kFormats)
    if (std::find(offered.begin(), offered.end(), f) != offered.end()) {
      m_format = f;
      break;
    }
  if (m_format == 0) {
    m_engine.Log().Error("headset: the OpenXR runtime offers no colour format eva can draw into");
    return false;
  }
  const EyeTextureSize size = CurrentEyeTextureSize();
  for (Impl::Eye& eye : im.eyes) {
    auto foveation =
        Make<XrSwapchainCreateInfoFoveationFB>(XR_TYPE_SWAPCHAIN_CREATE_INFO_FOVEATION_FB);
    auto info = Make<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
    // A swapchain must be created with this structure for its foveation to be changeable later. It
    // may be chained only when the extension is enabled, and it has to live until
    // xrCreateSwapchain returns.
    if (im.foveation) info.next = &foveation;
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT |
                      XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT;
    info.format = m_format;
    info.sampleCount = 1;
    info.width = static_cast<uint32_t>(size.width);
    info.height = static_cast<uint32_t>(size.height);
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    const XrResult r = xrCreateSwapchain(im.session, &info, &eye.chain);
    if (XR_FAILED(r)) {
      // Nulled so that DestroySwapchains skips this eye and destroys just the other one if it was
      // already made. The eyes thus have both swapchains or neither, and checks elsewhere look at
      // eyes[0] alone.
      eye.chain = XR_NULL_HANDLE;
      m_engine.Log().Error("headset: the OpenXR runtime refused a {}x{} swapchain (XrResult {})",
                           size.width, size.height, static_cast<int>(r));
      DestroySwapchains();
      return false;
    }
    uint32_t n = 0;
    xrEnumerateSwapchainImages(eye.chain, 0, &n, nullptr);
    eye.images.assign(n, Make<XrSwapchainImageOpenGLKHR>(XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR));
    xrEnumerateSwapchainImages(eye.chain, n, &n,
                               reinterpret_cast<XrSwapchainImageBaseHeader*>(eye.images.data()));
    eye.width = size.width;
    eye.height = size.height;
  }
  // Cleared only on success: after a failed rebuild the flag stays set and the next input phase
  // tries again.
  m_swapchainsStale = false;
  ApplyFoveation();
  return true;
}

void OpenXrHeadset::DestroySwapchains() {
  Impl& im = *m_impl;
  for (Impl::Eye& eye : im.eyes) {
    if (eye.chain != XR_NULL_HANDLE) xrDestroySwapchain(eye.chain);
    eye = {};
  }
  // The profile goes with the swapchains it was applied to; ApplyFoveation makes a new one for
  // their successors. A non-null profile implies that destroyProfile was loaded.
  if (im.profile != XR_NULL_HANDLE) im.destroyProfile(im.profile);
  im.profile = XR_NULL_HANDLE;
}

// --- display settings ---------------------------------------------------------------------------

float OpenXrHeadset::DisplayFrequency() const {
  const Impl& im = *m_impl;
  float rate = 0.0f;
  if (im.getRate && im.session != XR_NULL_HANDLE && XR_SUCCEEDED(im.getRate(im.session, &rate)))
    return rate;
  // The runtime's own: one frame per predicted display period.
  return m_displayPeriod > 0 ? static_cast<float>(1e9 / static_cast<double>(m_displayPeriod))
                             : 0.0f;
}

std::vector<float> OpenXrHeadset::AvailableDisplayFrequencies() const {
  const Impl& im = *m_impl;
  std::vector<float> rates;
  uint32_t n = 0;
  if (im.enumerateRates && im.session != XR_NULL_HANDLE &&
      XR_SUCCEEDED(im.enumerateRates(im.session, 0, &n, nullptr))) {
    rates.resize(n);
    im.enumerateRates(im.session, n, &n, rates.data());
    return rates;
  }
  // Without the extension the list holds just the current rate, or nothing while that is still
  // unknown.
  if (const float f = DisplayFrequency(); f > 0.0f) rates.push_back(f);
  return rates;
}

void OpenXrHeadset::SetDisplayFrequency(float hertz) {
  const Impl& im = *m_impl;
  if (!im.requestRate) {
    m_engine.Log().Info(
        "headset: the OpenXR runtime cannot change the refresh rate (no {}); {} Hz has no effect",
        XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, hertz);
    return;
  }
  const std::vector<float> offered = AvailableDisplayFrequencies();
  // Compares with a tolerance because rates are floats: 89.995 matches an offered 90. The
  // runtime's own value is then stored and requested, not the argument.
  const auto match = std::find_if(offered.begin(), offered.end(),
                                  [&](float f) { return std::fabs(f - hertz) < 0.01f; });
  if (match == offered.end()) {
    m_engine.Log().Info("headset: the OpenXR runtime offers no {} Hz display mode ({} Hz)", hertz,
                        fmt::join(offered, ", "));
    return;
  }
  if (*match == m_frequencyAsked) return;
  // Kept even if the runtime refuses it, so that SetUpSession can ask again on a later session.
  m_frequencyAsked = *match;
  ApplyDisplayFrequency();
}

void OpenXrHeadset::ApplyDisplayFrequency() {
  const Impl& im = *m_impl;
  if (m_frequencyAsked <= 0.0f || !im.requestRate || im.session == XR_NULL_HANDLE) return;
  // Read before the request so that the log can show the change.
  const float before = DisplayFrequency();
  const XrResult r = im.requestRate(im.session, m_frequencyAsked);
  if (XR_FAILED(r))
    m_engine.Log().Warning("headset: the OpenXR runtime refused {} Hz (XrResult {})",
                           m_frequencyAsked, static_cast<int>(r));
  else if (before != m_frequencyAsked)
    m_engine.Log().Info("headset: display frequency {} Hz -> {} Hz", before, m_frequencyAsked);
}

void OpenXrHeadset::SetFoveation(FoveationLevel level) {
  if (!m_impl->foveation) {
    if (level != m_foveation)
      m_engine.Log().Info(
          "headset: the OpenXR runtime has no foveated rendering (no {}); the level stays {}",
          XR_FB_FOVEATION_EXTENSION_NAME, FoveationLevelName(m_foveation));
    return;
  }
  // Compares with the level asked for, not the one in effect, so a repeated request does not build
  // another profile.
  if (level == m_foveationAsked) return;
  m_foveationAsked = level;
  ApplyFoveation();
}

void OpenXrHeadset::ApplyFoveation() {
  Impl& im = *m_impl;
  if (!im.foveation || im.eyes[0].chain == XR_NULL_HANDLE) return;
  // New swapchains start without foveation, so Off needs no profile. Once a profile is in place,
  // Off has to be applied like any other level to replace it.
  if (im.profile == XR_NULL_HANDLE && m_foveationAsked == FoveationLevel::Off) return;
  auto level =
      Make<XrFoveationLevelProfileCreateInfoFB>(XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB);
  level.level = ToXr(m_foveationAsked);
  level.verticalOffset = 0.0f;
  level.dynamic = XR_FOVEATION_DYNAMIC_DISABLED_FB;
  auto info = Make<XrFoveationProfileCreateInfoFB>(XR_TYPE_FOVEATION_PROFILE_CREATE_INFO_FB);
  info.next = &level;
  XrFoveationProfileFB profile = XR_NULL_HANDLE;
  if (XR_FAILED(im.createProfile(im.session, &info, &profile))) {
    m_engine.Log().Warning("headset: the OpenXR runtime refused the foveation level {}",
                           FoveationLevelName(m_foveationAsked));
    return;
  }
  bool applied = true;
  for (Impl::Eye& eye : im.eyes) {
    auto state = Make<XrSwapchainStateFoveationFB>(XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB);
    state.profile = profile;
    // The call stands before && applied so that the second eye is updated even when the first one
    // failed.
    applied = XR_SUCCEEDED(im.updateSwapchain(
                  eye.chain, reinterpret_cast<const XrSwapchainStateBaseHeaderFB*>(&state))) &&
              applied;
  }
  // The old profile is destroyed only after both swapchains have been given the new one.
  if (im.profile != XR_NULL_HANDLE) im.destroyProfile(im.profile);
  im.profile = profile;
  // The level reported by Foveation changes only when both eyes took it.
  if (applied && m_foveation != m_foveationAsked) {
    m_engine.Log().Info("headset: foveation level {} -> {}", FoveationLevelName(m_foveation),
                        FoveationLevelName(m_foveationAsked));
    m_foveation = m_foveationAsked;
  }
}

void OpenXrHeadset::SetEyeTextureScale(float scale) {
  // Written as a negation so that NaN, for which every comparison is false, is refused too.
  if (!(scale > 0.0f)) {
    m_engine.Log().Warning(
        "headset: an eye-texture resolution scale of {} is not above 0; it stays {}", scale,
        m_scale);
    return;
  }
  if (scale > kMaxEyeTextureScale) {
    m_engine.Log().Warning("headset: an eye-texture resolution scale of {} is above {}; using {}",
                           scale, kMaxEyeTextureScale, kMaxEyeTextureScale);
    scale = kMaxEyeTextureScale;
  }
  if (scale == m_scale) return;
  const EyeTextureSize before = CurrentEyeTextureSize();
  m_scale = scale;
  const EyeTextureSize after = CurrentEyeTextureSize();
  m_engine.Log().Info("headset: eye-texture resolution scale {} (each eye {}x{} -> {}x{})", scale,
                      before.width, before.height, after.width, after.height);
  m_swapchainsStale = after != before;
}

// Each side is scaled, rounded, kept at 1 or more and then capped by the runtime's maximum, where
// 0 means no cap. A width of 1440 at scale 1.5 gives 2160, or 2048 if that is the maximum. The
// sides are capped separately, so the shape can change at the limit.
EyeTextureSize OpenXrHeadset::CurrentEyeTextureSize() const {
  const auto scaled = [&](int n, int most) {
    const int v = std::max(1, static_cast<int>(std::lround(static_cast<double>(n) * m_scale)));
    return most > 0 ? std::min(v, most) : v;
  };
  return {scaled(m_recommended.width, m_maximum.width),
          scaled(m_recommended.height, m_maximum.height)};
}

// --- the frame ----------------------------------------------------------------------------------

void OpenXrHeadset::OnInput() {
  Impl& im = *m_impl;
  // Comes first because handling the events may end the session and run DropSessionResources,
  // which the checks below then see as a null im.session.
  m_session->Poll();
  if (m_session->QuitRequested() && !m_quitAsked) {
    m_quitAsked = true;
    m_engine.Log().Info("headset: the OpenXR session is exiting; the game quits");
    m_engine.Quit();
  }
  const auto handle = reinterpret_cast<XrSession>(m_session->SessionHandle());
  // Dropping the old session set im.session to null, so a new session is noticed even if its
  // handle has the same value as the old one.
  if (handle != XR_NULL_HANDLE && handle != im.session) {
    // A new session after a loss: new spaces and swapchains, the settings asked for again.
    if (!SetUpSession())
      m_engine.Log().Error("headset: the new OpenXR session could not be set up; nothing is shown");
    else
      m_engine.Log().Info("headset: tracking and swapchains made again for the new session");
  }
  im.frameBegun = im.shouldRender = false;
  // Returning before xrWaitFrame leaves frameBegun false, so nothing is located, acquired or ended
  // in this frame.
  if (!m_session->Running() || im.session == XR_NULL_HANDLE) return;
  // The one point where replacing the swapchains cannot pull an image from under the renderer: the
  // last frame has been presented and the next has not begun.
  if (m_swapchainsStale) {
    DestroySwapchains();
    if (!MakeSwapchains()) return;
  }
  auto state = Make<XrFrameState>(XR_TYPE_FRAME_STATE);
  // Blocks until the runtime wants the next frame, which paces the whole engine loop to the
  // headset.
  if (XR_FAILED(xrWaitFrame(im.session, nullptr, &state))) return;
  m_displayTime = state.predictedDisplayTime;
  m_displayPeriod = state.predictedDisplayPeriod;
  const XrResult begun = xrBeginFrame(im.session, nullptr);
  if (XR_FAILED(begun)) return;
  im.frameBegun = true;
  // xrBeginFrame can succeed with a code other than XR_SUCCESS, for instance when it discards an
  // earlier frame. Such a frame still has to be ended, but nothing is drawn for it.
  im.shouldRender =
      state.shouldRender == XR_TRUE && begun == XR_SUCCESS && im.eyes[0].chain != XR_NULL_HANDLE;
}

void OpenXrHeadset::OnFrameBegin() {
  Impl& im = *m_impl;
  if (im.frameBegun) {
    auto info = Make<XrViewLocateInfo>(XR_TYPE_VIEW_LOCATE_INFO);
    info.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    info.displayTime = m_displayTime;
    info.space = im.base;
    auto state = Make<XrViewState>(XR_TYPE_VIEW_STATE);
    uint32_t n = 0;
    std::array<XrView, 2> views{};
    // The runtime checks the type of each element it fills, and value-initialising left it 0.
    for (XrView& v : views) v.type = XR_TYPE_VIEW;
    // Located into a local array and copied only when good, so a failure leaves the last usable
    // views in place.
    if (XR_SUCCEEDED(xrLocateViews(im.session, &info, &state, 2, &n, views.data())) && n == 2 &&
        (state.viewStateFlags & XR_VIEW_STATE_ORIENTATION_VALID_BIT)) {
      im.views = views;
      im.viewsValid = true;
    }
    auto head = Make<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    if (XR_SUCCEEDED(xrLocateSpace(im.view, im.base, m_displayTime, &head))) {
      Pose& p = m_poses[static_cast<std::size_t>(TrackedNode::Head)];
      // Position and rotation are taken separately: when tracking loses one of them, its last
      // value stays while the other goes on updating.
      if (head.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT)
        p.position = FromXr(head.pose.position);
      if (head.locationFlags & XR_SPACE_LOCATION_ORIENTATION_VALID_BIT)
        p.rotation = FromXr(head.pose.orientation);
    }
  }
  // Runs even with no frame begun, so that held buttons are let go when the session stops. The
  // rigs are posed last, from this frame's head and hands.
  ReadControllers();
  PoseRigs();
}

void OpenXrHeadset::ReadControllers() {
  // Out of focus (or with no frame under way) the actions read as nothing held.
  if (!m_input) return;
  const Impl& im = *m_impl;
  const bool live = im.frameBegun && im.session != XR_NULL_HANDLE;
  m_input->Sync(reinterpret_cast<std::uint64_t>(im.session),
                reinterpret_cast<std::uint64_t>(im.base), live ? m_displayTime : 0,
                live && m_session->Focused());
  for (TrackedNode hand : {TrackedNode::LeftHand, TrackedNode::RightHand})
    m_poses[static_cast<std::size_t>(hand)] = m_input->HandPose(hand);
}

void OpenXrHeadset::OnRender() {
  Impl& im = *m_impl;
  m_eyes.clear();
  if (!im.frameBegun || !im.shouldRender || !im.viewsValid) return;
  for (std::size_t e = 0; e < 2; ++e) {
    Impl::Eye& eye = im.eyes[e];
    uint32_t index = 0;
    auto acquire = Make<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
    // Leaving the loop, rather than skipping one eye, keeps entry e of m_eyes equal to eye e. If
    // the second eye fails, m_eyes holds one entry, and OnPresent releases that image and submits
    // no layer.
    if (XR_FAILED(xrAcquireSwapchainImage(eye.chain, &acquire, &index))) break;
    auto wait = Make<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = XR_INFINITE_DURATION;
    // An acquired image may still be in use by the compositor; it must not be drawn into until
    // this wait returns.
    xrWaitSwapchainImage(eye.chain, &wait);
    const XrView& v = im.views[e];
    EyeView out;
    out.pose = {FromXr(v.pose.position), FromXr(v.pose.orientation)};
    out.angleLeft = v.fov.angleLeft;
    out.angleRight = v.fov.angleRight;
    out.angleUp = v.fov.angleUp;
    out.angleDown = v.fov.angleDown;
    out.texture = eye.images[index].image;
    out.width = eye.width;
    out.height = eye.height;
    m_eyes.push_back(out);
  }
  im.acquired = true;
}

void OpenXrHeadset::OnPresent() {
  Impl& im = *m_impl;
  // With no frame begun there is nothing to end, and calling xrEndFrame would be an error.
  if (!im.frameBegun) return;
  std::array<XrCompositionLayerProjectionView, 2> views{};
  // A projection layer needs both eyes; with fewer, the frame is ended empty.
  const bool layer = im.acquired && m_eyes.size() == 2;
  if (im.acquired) {
    for (std::size_t e = 0; e < m_eyes.size(); ++e) {
      auto release = Make<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
      // Must come before xrEndFrame, since the layer shows the most recently released image of
      // each swapchain.
      xrReleaseSwapchainImage(im.eyes[e].chain, &release);
      XrCompositionLayerProjectionView& v = views[e];
      v.type = XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW;
      // The runtime's own pose, not the flipped one in EyeView. It must be the pose the eye was
      // drawn with, because the compositor corrects for head movement since then.
      v.pose = im.views[e].pose;
      v.fov = im.views[e].fov;
      v.subImage.swapchain = im.eyes[e].chain;
      v.subImage.imageRect = {{0, 0}, {im.eyes[e].width, im.eyes[e].height}};
      v.subImage.imageArrayIndex = 0;
    }
  }
  auto projection = Make<XrCompositionLayerProjection>(XR_TYPE_COMPOSITION_LAYER_PROJECTION);
  projection.space = im.base;
  projection.viewCount = 2;
  projection.views = views.data();
  const XrCompositionLayerBaseHeader* layers[] = {
      reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection)};
  auto end = Make<XrFrameEndInfo>(XR_TYPE_FRAME_END_INFO);
  // The same time that xrWaitFrame predicted and the views were located for.
  end.displayTime = m_displayTime;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  end.layerCount = layer ? 1 : 0;
  end.layers = layer ? layers : nullptr;
  const XrResult r = xrEndFrame(im.session, &end);
  if (XR_FAILED(r))
    m_engine.Log().Error("headset: the OpenXR runtime refused the frame (XrResult {})",
                         static_cast<int>(r));
  im.frameBegun = im.acquired = false;
  m_eyes.clear();
}

const ControllerState& OpenXrHeadset::Controller(RuntimeController controller) const {
  // m_rest is never written after construction, so without input each controller reads as
  // untouched.
  return m_input ? m_input->Controller(controller) : m_rest;
}

RuntimeController OpenXrHeadset::ActiveController() const {
  return m_input ? m_input->ActiveController() : RuntimeController::None;
}

HeadsetType OpenXrHeadset::Type() const {
  return m_input ? m_input->TypeFromProfile() : HeadsetType::OculusRift;
}

Pose OpenXrHeadset::TrackedPose(TrackedNode node) const {
  return m_poses[static_cast<std::size_t>(node)];
}

}  // namespace eva
