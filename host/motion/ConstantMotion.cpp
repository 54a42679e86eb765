/*
 * Moves objects at constant rates from one shared list per engine. A component joins when it
 * starts or is enabled again and leaves when it is disabled, with m_passSlot recording where it
 * stands. The list is compacted and reordered only in Maintain, at the start of OnAfterRoutines,
 * before Move runs on the entries. Move applies a cached step, which Refresh rebuilds when the
 * frame time or a rate differs.
 */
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

namespace {

bool SameBits(const Vec3& a, const Vec3& b) {
  return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

}  // namespace

inline void ConstantMotion::Move(float dt) {
  // m_stepTime starts at 0 and the pass skips frames whose time is 0, so the first Move finds a
  // difference and refreshes.
  if (dt != m_stepTime || !SameBits(angularRate, m_stepRate) || !SameBits(linearRate, m_stepLinear))
    Refresh(dt);
  SceneObject& o = GetObject();
  if (m_moves) o.Translate(linearRate * dt, linearSpace);
  if (m_turns) o.Rotate(m_step, angularSpace);
}

// Every live, started ConstantMotion of one engine, in scene order, moved once per frame after
// the routines. Installed by the first ConstantMotion that starts. Components leave through their
// disable hook (also on destroy and scene teardown), so the list never holds a freed one.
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
      // Clearing the entry rather than erasing it keeps the other slots valid: if B leaves A, B,
      // C, then C still has slot 3 at index 2.
      m_items[c.m_passSlot - 1] = nullptr;
      ++m_holes;
    }
    c.m_passSlot = 0;
  }

  void OnAfterRoutines() override {
    Maintain();
    const float dt = m_time.FrameTime();
    if (dt == 0.0f) return;
    const std::size_t n = m_items.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && m_items[i + kAhead] != nullptr) __builtin_prefetch(m_items[i + kAhead]);
      // The object's address is read through the component, so it is prefetched four entries
      // ahead, after the component itself was requested at eight.
      if (i + kAhead / 2 < n && m_items[i + kAhead / 2] != nullptr)
        __builtin_prefetch(&m_items[i + kAhead / 2]->GetObject());
      if (ConstantMotion* c = m_items[i]) c->Move(dt);
    }
  }

 private:
  static constexpr std::uint32_t kPending = 0xFFFFFFFFu;
  static constexpr std::size_t kAhead = 8;

  void Maintain() {
    if (m_holes == 0 && m_pending.empty()) return;
    if (m_holes != 0) {
      // Holes must go before the merge below, whose comparison dereferences the entries.
      m_items.erase(std::remove(m_items.begin(), m_items.end(), nullptr), m_items.end());
      m_holes = 0;
    }
    const auto byOrder = [](const ConstantMotion* a, const ConstantMotion* b) {
      return a->Order() < b->Order();
    };
    std::sort(m_pending.begin(), m_pending.end(), byOrder);
    const auto mid = static_cast<std::ptrdiff_t>(m_items.size());
    m_items.insert(m_items.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
    std::inplace_merge(m_items.begin(), m_items.begin() + mid, m_items.end(), byOrder);
    // Compacting and merging shift entries, so every slot is numbered afresh, which also replaces
    // kPending for the newcomers.
    for (std::size_t i = 0; i < m_items.size(); ++i)
      m_items[i]->m_passSlot = static_cast<std::uint32_t>(i + 1);
  }

  const Time& m_time;
  std::vector<ConstantMotion*> m_items;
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
  // The slot test keeps a component that never joined from creating the pass just to leave it.
  if (m_passSlot != 0) ConstantMotionPass::Of(GetEngine()).Leave(*this);
}

void ConstantMotion::Refresh(float dt) {
  m_stepTime = dt;
  m_stepRate = angularRate;
  m_stepLinear = linearRate;
  m_moves = linearRate != Vec3(0.0f);
  const float rate = glm::length(angularRate);
  m_turns = rate > 0.0f;
  // An angularRate of (0, 90, 0) with dt 0.02 gives a turn of 1.8 degrees about (0, 1, 0). A zero
  // rate has no axis and would divide by zero, hence the m_turns test.
  if (m_turns) m_step = AngleAxis(rate * dt, angularRate / rate);
}

}  // namespace eva
