/*
 * Turns the live render components into one frame list per present and hands it to a backend.
 * Components add and remove themselves as they are enabled and disabled; fixed steps record the
 * poses of physics-driven meshes, and hooks append overlay quads and debug lines. At present,
 * lights are gathered first because the views built next pick from them by index; each built view
 * culls and batches the meshes, then text and overlays follow. The null backend at the end only
 * counts what it is given. Lists and batches hold raw pointers, so meshes, materials and
 * components must stay alive until the frame is submitted.
 */
#include "host/render/RenderService.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "host/core/Log.h"
#include "host/physics/Rigidbody.h"
#include "host/render/Camera.h"
#include "host/render/Renderers.h"
#include "host/xr/HeadsetRuntime.h"

namespace eva {

namespace {

struct Plane {
  Vec3 n;
  float d;
};

// Each plane is a sum or difference of rows of the view-projection matrix, from the clip rule -w
// <= x, y, z <= w; normals point inward. glm stores columns, hence the transpose to reach the
// rows. The order is left, right, bottom, top, near, far.
std::array<Plane, 6> FrustumPlanes(const Mat4& vp) {
  const glm::mat4 t = glm::transpose(vp);
  const Vec4 rows[4] = {t[0], t[1], t[2], t[3]};
  std::array<Plane, 6> out{};
  const Vec4 p[6] = {rows[3] + rows[0], rows[3] - rows[0], rows[3] + rows[1],
                     rows[3] - rows[1], rows[3] + rows[2], rows[3] - rows[2]};
  for (int i = 0; i < 6; ++i) {
    const float len = glm::length(Vec3(p[i]));
    out[static_cast<std::size_t>(i)] = {Vec3(p[i]) / len, p[i].w / len};
  }
  return out;
}

// Tests the box's corner farthest along each plane's normal: the box is out when even that corner
// is behind. With n = (1,0,0), d = 2 and centre x = -3, an x extent of 0.5 gives -0.5 (culled) and
// 1.5 gives 0.5 (kept). A box beyond a frustum corner but behind no single plane still passes,
// which costs a draw but loses nothing.
bool Visible(const std::array<Plane, 6>& planes, const Bounds& b) {
  if (b.Empty()) return false;
  const Vec3 c = b.Center(), e = b.Extents();
  for (const Plane& p : planes)
    if (glm::dot(p.n, c) + p.d + glm::dot(e, glm::abs(p.n)) < 0.0f) return false;
  return true;
}

// Blends translation, rotation and scale apart, so a turning object keeps its size, which a blend
// of matrix elements would not ensure. t = 0 gives a and t = 1 gives b, less any skew. A matrix
// that cannot be decomposed, such as one with zero scale, falls back to b.
Mat4 Interpolate(const Mat4& a, const Mat4& b, float t) {
  Vec3 sa, sb, ta, tb, skew;
  Vec4 persp;
  Quat ra, rb;
  if (!glm::decompose(a, sa, ra, ta, skew, persp) || !glm::decompose(b, sb, rb, tb, skew, persp))
    return b;
  const Vec3 p = glm::mix(ta, tb, t);
  const Quat r = glm::slerp(ra, rb, t);
  return glm::translate(Mat4(1.0f), p) * glm::mat4_cast(r) *
         glm::scale(Mat4(1.0f), glm::mix(sa, sb, t));
}

// The nearest body on the way up the parents decides: a kinematic one gives false even if a
// dynamic body sits above it.
bool OnDynamicBody(const SceneObject& o) {
  for (const SceneObject* p = &o; p != nullptr; p = p->Parent())
    if (const Rigidbody* rb = p->Find<Rigidbody>()) return !rb->IsKinematic();
  return false;
}

// Opaque draws with equal keys become one instanced draw. The lights are part of the key because a
// batch carries a single light set for all its instances.
struct BatchKey {
  const Mesh* mesh;
  const Material* material;
  int subMesh;
  std::array<std::int16_t, kMaxObjectLights> lights;
  bool operator==(const BatchKey&) const = default;
};
struct BatchKeyHash {
  std::size_t operator()(const BatchKey& k) const {
    std::size_t h = std::hash<const void*>()(k.mesh) * 31 + std::hash<const void*>()(k.material);
    h = h * 31 + static_cast<std::size_t>(k.subMesh);
    // Unused light slots hold -1; adding 1 makes them 0 before the cast to an unsigned type.
    for (std::int16_t l : k.lights) h = h * 131 + static_cast<std::size_t>(l + 1);
    return h;
  }
};

}  // namespace

// --- immediate mode
// -------------------------------------------------------------------------------

void ImmediateMode::SetPass(const Material& material) {
  // Only the address is kept, so the material must live until the frame is presented. A call
  // between Begin and End takes effect at the next Begin, as that is where a batch gets its
  // material.
  m_material = &material;
}
void ImmediateMode::PushMatrix() {
  m_stack.push_back(m_state);
}
void ImmediateMode::PopMatrix() {
  // A pop without a matching push leaves the current matrices as they are.
  if (m_stack.empty()) return;
  m_state = m_stack.back();
  m_stack.pop_back();
}
void ImmediateMode::LoadOrtho() {
  // Replaces the model-view matrix too, so earlier MultMatrix calls no longer count; wrap it in
  // PushMatrix and PopMatrix to get them back.
  m_state.projection = glm::ortho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
  m_state.modelView = Mat4(1.0f);
}
void ImmediateMode::LoadIdentity() {
  m_state.modelView = Mat4(1.0f);
}
void ImmediateMode::LoadProjection(const Mat4& m) {
  m_state.projection = m;
}
void ImmediateMode::MultMatrix(const Mat4& m) {
  // Multiplies on the right, so the matrix given last is applied to the vertices first.
  m_state.modelView = m_state.modelView * m;
}
void ImmediateMode::Begin() {
  m_open = true;
  m_quad.clear();
  // Consecutive quads of one material share a batch. A return to an earlier material starts a new
  // one, which keeps the call order: A, A, B, A gives three batches.
  if (m_batches.empty() || m_batches.back().material != m_material)
    m_batches.push_back(OverlayBatch{m_material, {}});
}
void ImmediateMode::Vertex(float x, float y, float z) {
  if (!m_open) return;
  // Transformed to clip space right here, so later matrix changes do not move vertices already
  // given. Colour is taken per vertex in the same way.
  m_quad.push_back({m_state.projection * m_state.modelView * Vec4(x, y, z, 1.0f), m_color});
  if (m_quad.size() == 4) {
    auto& t = m_batches.back().triangles;
    // The quad splits along its 0-2 diagonal, so the four vertices must go round its edge rather
    // than in zigzag order.
    t.insert(t.end(), {m_quad[0], m_quad[1], m_quad[2], m_quad[0], m_quad[2], m_quad[3]});
    m_quad.clear();
  }
}
void ImmediateMode::End() {
  m_open = false;
  // Drops an unfinished quad: six vertices between Begin and End draw one quad, and the last two
  // are lost.
  m_quad.clear();
}

// --- listed components
// ------------------------------------------------------------------------------

void RenderListed::OnEnable() {
  // Without a render service m_service stays null, and OnDisable then has nothing to undo.
  if (RenderService* s = GetEngine().FindService<RenderService>()) s->Enlist(*this);
}
void RenderListed::OnDisable() {
  if (m_service != nullptr) m_service->Delist(*this);
}

void RenderService::Enlist(RenderListed& c) {
  // A nonzero index means already listed; without this check a second enable would put the
  // component in the list twice and it would be drawn twice.
  if (c.m_listIndex != 0) return;
  c.m_service = this;
  const auto add = [&](auto& list, auto* item) {
    list.push_back(item);
    // Taken after the push, so the size is the new item's index + 1, which keeps 0 free for "not
    // listed".
    c.m_listIndex = static_cast<std::uint32_t>(list.size());
  };
  if (auto* x = dynamic_cast<MeshRenderer*>(&c))
    add(m_meshRenderers, x);
  else if (auto* l = dynamic_cast<LineRenderer*>(&c))
    add(m_lineRenderers, l);
  else if (auto* cam = dynamic_cast<Camera*>(&c))
    add(m_cameras, cam);
  else if (auto* light = dynamic_cast<Light*>(&c))
    add(m_lights, light);
  else if (auto* t = dynamic_cast<Text*>(&c))
    add(m_texts, t);
}

void RenderService::Delist(RenderListed& c) {
  if (c.m_listIndex == 0) return;
  // Lists keep scene order: a removal shifts the rest (enable and disable are rare, walks hot).
  const auto remove = [&](auto& list) {
    // In a list A, B, C (indices 1, 2, 3), removing B erases position 1, and C's index becomes 2.
    // Without this renumbering, a later removal of C would erase the wrong position.
    const std::size_t i = c.m_listIndex - 1;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < list.size(); ++k)
      static_cast<RenderListed*>(list[k])->m_listIndex = static_cast<std::uint32_t>(k + 1);
  };
  if (dynamic_cast<MeshRenderer*>(&c))
    remove(m_meshRenderers);
  else if (dynamic_cast<LineRenderer*>(&c))
    remove(m_lineRenderers);
  else if (dynamic_cast<Camera*>(&c))
    remove(m_cameras);
  else if (dynamic_cast<Light*>(&c))
    remove(m_lights);
  else if (dynamic_cast<Text*>(&c))
    remove(m_texts);
  // Makes a second Delist a no-op and lets the component be listed again, then at the end of its
  // list.
  c.m_listIndex = 0;
}

// --- the service
// ----------------------------------------------------------------------------------

RenderService::RenderService(Engine& engine, std::unique_ptr<RenderBackend> backend,
                             RenderOptions options)
    : m_engine(engine),
      m_backend(std::move(backend)),
      m_options(std::move(options)),
      m_assets(m_options.assetRoot, engine.Log()) {
  // FindShader's result is dereferenced unchecked here and below, so "Standard" and "Unlit/Color"
  // must stay among the known shaders.
  m_defaultMaterial = std::make_shared<Material>(*FindShader("Standard"));
  m_defaultMaterial->name = "Default-Material";
  m_defaultLineMaterial = std::make_shared<Material>(*FindShader("Unlit/Color"));
  m_defaultLineMaterial->name = "Default-Line";
  m_immediate.m_default = std::make_shared<Material>(*FindShader("Unlit/Color"));
}

RenderService::~RenderService() = default;

std::shared_ptr<Material> RenderService::CreateMaterial(std::string_view shader) {
  if (const ShaderInfo* s = FindShader(shader)) return std::make_shared<Material>(*s);
  if (std::find(m_unknownShaders.begin(), m_unknownShaders.end(), shader) ==
      m_unknownShaders.end()) {
    m_unknownShaders.emplace_back(shader);
    m_engine.Log().Error("shader \"{}\" not found (shaders: {}); drawing with {}", shader,
                         ShaderNames(), FallbackShader().name);
  }
  return std::make_shared<Material>(FallbackShader());
}

void RenderService::DrawDebugLine(const Vec3& a, const Vec3& b, const Color& color, float seconds) {
  if (!m_options.debugDraw) return;
  // Present drops expired lines only after drawing, so seconds = 0 still gives one frame: the end
  // time is already reached, but the line has been submitted by then.
  m_debugLines.push_back({{a, b, color}, m_engine.GetTime().UnscaledClock() + seconds});
}

// The highest depth wins; on a tie the camera earlier in the list stays, since the comparison is
// strict.
Camera* RenderService::MainCamera() const {
  Camera* best = nullptr;
  for (Camera* c : m_cameras)
    if (best == nullptr || c->depth > best->depth) best = c;
  return best;
}

View RenderService::CameraView(const Camera& camera, int width, int height) {
  const SceneObject& o = camera.GetObject();
  View v;
  v.position = o.Position();
  // Built from position and rotation only, so the object's scale does not distort the view.
  const Mat4 world = glm::translate(Mat4(1.0f), v.position) * glm::mat4_cast(o.Rotation());
  // glm's projections look down -z while eva looks along +z, so z is negated after the move into
  // camera space.
  v.view = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f)) * glm::inverse(world);
  const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  // Keeps the projection valid whatever the camera holds: near stays above 0 and far beyond near.
  // With near 0.3 and far 0, far becomes 0.3003.
  const float nearPlane = std::max(camera.nearClipPlane, 1e-4f);
  const float farPlane = std::max(camera.farClipPlane, nearPlane * 1.001f);
  v.projection = glm::perspective(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)),
                                  aspect, nearPlane, farPlane);
  v.width = width;
  v.height = height;
  v.clearColor = camera.backgroundColor;
  return v;
}

namespace {

Mat4 PoseMatrix(const Vec3& position, const Quat& rotation) {
  return glm::translate(Mat4(1.0f), position) * glm::mat4_cast(rotation);
}

// A view of the world matrix `world` (eva's left-handed axes: +z ahead).
void SetViewMatrix(View& v, const Mat4& world) {
  v.position = Vec3(world[3]);
  v.view = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f)) * glm::inverse(world);
}

void ClipPlanes(const Camera& camera, float& nearPlane, float& farPlane) {
  nearPlane = std::max(camera.nearClipPlane, 1e-4f);
  farPlane = std::max(camera.farClipPlane, nearPlane * 1.001f);
}

}  // namespace

std::vector<View> RenderService::EyeViews(const Camera& camera, const Pose& head,
                                          std::span<const EyeView> eyes) {
  const SceneObject& o = camera.GetObject();
  // Maps tracking space to the world so that the head's pose lands on the camera's. Without
  // rotations, a head at (0, 1.6, 0), an eye at (0.03, 1.6, 0) and a camera at (5, 2, 5) put the
  // eye at (5.03, 2, 5).
  const Mat4 fromHead = PoseMatrix(o.Position(), o.Rotation()) *
                        glm::inverse(PoseMatrix(head.position, head.rotation));
  float nearPlane = 0, farPlane = 0;
  ClipPlanes(camera, nearPlane, farPlane);
  std::vector<View> views;
  for (const EyeView& e : eyes) {
    View v;
    SetViewMatrix(v, fromHead * PoseMatrix(e.pose.position, e.pose.rotation));
    // Edge angles are signed radians from the eye's axis, so the frustum may be lopsided; the
    // tangent times the near distance gives each edge's place on the near plane.
    v.projection = glm::frustum(
        nearPlane * std::tan(e.angleLeft), nearPlane * std::tan(e.angleRight),
        nearPlane * std::tan(e.angleDown), nearPlane * std::tan(e.angleUp), nearPlane, farPlane);
    v.width = e.width;
    v.height = e.height;
    v.clearColor = camera.backgroundColor;
    v.target = e.texture;
    views.push_back(v);
  }
  return views;
}

View RenderService::EnclosingView(const Camera& camera, const Pose& head,
                                  std::span<const EyeView> eyes) {
  // In head space: the widest tangents of the eyes' edges, then the apex moved back until the
  // frustum from it holds every eye's (each eye's offset over the tangents, plus any depth).
  float left = 0.0f, right = 0.0f, down = 0.0f, up = 0.0f;
  const Quat toHead = glm::inverse(head.rotation);
  for (const EyeView& e : eyes) {
    const Quat r = toHead * e.pose.rotation;
    for (float x : {std::tan(e.angleLeft), std::tan(e.angleRight)})
      for (float y : {std::tan(e.angleDown), std::tan(e.angleUp)}) {
        // A corner ray of the eye's frustum, turned into head space; dividing by its z gives
        // tangents comparable between eyes that point in different directions.
        const Vec3 d = r * Vec3(x, y, 1.0f);
        // A ray at right angles to the head's axis or behind it has no usable tangent.
        if (d.z <= 1e-3f) continue;
        left = std::min(left, d.x / d.z);
        right = std::max(right, d.x / d.z);
        down = std::min(down, d.y / d.z);
        up = std::max(up, d.y / d.z);
      }
  }
  // The narrower side counts, as an eye may be offset either way; the floor prevents a division by
  // zero below.
  const float tx = std::max(1e-3f, std::min(-left, right));
  const float ty = std::max(1e-3f, std::min(-down, up));
  float back = 0.0f;
  for (const EyeView& e : eyes) {
    const Vec3 p = toHead * (e.pose.position - head.position);
    // Moving the apex back by b widens the frustum by at least b * tx on each side. An eye 0.032
    // to the side with tx = 1 needs b = 0.032: at depth z the edge is then at z + 0.032, just
    // where that eye's own edge is. An eye behind the head adds its depth.
    back = std::max(back, std::fabs(p.x) / tx + std::fabs(p.y) / ty + std::max(0.0f, -p.z));
  }
  float nearPlane = 0, farPlane = 0;
  ClipPlanes(camera, nearPlane, farPlane);
  // Near and far: the nearest and farthest corners of the eyes' own near and far planes, from the
  // apex (a canted eye's corners reach nearer and farther than its planes' distance).
  float nearest = nearPlane + back, farthest = farPlane + back;
  for (const EyeView& e : eyes) {
    const Quat r = toHead * e.pose.rotation;
    const Vec3 p = toHead * (e.pose.position - head.position);
    for (float x : {std::tan(e.angleLeft), std::tan(e.angleRight)})
      for (float y : {std::tan(e.angleDown), std::tan(e.angleUp)}) {
        const Vec3 d = r * Vec3(x, y, 1.0f);
        nearest = std::min(nearest, p.z + back + nearPlane * d.z);
        farthest = std::max(farthest, p.z + back + farPlane * d.z);
      }
  }
  const SceneObject& o = camera.GetObject();
  // Only position, view and projection are set: this view serves culling, and BuildFrame puts the
  // first eye's view in its place before drawing.
  View v;
  SetViewMatrix(v, PoseMatrix(o.Position() + o.Rotation() * Vec3(0.0f, 0.0f, -back), o.Rotation()));
  // The 0.1% margins keep rounding from cutting off geometry right at an eye's near or far plane;
  // the floor keeps near positive.
  const float n = std::max(1e-4f, nearest * 0.999f);
  v.projection = glm::frustum(n * left, n * right, n * down, n * up, n, farthest * 1.001f);
  return v;
}

bool RenderService::RequestScreenshot(std::filesystem::path file) {
  if (m_backend->Name() == "null") return false;
  // Only queued here; all files queued before the next present get the same image.
  m_screenshots.push_back(std::move(file));
  return true;
}

void RenderService::OnSceneLoaded(const SceneSettings& settings) {
  m_fog = settings.Get<FogSettings>();
}

void RenderService::OnSceneUnloading() {
  // Overlay batches point at materials and the debug lines belong to the old scene, so none of
  // them may carry over into the next one.
  m_debugLines.clear();
  m_immediate.m_batches.clear();
  m_viewOverride.clear();
}

void RenderService::OnFrameBegin() {
  m_immediate.m_batches.clear();
  // A push left unpopped by a hook ends with its frame, and each frame starts from identity
  // matrices.
  m_immediate.m_stack.clear();
  m_immediate.m_state = {};
}

void RenderService::OnFixedStep(float /*dt*/) {
  for (MeshRenderer* r : m_meshRenderers) {
    SceneObject& o = r->GetObject();
    if (!OnDynamicBody(o)) {
      // Starts the history afresh, so a body that turns dynamic again is not blended from a pose
      // kept from before.
      r->m_steps = 0;
      continue;
    }
    // On the first step there is no earlier pose, so both become the current one and m_steps is 1.
    // The second step moves the first pose to m_stepPrev and reaches 2, from which on DrawMatrix
    // interpolates.
    r->m_stepPrev = r->m_steps > 0 ? r->m_stepPose : o.LocalToWorld();
    r->m_stepPose = o.LocalToWorld();
    // The stamp of the pose physics left; a different stamp at draw time tells DrawMatrix that
    // something moved the object after the step.
    r->m_stepStamp = o.PoseStamp();
    r->m_steps = std::min(r->m_steps + 1, 2);
  }
}

Mat4 RenderService::DrawMatrix(Renderer& r) {
  const SceneObject& o = r.GetObject();
  // Drawn between the last two steps; anything that moved it since (a teleport) shows at once.
  if (r.m_steps == 2 && o.PoseStamp() == r.m_stepStamp) {
    // Fraction 0 shows the previous step and 1 the latest, so such objects are drawn up to one
    // fixed step behind physics.
    return Interpolate(r.m_stepPrev, r.m_stepPose, m_engine.GetTime().FixedStepFraction());
  }
  return o.LocalToWorld();
}

const Mesh* RenderService::PrepareDraw(MeshRenderer& r) {
  // The filter found last is reused, and the search through the object runs only when the
  // reference no longer resolves.
  MeshFilter* filter = r.m_filter.TryGet();
  if (filter == nullptr) {
    filter = r.GetObject().Find<MeshFilter>();
    if (filter == nullptr) return nullptr;
    r.m_filter = Ref<MeshFilter>(filter);
  }
  const Mesh* mesh = filter->SharedMesh();
  if (mesh == nullptr || mesh->subMeshes.empty()) return nullptr;
  const SceneObject& o = r.GetObject();
  // Must stay the same test as in DrawMatrix: it decides whether the matrix made there may be kept
  // for later frames.
  const bool interpolated = r.m_steps == 2 && o.PoseStamp() == r.m_stepStamp;
  if (interpolated || o.PoseStamp() != r.m_drawStamp || mesh->Id() != r.m_drawMeshId ||
      mesh->Version() != r.m_drawMeshVersion) {
    r.m_drawMatrix = DrawMatrix(r);
    r.m_drawBounds = mesh->GetBounds().Transformed(r.m_drawMatrix);
    // An interpolated pose is of this frame only: the next frame computes it again.
    r.m_drawStamp = interpolated ? 0 : o.PoseStamp();
    r.m_drawMeshId = mesh->Id();
    r.m_drawMeshVersion = mesh->Version();
  }
  return mesh;
}

void RenderService::PickLights(const Bounds& b, DrawBatch& batch) const {
  std::array<std::pair<float, std::int16_t>, kMaxObjectLights> best{};
  int n = 0;
  const Vec3 centre = b.Center();
  for (std::size_t i = 0; i < m_frame.lights.size(); ++i) {
    const LightData& l = m_frame.lights[i];
    if (l.type == 1) continue;
    // The point of the box nearest the light, or the light itself when inside, so a large object
    // is lit when any part of its box is in range.
    const Vec3 closest = glm::clamp(l.position, b.min, b.max);
    if (glm::distance(closest, l.position) > l.range) continue;
    // Lower is better: distance over colour strength, which already includes intensity. A light at
    // 4 with strength 2 scores 2 and beats one at 3 with strength 1, which scores 3.
    const float score = glm::distance(centre, l.position) / std::max(1e-3f, glm::length(l.color));
    if (n < kMaxObjectLights) {
      best[static_cast<std::size_t>(n++)] = {score, static_cast<std::int16_t>(i)};
    } else {
      // All slots are taken: the new light replaces the highest score, and only if its own is
      // lower.
      auto worst = std::max_element(best.begin(), best.end());
      if (score < worst->first) *worst = {score, static_cast<std::int16_t>(i)};
    }
  }
  // In light order, so that equal sets batch together (insertion sort: at most 8).
  batch.lights.fill(-1);
  // Replacement is what breaks the order: if light 3 takes the slot of light 1 in 0, 1, 2, the set
  // reads 0, 3, 2 and is stored as 0, 2, 3.
  for (int i = 0; i < n; ++i) {
    const std::int16_t light = best[static_cast<std::size_t>(i)].second;
    int k = i;
    for (; k > 0 && batch.lights[static_cast<std::size_t>(k - 1)] > light; --k)
      batch.lights[static_cast<std::size_t>(k)] = batch.lights[static_cast<std::size_t>(k - 1)];
    batch.lights[static_cast<std::size_t>(k)] = light;
  }
  batch.lightCount = n;
}

void RenderService::BuildView(ViewDraws& out) {
  const auto planes = FrustumPlanes(out.view.projection * out.view.view);
  // Holds positions in out.opaque rather than pointers, since the vector may move its batches as
  // it grows.
  std::unordered_map<BatchKey, std::size_t, BatchKeyHash> batches;
  struct Sorted {
    float distance;
    DrawBatch batch;
  };
  std::vector<Sorted> transparent;
  for (MeshRenderer* r : m_meshRenderers) {
    const Mesh* mesh = PrepareDraw(*r);
    if (mesh == nullptr) continue;
    const Mat4& m = r->m_drawMatrix;
    const Bounds& b = r->m_drawBounds;
    if (!Visible(planes, b)) {
      ++out.culled;
      continue;
    }
    ++out.visible;
    // A template with just the light set, picked once per renderer and copied into each batch its
    // submeshes start.
    DrawBatch lights;
    PickLights(b, lights);
    for (std::size_t s = 0; s < mesh->subMeshes.size(); ++s) {
      // Submeshes beyond the last material reuse it: three submeshes with two materials take slots
      // 0, 1, 1. With no materials, slot 0 is asked for.
      const int slot = std::min(static_cast<int>(s), std::max(0, r->MaterialCount() - 1));
      const Material& mat = r->SharedMaterial(slot);
      if (mat.Transparent()) {
        // One batch per instance, because merging would break the back-to-front order that
        // blending needs.
        DrawBatch one = lights;
        one.mesh = mesh;
        one.subMesh = static_cast<int>(s);
        one.material = &mat;
        one.instances.push_back(m);
        transparent.push_back({glm::distance(b.Center(), out.view.position), std::move(one)});
        continue;
      }
      const BatchKey key{mesh, &mat, static_cast<int>(s), lights.lights};
      auto [it, fresh] = batches.try_emplace(key, out.opaque.size());
      if (fresh) {
        DrawBatch nb = lights;
        nb.mesh = mesh;
        nb.subMesh = static_cast<int>(s);
        nb.material = &mat;
        out.opaque.push_back(std::move(nb));
      }
      out.opaque[it->second].instances.push_back(m);
    }
  }
  // Farthest first, by the centre of the bounds; equal distances keep list order, so they do not
  // swap from frame to frame.
  std::stable_sort(transparent.begin(), transparent.end(),
                   [](const Sorted& a, const Sorted& b) { return a.distance > b.distance; });
  for (Sorted& t : transparent) out.transparent.push_back(std::move(t.batch));
  for (LineRenderer* l : m_lineRenderers) {
    if (l->PositionCount() < 2) continue;
    const Bounds b = l->WorldBounds();
    // The bounds are padded by the full width on every side, so a thick line whose points lie just
    // outside the view is not culled while its edge still shows.
    Bounds padded = b;
    padded.min -= Vec3(l->width);
    padded.max += Vec3(l->width);
    if (!Visible(planes, padded)) {
      ++out.culled;
      continue;
    }
    ++out.visible;
    out.lines.push_back({l->WorldPoints(), l->width, &l->SharedMaterial(0)});
  }
  // Debug lines are not culled and do not enter the visible and culled counts.
  for (const TimedLine& d : m_debugLines) out.debugLines.push_back(d.line);
}

void RenderService::BuildFrame() {
  m_frame = FrameList{};
  m_backend->Size(m_frame.width, m_frame.height);
  m_frame.fog = m_fog;
  m_frame.time = m_engine.GetTime().Clock();
  // Below zero, so that a directional light of intensity 0 can still be chosen; on a tie the first
  // one listed stays.
  float brightest = -1.0f;
  for (Light* l : m_lights) {
    const SceneObject& o = l->GetObject();
    LightData d;
    d.type = static_cast<int>(l->type);
    d.position = o.Position();
    d.direction = o.Forward();
    d.color = Vec3(l->color.r, l->color.g, l->color.b) * std::max(0.0f, l->intensity);
    d.range = std::max(0.0f, l->range);
    // spotAngle is the full cone in degrees: 60 gives cos 30 = 0.866.
    d.cosHalfAngle = std::cos(glm::radians(std::clamp(l->spotAngle, 0.0f, 179.0f) * 0.5f));
    if (l->type == LightType::Directional && l->intensity > brightest) {
      brightest = l->intensity;
      // Read before the push below, so the size is this light's own index.
      m_frame.directional = static_cast<int>(m_frame.lights.size());
    }
    m_frame.lights.push_back(d);
  }
  // Views set through SetViews come first; the headset's eyes and then the main camera are used
  // only when there are none.
  std::vector<View> views = m_viewOverride;
  const HeadsetRuntime* headset = m_engine.FindService<HeadsetRuntime>();
  const std::span<const EyeView> eyes =
      headset != nullptr ? headset->EyeViews() : std::span<const EyeView>();
  Camera* cam = MainCamera();
  if (views.empty() && !eyes.empty() && cam != nullptr) {
    // The eyes: one culling and batching pass for all of them.
    const Pose head = headset->TrackedPose(TrackedNode::Head);
    views = EyeViews(*cam, head, eyes);
    ViewDraws shared;
    shared.view = EnclosingView(*cam, head, eyes);
    BuildView(shared);
    // The lists were built against the enclosing frustum; from here on the entry is drawn as the
    // first eye.
    shared.view = views[0];
    m_frame.views.push_back(std::move(shared));
    for (std::size_t i = 1; i < views.size(); ++i) {
      ViewDraws other;
      other.view = views[i];
      // Refers to entry 0 of m_frame.views, the shared lists pushed just above, so that entry must
      // be the first one in the frame.
      other.drawsOf = 0;
      m_frame.views.push_back(std::move(other));
    }
    // The eyes are already in the frame; left here, they would be built and drawn again by the
    // loop below.
    views.clear();
  }
  if (views.empty() && m_frame.views.empty() && cam != nullptr)
    views.push_back(CameraView(*cam, m_frame.width, m_frame.height));
  for (const View& v : views) {
    ViewDraws draws;
    draws.view = v;
    BuildView(draws);
    m_frame.views.push_back(std::move(draws));
  }
  for (Text* t : m_texts) {
    if (t->text.empty()) continue;
    TextItem item;
    item.text = t->text;
    if (!t->font.empty()) {
      // A font that cannot be had is reported once by the lookup; its text is drawn in the
      // engine's font.
      item.fontFile = t->font.file ? t->font.file : m_assets.GetFont(t->font.name);
      if (item.fontFile) item.font = t->font.name;
    }
    item.size = std::clamp(t->fontSize, 1, 512);
    item.color = t->color;
    const auto w = static_cast<float>(m_frame.width), h = static_cast<float>(m_frame.height);
    item.x = t->anchorMin.x * w;
    item.width = (t->anchorMax.x - t->anchorMin.x) * w;
    // Anchors count up from the bottom and items down from the top, so the top edge comes from
    // anchorMax. At height 1000, anchors 0.1 to 0.3 give y = 700 and height 200.
    item.y = (1.0f - t->anchorMax.y) * h;
    item.height = (t->anchorMax.y - t->anchorMin.y) * h;
    m_frame.texts.push_back(std::move(item));
  }
  for (OverlayBatch& b : m_immediate.m_batches) {
    // A Begin without a full quad leaves an empty batch behind.
    if (b.triangles.empty()) continue;
    if (b.material == nullptr) b.material = m_immediate.m_default.get();
    m_frame.overlays.push_back(std::move(b));
  }
  m_immediate.m_batches.clear();
}

void RenderService::OnPresent() {
  BuildFrame();
  FrameTimer* timer = m_engine.Timings();
  const std::int64_t drawStart = timer != nullptr ? FrameTimer::Now() : 0;
  // Replaces all of last frame's stats, so the visible and culled counts can be added only
  // afterwards.
  m_stats = m_backend->Submit(m_frame, m_assets, !m_screenshots.empty());
  if (timer != nullptr) timer->Carve(FramePhase::Draw, FrameTimer::Now() - drawStart);
  // A line lasts until the first present at or after its end time (at least one frame).
  const double now = m_engine.GetTime().UnscaledClock();
  std::erase_if(m_debugLines, [&](const TimedLine& l) { return l.until <= now; });
  // Eyes that share lists add nothing here, since only the entry that was culled has counts.
  for (const ViewDraws& v : m_frame.views) {
    m_stats.visible += v.visible;
    m_stats.culled += v.culled;
  }
  if (m_screenshots.empty()) return;
  Image image;
  // Read once, after the draw, for all waiting files.
  const bool read = m_backend->ReadPixels(image);
  for (const auto& file : m_screenshots) {
    if (!read || !WritePng(file, image))
      m_engine.Log().Error("screenshot {}: could not be written", file.string());
    else
      m_engine.Log().Info("Screenshot written to {}", file.string());
  }
  // Failed files are dropped too: each gets one error line and no second try at the next present.
  m_screenshots.clear();
}

// --- the null backend
// -------------------------------------------------------------------------------

FrameStats NullBackend::Submit(const FrameList& frame, RenderAssets&, bool) {
  FrameStats s;
  for (const ViewDraws& view : frame.views) {
    // Eyes that share lists are counted once per eye, as each one is drawn.
    const ViewDraws& v = DrawListsOf(frame, view);
    for (const auto* list : {&v.opaque, &v.transparent})
      for (const DrawBatch& b : *list) {
        ++s.drawCalls;
        s.instances += b.instances.size();
        // Three indices make a triangle: 10 instances of a 36-index submesh count 10 * 36 / 3 =
        // 120.
        s.triangles +=
            b.instances.size() * b.mesh->subMeshes[static_cast<std::size_t>(b.subMesh)].size() / 3;
      }
    // Each line renderer counts as a draw, but all debug lines of a view together as one.
    s.drawCalls += v.lines.size() + (v.debugLines.empty() ? 0 : 1);
  }
  s.drawCalls += frame.overlays.size() + (frame.texts.empty() ? 0 : 1);
  m_last = frame;
  return s;
}

}  // namespace eva
