// A headset's eyes as views of the main camera, and the one frustum their shared culling pass
// uses: it must hold every point either eye sees, or an object at the edge of one eye would be
// culled from both.

#include <glm/gtc/matrix_transform.hpp>

#include "host/render/Camera.h"
#include "host/render/RenderService.h"
#include "host/xr/HeadsetRuntime.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// True when world point `p` lies inside the view's frustum (clip-space test).
bool Inside(const View& v, const Vec3& p) {
  const Vec4 c = v.projection * v.view * Vec4(p, 1.0f);
  const float w = c.w * (1.0f + 1e-4f);  // float rounding of the corners themselves
  return c.w > 0.0f && std::abs(c.x) <= w && std::abs(c.y) <= w && std::abs(c.z) <= w;
}

// Points on the edges of an eye's frustum: for each corner, `share` of the way from its near
// plane to its far plane (depth along the eye's view is linear along each edge).
std::vector<Vec3> EdgePoints(const View& eye, float share) {
  const Mat4 inv = glm::inverse(eye.projection * eye.view);
  const auto world = [&](float x, float y, float z) {
    const Vec4 w = inv * Vec4(x, y, z, 1.0f);
    return Vec3(w) / w.w;
  };
  std::vector<Vec3> out;
  for (float x : {-1.0f, 1.0f})
    for (float y : {-1.0f, 1.0f}) {
      const Vec3 nearP = world(x, y, -1.0f), farP = world(x, y, 1.0f);
      out.push_back(nearP + (farP - nearP) * share);
    }
  return out;
}

EyeView Eye(Vec3 position, float yawDegrees, float left, float right) {
  EyeView e;
  e.pose = {position, QuatFromEuler(Vec3(0.0f, yawDegrees, 0.0f))};
  e.angleLeft = left;
  e.angleRight = right;
  e.angleUp = 0.8f;
  e.angleDown = -0.9f;
  e.width = e.height = 64;
  return e;
}

class StereoViews : public HostTest {};

TEST_F(StereoViews, TheSharedFrustumHoldsWhatEitherEyeSees) {
  Load(
      R"({"objects": [{"name": "Head", "id": "head", "position": [3, 1, -2], "rotation": [10, 30, 0],
    "components": [{"kind": "Camera", "fields": {"nearClipPlane": 0.05, "farClipPlane": 500}}]}]})");
  const Camera& camera = Get<Camera>("head");
  const Pose head{Vec3(0.1f, 1.6f, 0.2f), QuatFromEuler(Vec3(0.0f, 20.0f, 0.0f))};
  const Quat r = head.rotation;
  struct Case {
    const char* name;
    std::vector<EyeView> eyes;
  };
  const std::vector<Case> cases{
      {"parallel, wider on the temple side",
       {Eye(head.position + r * Vec3(-0.032f, 0, 0), 20.0f, -0.9f, 0.7f),
        Eye(head.position + r * Vec3(0.032f, 0, 0), 20.0f, -0.7f, 0.9f)}},
      {"canted outwards by 10 degrees",
       {Eye(head.position + r * Vec3(-0.035f, 0, 0), 10.0f, -0.8f, 0.8f),
        Eye(head.position + r * Vec3(0.035f, 0, 0), 30.0f, -0.8f, 0.8f)}},
      {"one eye behind the other",
       {Eye(head.position + r * Vec3(-0.03f, 0, -0.01f), 20.0f, -0.8f, 0.8f),
        Eye(head.position + r * Vec3(0.03f, 0.005f, 0.01f), 20.0f, -0.8f, 0.8f)}},
  };
  for (const Case& c : cases) {
    const std::vector<View> eyes = RenderService::EyeViews(camera, head, c.eyes);
    const View shared = RenderService::EnclosingView(camera, head, c.eyes);
    ASSERT_EQ(eyes.size(), 2u);
    for (const View& eye : eyes)
      for (float share : {0.0f, 0.002f, 0.1f, 1.0f})
        for (const Vec3& p : EdgePoints(eye, share))
          EXPECT_TRUE(Inside(shared, p)) << c.name << ": " << share << " of the way";
  }
}

TEST_F(StereoViews, EachEyeIsTheCameraMovedByTheEyesOffsetFromTheHead) {
  Load(
      R"({"objects": [{"name": "Head", "id": "head", "position": [3, 1, -2], "rotation": [0, 90, 0],
    "components": [{"kind": "Camera", "fields": {"nearClipPlane": 0.1, "farClipPlane": 100}}]}]})");
  const Camera& camera = Get<Camera>("head");
  const Pose head{Vec3(0.0f, 1.6f, 0.0f), Quat(1.0f, 0.0f, 0.0f, 0.0f)};
  const std::vector<EyeView> pair{Eye(Vec3(-0.032f, 1.6f, 0.0f), 0.0f, -0.9f, 0.7f),
                                  Eye(Vec3(0.032f, 1.6f, 0.0f), 0.0f, -0.7f, 0.9f)};
  const std::vector<View> eyes = RenderService::EyeViews(camera, head, pair);
  // The camera looks along +x (yaw 90): the left eye sits 0.032 towards +z of it.
  EXPECT_NEAR(eyes[0].position.x, 3.0f, 1e-6f);
  EXPECT_NEAR(eyes[0].position.z, -2.0f + 0.032f, 1e-6f);
  EXPECT_NEAR(eyes[1].position.z, -2.0f - 0.032f, 1e-6f);
  // The asymmetric field: straight ahead lands right of the left eye's image centre.
  const Vec4 ahead =
      eyes[0].projection * eyes[0].view * Vec4(eyes[0].position + Vec3(10.0f, 0.0f, 0.0f), 1.0f);
  const float l = std::tan(-0.9f), r = std::tan(0.7f);
  EXPECT_NEAR(ahead.x / ahead.w, -(r + l) / (r - l), 1e-5f);
}

}  // namespace
}  // namespace eva::test
