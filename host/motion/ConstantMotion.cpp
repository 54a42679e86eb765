#include "host/motion/ConstantMotion.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/Time.h"
#include "host/core/World.h"

namespace eva {

// Every live, started ConstantMotion of one engine, in scene order, moved once per frame after
// the routines. Installed by the first ConstantMotion that starts. Components leave through their
// disable hook (also on destroy and scene teardown), so the list never holds a freed one.
//
// Each mover keeps its object and the turn of one frame here, next to each other: the pass walks
// this array in order and reads only the component's rates and the object's local transform, two
// lines it can fetch ahead because both addresses are in the array. The turn (and whether there
// is a move and a turn at all) is kept while the frame time and the rates stay the same (a fixed
// frame rate), so a frame costs one test and a quaternion product instead of building an
// axis-angle rotation; rates are compared bit for bit, so any write to them is seen.
class ConstantMotionPass final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "constant-motion pass";

  explicit ConstantMotionPass(const Time& time) : m_time(time) {}

  static ConstantMotionPass& Of(Engine& engine) {
    if (auto* pass = engine.FindService<ConstantMotionPass>()) return *pass;
    return engine.AddService(std::make_unique<ConstantMotionPass>(engine.GetTime()));
  }

  void Join(ConstantMotion& c) {
    if (c.m_passSlot != 0) return;
    m_pending.push_back(&c);
    c.m_passSlot = kPending;
  }

  void Leave(ConstantMotion& c) {
    if (c.m_passSlot == kPending) {
      m_pending.erase(std::find(m_pending.begin(), m_pending.end(), &c));
    } else if (c.m_passSlot != 0) {
      m_movers[c.m_passSlot - 1].motion = nullptr;
      ++m_holes;
    }
    c.m_passSlot = 0;
  }

  // After routines, after navigation's crowd and before tweens.
  std::vector<PhaseSlot> Phases() const override { return {{Phase::AfterRoutines, 300}}; }

  void OnAfterRoutines() override {
    Maintain();
    const float dt = m_time.FrameTime();
    if (dt == 0.0f) return;
    Mover* const movers = m_movers.data();
    const std::size_t n = m_movers.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        __builtin_prefetch(movers[i + kAhead].object);
        __builtin_prefetch(movers[i + kAhead].motion);
      }
      if (movers[i].motion != nullptr) Move(movers[i], dt);
    }
  }

 private:
  static constexpr std::uint32_t kPending = 0xFFFFFFFFu;
  static constexpr std::size_t kAhead = 8;

  struct Mover {
    ConstantMotion* motion;  // nullptr: left, a hole until the next Maintain
    SceneObject* object;
    Quat step{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 stepRate{0.0f};
    Vec3 stepLinear{0.0f};
    float stepTime = 0.0f;  // 0: no turn built yet (a frame time of 0 moves nothing)
    bool turns = false;
    bool moves = false;
  };

  static bool SameBits(const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
  }

  static void Refresh(Mover& m, const Vec3& linearRate, const Vec3& angularRate, float dt) {
    m.stepTime = dt;
    m.stepLinear = linearRate;
    m.moves = linearRate != Vec3(0.0f);
    m.stepRate = angularRate;
    const float rate = glm::length(angularRate);
    m.turns = rate > 0.0f;
    if (m.turns) m.step = AngleAxis(rate * dt, angularRate / rate);
  }

  static void Move(Mover& m, float dt) {
    const ConstantMotion& c = *m.motion;
    if (dt != m.stepTime || !SameBits(c.angularRate, m.stepRate) ||
        !SameBits(c.linearRate, m.stepLinear)) [[unlikely]]
      Refresh(m, c.linearRate, c.angularRate, dt);
    if (m.moves) m.object->Translate(c.linearRate * dt, c.linearSpace);
    if (m.turns) m.object->Rotate(m.step, c.angularSpace);
  }

  void Maintain() {
    if (m_holes == 0 && m_pending.empty()) return;
    if (m_holes != 0) {
      m_movers.erase(std::remove_if(m_movers.begin(), m_movers.end(),
                                    [](const Mover& m) { return m.motion == nullptr; }),
                     m_movers.end());
      m_holes = 0;
    }
    std::sort(
        m_pending.begin(), m_pending.end(),
        [](const ConstantMotion* a, const ConstantMotion* b) { return a->Order() < b->Order(); });
    const auto mid = static_cast<std::ptrdiff_t>(m_movers.size());
    for (ConstantMotion* c : m_pending) m_movers.push_back(Mover{c, &c->GetObject()});
    m_pending.clear();
    std::inplace_merge(
        m_movers.begin(), m_movers.begin() + mid, m_movers.end(),
        [](const Mover& a, const Mover& b) { return a.motion->Order() < b.motion->Order(); });
    for (std::size_t i = 0; i < m_movers.size(); ++i)
      m_movers[i].motion->m_passSlot = static_cast<std::uint32_t>(i + 1);
  }

  const Time& m_time;
  std::vector<Mover> m_movers;
  std::vector<ConstantMotion*> m_pending;
  std::size_t m_holes = 0;
};

void ConstantMotion::Register(Registry& registry) {
  registry
      .Add<ConstantMotion>("ConstantMotion",
                           "Moves and turns its object at constant rates while enabled")
      .Field("linearRate", &ConstantMotion::linearRate)
      .Field("linearSpace", &ConstantMotion::linearSpace)
      .Field("angularRate", &ConstantMotion::angularRate)
      .Field("angularSpace", &ConstantMotion::angularSpace)
      .Operation("SetLinearRate", &ConstantMotion::SetLinearRate)
      .Operation("SetAngularRate", &ConstantMotion::SetAngularRate);
}

void ConstantMotion::OnStart() {
  ConstantMotionPass::Of(GetEngine()).Join(*this);
}

void ConstantMotion::OnEnable() {
  if (Started()) ConstantMotionPass::Of(GetEngine()).Join(*this);  // else it joins at start-up
}

void ConstantMotion::OnDisable() {
  if (m_passSlot != 0) ConstantMotionPass::Of(GetEngine()).Leave(*this);
}

}  // namespace eva
