// The test runtime through the real Khronos loader, in this process, on an EGL context of SDL's
// offscreen driver: the session's states, scripted tracking and input, swapchain read-back, the
// refresh-rate extension, the errors a runtime owes an application and the script's errors. No
// API layer runs here: the packaged core validation layer does not know the EGL binding
// (XR_MNDX_egl_enable) and refuses the session; hello_xr's runs (run-hello-xr.sh) are the ones
// under the layer, on GLX.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#define XR_USE_PLATFORM_EGL
#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that is missing or empty comes back as an empty string, so a test that expects a record
// line or an image header fails on its own comparison rather than here.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One GL context for the whole test (SDL's offscreen driver, EGL).
struct Gl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // The order matters: SDL picks its video driver in SDL_Init, so the environment variable is set
  // before it, and the GL attributes must be in place before the window that is created for them.
  // On failure this returns false with the reason left in SDL_GetError, and whatever was opened so
  // far is freed by the destructor.
  bool Open() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("xr", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    // SDL makes the new context current on this thread. CreateSessionWith relies on that when it
    // asks EGL for the current display and context, and so do the GL calls in Frame.
    context = SDL_GL_CreateContext(window);
    return context != nullptr;
  }
  ~Gl() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

// Fixture for the tests below. A typical test writes a script, creates the session, calls Begin
// and Swapchains, and then steps the runtime with Frame, draining events with States in between.
// The script is read when the instance is created, so Script has to come first. Frame numbers in
// it count the xrWaitFrame calls after xrBeginSession, which makes the n-th Frame call the
// script's frame n.
class TestRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory per test name keeps the tests' records, scripts and images apart. It is emptied
    // first because the runtime appends to the record, and lines of an earlier run would satisfy
    // searches in this one.
    dir = fs::path(::testing::TempDir()) /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // setenv is enough because the runtime runs in this process and reads its variables when
    // called. The variables that a previous test may have set are removed below, so that a test
    // starts with no script, the full extension list and no API layer.
    setenv("XR_TEST_RUNTIME_RECORD", (dir / "record.txt").c_str(), 1);
    unsetenv("XR_TEST_RUNTIME_SCRIPT");
    unsetenv("XR_TEST_RUNTIME_EXTENSIONS");
    unsetenv("XR_ENABLE_API_LAYERS");
    ASSERT_TRUE(gl.Open()) << SDL_GetError();
  }
  // GoogleTest calls this even after a failed assertion in SetUp or in the test, hence the null
  // checks. The stage space and the swapchains need no calls of their own, as the runtime destroys
  // them with their session. The GL context outlives session and instance, since gl goes with the
  // fixture afterwards, and the runtime needs it to delete the textures.
  void TearDown() override {
    if (session) xrDestroySession(session);
    if (instance) xrDestroyInstance(instance);
  }

  void Script(const std::string& json) {
    std::ofstream(dir / "script.json") << json;
    setenv("XR_TEST_RUNTIME_SCRIPT", (dir / "script.json").c_str(), 1);
  }

  XrResult CreateInstance(std::vector<const char*> extensions) {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::snprintf(info.applicationInfo.applicationName, XR_MAX_APPLICATION_NAME_SIZE, "test");
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.enabledExtensionNames = extensions.data();
    return xrCreateInstance(&info, &instance);
  }

  // Looks up an extension function, which the loader does not export as a symbol. The check is an
  // EXPECT because gtest's ASSERT macros return without a value and so need a void function. F has
  // to be the PFN type that belongs to the name, as nothing verifies the cast.
  template <typename F>
  F Proc(const char* name) {
    PFN_xrVoidFunction f = nullptr;
    EXPECT_EQ(xrGetInstanceProcAddr(instance, name, &f), XR_SUCCESS) << name;
    return reinterpret_cast<F>(f);
  }

  void CreateSession() {
    CreateSessionWith({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_MNDX_EGL_ENABLE_EXTENSION_NAME,
                       XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME});
  }

  // The order follows what the runtime demands: instance, system, graphics requirements, session,
  // and then the stage space in which Frame locates the views. The extension list has to contain
  // the OpenGL and the EGL extension, or xrCreateSession is refused with
  // XR_ERROR_GRAPHICS_DEVICE_INVALID.
  void CreateSessionWith(std::vector<const char*> extensions) {
    ASSERT_EQ(CreateInstance(std::move(extensions)), XR_SUCCESS);
    XrSystemGetInfo get{XR_TYPE_SYSTEM_GET_INFO};
    get.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    // The limits in req are not compared with the context. The call itself is what matters,
    // because the runtime answers xrCreateSession with XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING
    // until it has been made once on the instance.
    XrGraphicsRequirementsOpenGLKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    auto requirements =
        Proc<PFN_xrGetOpenGLGraphicsRequirementsKHR>("xrGetOpenGLGraphicsRequirementsKHR");
    ASSERT_EQ(requirements(instance, system, &req), XR_SUCCESS);
    XrGraphicsBindingEGLMNDX binding{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
    binding.getProcAddress = eglGetProcAddress;
    binding.display = eglGetCurrentDisplay();
    binding.context = eglGetCurrentContext();
    // EGL has no call for the current config, so its id is read from the context and looked up
    // again. A search by EGL_CONFIG_ID matches exactly one config, which is why one slot is
    // enough.
    EGLint id = 0, n = 0;
    eglQueryContext(binding.display, binding.context, EGL_CONFIG_ID, &id);
    const EGLint attributes[] = {EGL_CONFIG_ID, id, EGL_NONE};
    eglChooseConfig(binding.display, attributes, &binding.config, 1, &n);
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    info.next = &binding;
    info.systemId = system;
    ASSERT_EQ(xrCreateSession(instance, &info, &session), XR_SUCCESS);
    XrReferenceSpaceCreateInfo space{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
    space.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    // The braces zero the struct, and a zero quaternion has length 0 and would be refused as
    // XR_ERROR_POSE_INVALID. With w = 1 it is the identity rotation.
    space.poseInReferenceSpace.orientation.w = 1;
    ASSERT_EQ(xrCreateReferenceSpace(session, &space, &stage), XR_SUCCESS);
  }

  // The session states of the events waiting, in order (other events are skipped).
  std::vector<XrSessionState> States() {
    std::vector<XrSessionState> out;
    for (;;) {
      // A fresh buffer for every poll: the runtime overwrites its type with the event's and
      // refuses a buffer whose type is not XR_TYPE_EVENT_DATA_BUFFER. An empty queue ends the loop
      // through XR_EVENT_UNAVAILABLE, which is a success code, so the comparison has to be with
      // XR_SUCCESS itself.
      XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
      if (xrPollEvent(instance, &e) != XR_SUCCESS) return out;
      if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED)
        out.push_back(reinterpret_cast<XrEventDataSessionStateChanged&>(e).state);
    }
  }

  void Begin() {
    XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
    begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
  }

  // Creates a 64 x 32 RGBA8 swapchain and appends its GL texture names to images in index order,
  // so images should be empty on entry if the index from xrAcquireSwapchainImage is to select the
  // right texture. Returns a null handle, after a recorded failure, when the creation is refused.
  XrSwapchain Swapchain(std::vector<uint32_t>& images) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    XrSwapchainCreateInfoFoveationFB foveation{XR_TYPE_SWAPCHAIN_CREATE_INFO_FOVEATION_FB};
    if (foveated) info.next = &foveation;
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    info.format = GL_RGBA8;
    info.sampleCount = 1;
    info.width = 64;
    info.height = 32;
    info.faceCount = info.arraySize = info.mipCount = 1;
    XrSwapchain chain = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateSwapchain(session, &info, &chain), XR_SUCCESS);
    if (!chain) return chain;
    uint32_t n = 0;
    EXPECT_EQ(xrEnumerateSwapchainImages(chain, 0, &n, nullptr), XR_SUCCESS);
    std::vector<XrSwapchainImageOpenGLKHR> gl(n, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    EXPECT_EQ(xrEnumerateSwapchainImages(chain, n, &n,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(gl.data())),
              XR_SUCCESS);
    for (const auto& i : gl) images.push_back(i.image);
    return chain;
  }

  // A swapchain per eye, as the runtime shows the last image released of a swapchain.
  void Swapchains() {
    for (int eye = 0; eye < 2; ++eye) chains[eye] = Swapchain(images[eye]);
  }

  // One frame: both eyes cleared to their colour (left red, right green) and submitted; returns
  // xrWaitFrame's state.
  XrFrameState Frame() {
    XrFrameState state{XR_TYPE_FRAME_STATE};
    if (images[0].empty() || images[1].empty()) {
      ADD_FAILURE() << "no swapchain";
      return state;
    }
    // XR_SUCCEEDED rather than XR_SUCCESS here and below: XR_SESSION_LOSS_PENDING and
    // XR_FRAME_DISCARDED are positive codes and count as success in a frame loop.
    EXPECT_TRUE(XR_SUCCEEDED(xrWaitFrame(session, nullptr, &state)));
    EXPECT_TRUE(XR_SUCCEEDED(xrBeginFrame(session, nullptr)));
    XrCompositionLayerProjectionView views[2];
    XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
    locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    locate.displayTime = state.predictedDisplayTime;
    locate.space = stage;
    XrViewState viewState{XR_TYPE_VIEW_STATE};
    XrView located[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    uint32_t n = 0;
    EXPECT_TRUE(XR_SUCCEEDED(xrLocateViews(session, &locate, &viewState, 2, &n, located)));
    lastViews[0] = located[0];
    lastViews[1] = located[1];
    for (int eye = 0; eye < 2; ++eye) {
      const XrSwapchain chain = chains[eye];
      uint32_t index = 0;
      EXPECT_TRUE(XR_SUCCEEDED(xrAcquireSwapchainImage(chain, nullptr, &index)));
      XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
      wait.timeout = XR_INFINITE_DURATION;
      EXPECT_TRUE(XR_SUCCEEDED(xrWaitSwapchainImage(chain, &wait)));
      GLuint fbo = 0;
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             images[eye][index], 0);
      glClearColor(eye == 0 ? 1.0f : 0.0f, eye == 0 ? 0.0f : 1.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      EXPECT_TRUE(XR_SUCCEEDED(xrReleaseSwapchainImage(chain, nullptr)));
      views[eye] = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
      views[eye].pose = located[eye].pose;
      views[eye].fov = located[eye].fov;
      views[eye].subImage.swapchain = chain;
      views[eye].subImage.imageRect = {{0, 0}, {64, 32}};
    }
    XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    layer.space = stage;
    layer.viewCount = 2;
    layer.views = views;
    const XrCompositionLayerBaseHeader* layers[] = {
        reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    // A frame with shouldRender false is still ended, but with no layers, so that the frame begun
    // above is closed. The exit frame of the first test takes this path.
    end.layerCount = state.shouldRender ? 1 : 0;
    end.layers = layers;
    EXPECT_TRUE(XR_SUCCEEDED(xrEndFrame(session, &end)));
    return state;
  }

  Gl gl;
  fs::path dir;
  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  XrSpace stage = XR_NULL_HANDLE;
  XrView lastViews[2];
  XrSwapchain chains[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
  bool foveated = false;  // swapchains made for foveation
  std::vector<uint32_t> images[2];
};

using S = XrSessionState;

// Traces one script over four frames. Frame 1 has no event and stays focused, frame 2 drops to
// visible, frame 3 regains focus and writes the submitted images, and frame 4 walks down to
// stopping. States is called between the steps so that a comparison sees just the events queued
// since the one before it.
TEST_F(TestRuntime, ASessionWalksThroughEveryStateTheScriptAsksFor) {
  Script(R"({"events": [{"frame": 2, "session": "focus-lost"}, {"frame": 3, "session": "focus"},
                        {"frame": 3, "capture": ")" +
         (dir / "eye").string() + R"("},
                        {"frame": 4, "session": "exit"}]})");
  CreateSession();
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
  Begin();
  Swapchains();
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                      XR_SESSION_STATE_FOCUSED}));
  EXPECT_TRUE(Frame().shouldRender);
  const XrFrameState second = Frame();
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_VISIBLE}));
  EXPECT_TRUE(second.shouldRender);  // visible without focus still renders
  Frame();
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_FOCUSED}));
  // The exit event is applied inside this frame's xrWaitFrame, so the frame already reports
  // nothing to render, and three state changes are waiting afterwards.
  EXPECT_FALSE(Frame().shouldRender);
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED,
                                      XR_SESSION_STATE_STOPPING}));
  ASSERT_EQ(xrEndSession(session), XR_SUCCESS);
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
  EXPECT_EQ(xrDestroySwapchain(chains[0]), XR_SUCCESS);

  // Frame 3's images, read back: the left eye red, the right eye green.
  for (int eye = 0; eye < 2; ++eye) {
    const std::string ppm = Slurp(dir / ("eye-" + std::to_string(eye) + ".ppm"));
    // The header for a 64 x 32 image is 3 + 6 + 4 = 13 bytes, so the first pixel occupies bytes 13
    // to 15. The ASSERT keeps substr(13, 3) below from throwing on a missing or short file.
    ASSERT_EQ(ppm.substr(0, 13), "P6\n64 32\n255\n");
    const std::string pixel = ppm.substr(13, 3);
    // The explicit length 3 is needed because the strings contain zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(pixel, eye == 0 ? std::string("\xff\x00\x00", 3) : std::string("\x00\xff\x00", 3));
  }
  const std::string record = Slurp(dir / "record.txt");
  EXPECT_NE(record.find("xrEndFrame\n"), std::string::npos);
  EXPECT_NE(record.find("state XR_SESSION_STATE_EXITING\n"), std::string::npos);
}

TEST_F(TestRuntime, TheScriptPosesTheHeadAndTheEyesSitAnInterpupillaryDistanceApart) {
  Script(R"({"events": [{"frame": 1, "pose": "head", "position": [1, 1.5, 2],
                         "rotation": [0, 90, 0]}]})");
  CreateSession();
  Begin();
  Swapchains();
  Frame();
  // Turned 90 degrees about y, the head's right (+x) points along -z.
  const XrVector3f l = lastViews[0].pose.position, r = lastViews[1].pose.position;
  // The left eye lies at (-0.032, 0, 0) in head space, half of the 0.064 m between the eyes. The
  // turn about y carries that offset to (0, 0, 0.032), which with the head at z = 2 gives 2.032
  // for the left eye and 1.968 for the right.
  EXPECT_NEAR(l.x, 1.0f, 1e-5f);
  EXPECT_NEAR(l.y, 1.5f, 1e-5f);
  EXPECT_NEAR(l.z, 2.0f + 0.032f, 1e-5f);
  EXPECT_NEAR(r.z, 2.0f - 0.032f, 1e-5f);
  EXPECT_LT(lastViews[0].fov.angleLeft, -lastViews[0].fov.angleRight);  // wider at the temple
}

TEST_F(TestRuntime, TheDisplayRefreshRateIsOfferedRequestedAndAnnounced) {
  CreateSession();
  auto enumerate = Proc<PFN_xrEnumerateDisplayRefreshRatesFB>("xrEnumerateDisplayRefreshRatesFB");
  auto get = Proc<PFN_xrGetDisplayRefreshRateFB>("xrGetDisplayRefreshRateFB");
  auto request = Proc<PFN_xrRequestDisplayRefreshRateFB>("xrRequestDisplayRefreshRateFB");
  uint32_t n = 0;
  ASSERT_EQ(enumerate(session, 0, &n, nullptr), XR_SUCCESS);
  std::vector<float> rates(n);
  ASSERT_EQ(enumerate(session, n, &n, rates.data()), XR_SUCCESS);
  EXPECT_EQ(rates, (std::vector<float>{60.0f, 72.0f, 90.0f}));
  float rate = 0.0f;
  EXPECT_EQ(get(session, &rate), XR_SUCCESS);
  EXPECT_EQ(rate, 72.0f);
  EXPECT_EQ(request(session, 90.0f), XR_SUCCESS);
  EXPECT_EQ(get(session, &rate), XR_SUCCESS);
  EXPECT_EQ(rate, 90.0f);
  bool announced = false;
  // The queue still holds the IDLE and READY events from the session's creation, which are
  // skipped. The buffer is reset in the loop's step, as the last event has overwritten its type.
  for (XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER}; xrPollEvent(instance, &e) == XR_SUCCESS;
       e = {XR_TYPE_EVENT_DATA_BUFFER}) {
    if (e.type != XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB) continue;
    const auto& c = reinterpret_cast<XrEventDataDisplayRefreshRateChangedFB&>(e);
    announced = c.fromDisplayRefreshRate == 72.0f && c.toDisplayRefreshRate == 90.0f;
  }
  EXPECT_TRUE(announced);
}

// The refused calls come one step too early or too late, or bring a handle that does not fit. The
// runtime turns them down without changing its state, so the checks can follow one another on a
// single session, which at the end is still able to exit normally.
TEST_F(TestRuntime, CallsOutOfOrderAndDeadHandlesAreRefused) {
  CreateSession();
  XrFrameState state{XR_TYPE_FRAME_STATE};
  EXPECT_EQ(xrWaitFrame(session, nullptr, &state), XR_ERROR_SESSION_NOT_RUNNING);
  EXPECT_EQ(xrEndSession(session), XR_ERROR_SESSION_NOT_RUNNING);
  Begin();
  XrSessionBeginInfo again{XR_TYPE_SESSION_BEGIN_INFO};
  again.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  EXPECT_EQ(xrBeginSession(session, &again), XR_ERROR_SESSION_RUNNING);
  EXPECT_EQ(xrBeginFrame(session, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = 1;
  end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  EXPECT_EQ(xrEndFrame(session, &end), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_EQ(xrEndSession(session), XR_ERROR_SESSION_NOT_STOPPING);
  Swapchains();
  const XrSwapchain chain = chains[0];
  XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
  EXPECT_EQ(xrWaitSwapchainImage(chain, &wait), XR_ERROR_CALL_ORDER_INVALID);
  EXPECT_EQ(xrReleaseSwapchainImage(chain, nullptr), XR_ERROR_CALL_ORDER_INVALID);
  ASSERT_EQ(xrDestroySwapchain(chain), XR_SUCCESS);
  uint32_t index = 0;
  EXPECT_EQ(xrAcquireSwapchainImage(chain, nullptr, &index), XR_ERROR_HANDLE_INVALID);
  // A space handle is not a swapchain.
  EXPECT_EQ(xrAcquireSwapchainImage(reinterpret_cast<XrSwapchain>(stage), nullptr, &index),
            XR_ERROR_HANDLE_INVALID);
  EXPECT_EQ(xrRequestExitSession(session), XR_SUCCESS);
  EXPECT_EQ(xrEndSession(session), XR_SUCCESS);
}

// The loss shows in two ways: the calls of the running frame loop return the success code
// XR_SESSION_LOSS_PENDING, while xrBeginSession fails with XR_ERROR_SESSION_LOST. The way out is
// to destroy the session and create another on the same instance.
TEST_F(TestRuntime, ALostSessionIsDestroyedAndANewOneStartsFromIdle) {
  Script(R"({"events": [{"frame": 2, "session": "loss-pending"}]})");
  CreateSession();
  Begin();
  Swapchains();
  Frame();
  States();
  XrFrameState state{XR_TYPE_FRAME_STATE};
  EXPECT_EQ(xrWaitFrame(session, nullptr, &state), XR_SESSION_LOSS_PENDING);
  EXPECT_FALSE(state.shouldRender);
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_LOSS_PENDING}));
  EXPECT_EQ(xrBeginFrame(session, nullptr), XR_SESSION_LOSS_PENDING);
  XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
  begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
  EXPECT_EQ(xrBeginSession(session, &begin), XR_ERROR_SESSION_LOST);
  ASSERT_EQ(xrDestroySession(session), XR_SUCCESS);
  // Cleared at once so that TearDown does not pass a destroyed handle on if the creation below
  // fails.
  session = XR_NULL_HANDLE;
  EXPECT_EQ(xrDestroySwapchain(chains[1]), XR_ERROR_HANDLE_INVALID);  // went with its session
  XrGraphicsBindingEGLMNDX binding{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
  binding.getProcAddress = eglGetProcAddress;
  binding.display = eglGetCurrentDisplay();
  binding.context = eglGetCurrentContext();
  // The graphics requirements are not queried a second time, because the runtime remembers the
  // query per instance. The binding's config is left null, as the runtime tests just the display
  // and the context.
  XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
  info.next = &binding;
  info.systemId = system;
  ASSERT_EQ(xrCreateSession(instance, &info, &session), XR_SUCCESS);
  EXPECT_EQ(States(), (std::vector<S>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
}

TEST_F(TestRuntime, ARestrictedRuntimeOffersOnlyTheNamedExtensions) {
  setenv("XR_TEST_RUNTIME_EXTENSIONS", "XR_KHR_opengl_enable", 1);
  uint32_t n = 0;
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &n, nullptr), XR_SUCCESS);
  std::vector<XrExtensionProperties> props(n, {XR_TYPE_EXTENSION_PROPERTIES});
  ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, n, &n, props.data()), XR_SUCCESS);
  std::vector<std::string> names;
  for (const auto& p : props) names.emplace_back(p.extensionName);
  // The loader adds its own (XR_EXT_debug_utils); the runtime offers only the one named.
  EXPECT_NE(std::find(names.begin(), names.end(), "XR_KHR_opengl_enable"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "XR_FB_display_refresh_rate"), names.end());
  EXPECT_EQ(CreateInstance({XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME}),
            XR_ERROR_EXTENSION_NOT_PRESENT);
  ASSERT_EQ(CreateInstance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}), XR_SUCCESS);
  PFN_xrVoidFunction f = nullptr;
  // The name is known to the runtime but belongs to an extension that this instance did not
  // enable. The pointer is nulled on such a refusal.
  EXPECT_EQ(xrGetInstanceProcAddr(instance, "xrRequestDisplayRefreshRateFB", &f),
            XR_ERROR_FUNCTION_UNSUPPORTED);
  EXPECT_EQ(f, nullptr);
}

TEST_F(TestRuntime, ScriptedControllersDriveBoundActionsAndHandSpaces) {
  // Frame 1 places the right hand and pulls its trigger, frame 2 taps the left hand's first
  // button, and frame 3 takes the focus away. Input reaches the application in two steps:
  // xrWaitFrame applies the script's events to the controllers, and xrSyncActions copies them into
  // the action states that the getters return.
  Script(R"({"events": [{"frame": 1, "pose": "right-hand", "position": [0.3, 1.1, -0.4]},
                        {"frame": 1, "axis": "PrimaryIndexTrigger", "controller": "RightTouch",
                         "value": 0.8},
                        {"frame": 2, "button": "One", "controller": "LeftTouch", "action": "tap"},
                        {"frame": 3, "session": "focus-lost"}]})");
  CreateSession();
  auto path = [&](const char* p) {
    XrPath out = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(instance, p, &out), XR_SUCCESS) << p;
    return out;
  };
  XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::snprintf(setInfo.actionSetName, sizeof(setInfo.actionSetName), "game");
  std::snprintf(setInfo.localizedActionSetName, sizeof(setInfo.localizedActionSetName), "Game");
  XrActionSet set = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSet(instance, &setInfo, &set), XR_SUCCESS);
  const XrPath hands[] = {path("/user/hand/left"), path("/user/hand/right")};
  auto action = [&](const char* name, XrActionType type) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::snprintf(info.actionName, sizeof(info.actionName), "%s", name);
    std::snprintf(info.localizedActionName, sizeof(info.localizedActionName), "%s", name);
    info.actionType = type;
    info.countSubactionPaths = 2;
    info.subactionPaths = hands;
    XrAction a = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateAction(set, &info, &a), XR_SUCCESS);
    return a;
  };
  const XrAction trigger = action("trigger", XR_ACTION_TYPE_FLOAT_INPUT);
  const XrAction button = action("button", XR_ACTION_TYPE_BOOLEAN_INPUT);
  const XrAction grip = action("grip", XR_ACTION_TYPE_POSE_INPUT);
  const XrActionSuggestedBinding bindings[] = {
      {trigger, path("/user/hand/right/input/trigger/value")},
      {button, path("/user/hand/left/input/x/click")},
      {grip, path("/user/hand/right/input/grip/pose")}};
  XrInteractionProfileSuggestedBinding suggested{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
  suggested.interactionProfile = path("/interaction_profiles/oculus/touch_controller");
  suggested.countSuggestedBindings = 3;
  suggested.suggestedBindings = bindings;
  // Suggestions have to be made before the set is attached; afterwards the runtime refuses them
  // with XR_ERROR_ACTIONSETS_ALREADY_ATTACHED. Attaching is also the moment at which the session
  // chooses its interaction profile.
  ASSERT_EQ(xrSuggestInteractionProfileBindings(instance, &suggested), XR_SUCCESS);
  XrActionSpaceCreateInfo spaceInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO};
  spaceInfo.action = grip;
  spaceInfo.subactionPath = hands[1];
  spaceInfo.poseInActionSpace.orientation.w = 1;
  XrSpace hand = XR_NULL_HANDLE;
  ASSERT_EQ(xrCreateActionSpace(session, &spaceInfo, &hand), XR_SUCCESS);
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &set;
  ASSERT_EQ(xrAttachSessionActionSets(session, &attach), XR_SUCCESS);
  XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
  ASSERT_EQ(xrGetCurrentInteractionProfile(session, hands[1], &profile), XR_SUCCESS);
  EXPECT_EQ(profile.interactionProfile, suggested.interactionProfile);
  Begin();
  Swapchains();

  const XrActiveActionSet active{set, XR_NULL_PATH};
  XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
  sync.countActiveActionSets = 1;
  sync.activeActionSets = &active;
  auto readFloat = [&](XrPath sub) {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = trigger;
    get.subactionPath = sub;
    XrActionStateFloat st{XR_TYPE_ACTION_STATE_FLOAT};
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &st), XR_SUCCESS);
    return st;
  };
  auto readBool = [&]() {
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = button;
    XrActionStateBoolean st{XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(session, &get, &st), XR_SUCCESS);
    return st;
  };

  const XrFrameState first = Frame();
  ASSERT_EQ(xrSyncActions(session, &sync), XR_SUCCESS);
  EXPECT_TRUE(readFloat(hands[1]).isActive);
  EXPECT_FLOAT_EQ(readFloat(hands[1]).currentState, 0.8f);
  EXPECT_FLOAT_EQ(readFloat(XR_NULL_PATH).currentState, 0.8f);
  EXPECT_FALSE(readFloat(hands[0]).isActive);  // nothing bound on the left
  EXPECT_FALSE(readBool().currentState);
  XrSpaceLocation where{XR_TYPE_SPACE_LOCATION};
  ASSERT_EQ(xrLocateSpace(hand, stage, first.predictedDisplayTime, &where), XR_SUCCESS);
  EXPECT_TRUE(where.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT);
  EXPECT_FLOAT_EQ(where.pose.position.x, 0.3f);
  EXPECT_FLOAT_EQ(where.pose.position.z, -0.4f);

  Frame();  // the tap: down for one sync
  ASSERT_EQ(xrSyncActions(session, &sync), XR_SUCCESS);
  EXPECT_TRUE(readBool().currentState);
  // Both reads return the same snapshot: getting a state does not use up the change flag, the next
  // sync replaces it.
  EXPECT_TRUE(readBool().changedSinceLastSync);
  ASSERT_EQ(xrSyncActions(session, &sync), XR_SUCCESS);
  EXPECT_FALSE(readBool().currentState);

  Frame();  // focus lost: the actions go inactive and the hand untracked
  States();
  // XR_SESSION_NOT_FOCUSED is a success code: the sync has taken place and has set the actions to
  // inactive.
  EXPECT_EQ(xrSyncActions(session, &sync), XR_SESSION_NOT_FOCUSED);
  EXPECT_FALSE(readFloat(hands[1]).isActive);
  ASSERT_EQ(xrLocateSpace(hand, stage, first.predictedDisplayTime, &where), XR_SUCCESS);
  EXPECT_EQ(where.locationFlags, 0u);
}

TEST_F(TestRuntime, AFoveationProfileIsAppliedToASwapchainMadeForIt) {
  CreateSessionWith({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_MNDX_EGL_ENABLE_EXTENSION_NAME,
                     XR_FB_FOVEATION_EXTENSION_NAME, XR_FB_FOVEATION_CONFIGURATION_EXTENSION_NAME,
                     XR_FB_SWAPCHAIN_UPDATE_STATE_EXTENSION_NAME});
  auto create = Proc<PFN_xrCreateFoveationProfileFB>("xrCreateFoveationProfileFB");
  auto update = Proc<PFN_xrUpdateSwapchainFB>("xrUpdateSwapchainFB");
  XrFoveationLevelProfileCreateInfoFB level{XR_TYPE_FOVEATION_LEVEL_PROFILE_CREATE_INFO_FB};
  level.level = XR_FOVEATION_LEVEL_HIGH_FB;
  XrFoveationProfileCreateInfoFB info{XR_TYPE_FOVEATION_PROFILE_CREATE_INFO_FB};
  info.next = &level;
  XrFoveationProfileFB profile = XR_NULL_HANDLE;
  ASSERT_EQ(create(session, &info, &profile), XR_SUCCESS);
  XrSwapchainStateFoveationFB state{XR_TYPE_SWAPCHAIN_STATE_FOVEATION_FB};
  state.profile = profile;
  std::vector<uint32_t> plain;
  // foveated is still false, so this chain lacks the foveation struct and the update has to be
  // refused although the profile is valid.
  const XrSwapchain notForIt = Swapchain(plain);
  EXPECT_EQ(update(notForIt, reinterpret_cast<XrSwapchainStateBaseHeaderFB*>(&state)),
            XR_ERROR_VALIDATION_FAILURE);
  foveated = true;
  std::vector<uint32_t> images;
  const XrSwapchain chain = Swapchain(images);
  EXPECT_EQ(update(chain, reinterpret_cast<XrSwapchainStateBaseHeaderFB*>(&state)), XR_SUCCESS);
  EXPECT_NE(Slurp(dir / "record.txt").find("foveation level 3\n"), std::string::npos);
}

TEST_F(TestRuntime, ABadScriptStopsTheInstanceWithTheFileAndThePlace) {
  // error is the beginning of the message that follows the script's path, so a case may leave out
  // the rest, as the last two do. Each script has one mistake, and the JSON pointer in front of
  // the message names the place.
  const struct {
    const char* events;
    const char* error;
  } cases[] = {
      {R"([{"frame": 1, "button": "One", "controller": "LeftHnad"}])",
       "/events/0/controller: unknown controller \"LeftHnad\""},
      {R"([{"frame": 1, "button": "One", "actoin": "down"}])",
       "/events/0/actoin: not a member of this kind of event"},
      {R"([{"frame": 2, "button": "Three"}])", "/events/0: unknown name \"Three\""},
      {R"([{"frame": 0, "session": "exit"}])", "/events/0/frame: frames count from 1"},
      {R"([{"frame": 1, "session": "pause"}])", "/events/0/session: unknown session event"},
      {R"([{"frame": 1}])", "/events/0: an event needs pose, button, axis, stick, session"},
  };
  for (const auto& c : cases) {
    // The record is appended to, so it is removed before each case. Otherwise the message of an
    // earlier case would still be in the file.
    fs::remove(dir / "record.txt");
    Script(std::string(R"({"events": )") + c.events + "}");
    EXPECT_EQ(CreateInstance({}), XR_ERROR_RUNTIME_FAILURE) << c.events;
    EXPECT_NE(Slurp(dir / "record.txt")
                  .find("script error " + (dir / "script.json").string() + ": " + c.error),
              std::string::npos)
        << Slurp(dir / "record.txt");
  }
}

}  // namespace
