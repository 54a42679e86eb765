#include "host/motion/ConstantMotion.h"

#include <algorithm>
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
// What a frame reads is laid out in one array, in pass order: each mover's object, its rates and
// spaces (copied from the component when it joins and by its setters) and the turn of one frame.
// A frame walks that array and touches nothing else but the objects' transforms, whose addresses
// it has in hand to fetch ahead. The turn is kept while the frame time stays the same (a fixed
// frame rate), so a frame costs one test and a quaternion product instead of building an
// axis-angle rotation. Movers are taken four at a time: a block of four that only turn in their
// own axes is turned in four lanes at once (SceneObject::RotateSelf4, bit for bit the turns one
// by one would make); any other block moves one mover at a time.
class ConstantMotionPass final : public EngineService {
 public:
  static constexpr std::string_view kServiceName = "constant-motion pass";

  explicit ConstantMotionPass(const Time& time) : m_time(time) {}

  static ConstantMotionPass& Of(Engine& engine) {
    return engine.RequireService<ConstantMotionPass>();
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
      const std::size_t i = c.m_passSlot - 1;
      m_fourWide[i / 4] = 0;
      m_movers[i].object = nullptr;
      m_owners[i] = nullptr;
      ++m_holes;
    }
    c.m_passSlot = 0;
  }

  // After routines, after navigation's crowd and before tweens.
  std::vector<PhaseSlot> Phases() const override { return {{Phase::AfterRoutines, 300}}; }

  // A setter changed the rates or spaces of a component in the pass.
  void Changed(const ConstantMotion& c) {
    if (c.m_passSlot != 0 && c.m_passSlot != kPending) Copy(c.m_passSlot - 1, c);
  }

  void OnAfterRoutines() override {
    Maintain();
    const float dt = m_time.FrameTime();
    if (dt == 0.0f) return;
    Mover* const movers = m_movers.data();
    const std::size_t n = m_movers.size();
    for (std::size_t b = 0; b * 4 < n; ++b) {
      Mover* const m = movers + b * 4;
      if (b * 4 + kAhead + 4 <= n)
        for (std::size_t k = 0; k < 4; ++k) __builtin_prefetch(m[kAhead + k].pose);
      if (m_fourWide[b] && m[0].stepTime == dt) {
        // Four turns in their own axes, nothing else: turned together, then passed on in order.
        LocalPose* const poses[4] = {m[0].pose, m[1].pose, m[2].pose, m[3].pose};
        SceneObject* const objects[4] = {m[0].object, m[1].object, m[2].object, m[3].object};
        const Quat* const turns[4] = {&m[0].step, &m[1].step, &m[2].step, &m[3].step};
        SceneObject::RotateSelf4(poses, objects, turns);
        continue;
      }
      const std::size_t end = std::min(n, b * 4 + 4);
      for (std::size_t i = b * 4; i < end; ++i) MoveOne(movers[i], m_rates[i], dt);
      m_fourWide[b] = FourWide(b);
    }
  }

 private:
  static constexpr std::uint32_t kPending = 0xFFFFFFFFu;
  static constexpr std::size_t kAhead = 8;

  // What every frame reads, 40 bytes a mover.
  struct Mover {
    Quat step{1.0f, 0.0f, 0.0f, 0.0f};  // the turn of one frame of stepTime
    LocalPose* pose = nullptr;          // the object's pose slot
    SceneObject* object = nullptr;      // nullptr: left, a hole until the next Maintain
    float stepTime = 0.0f;              // 0: no turn built yet (a frame time of 0 moves nothing)
    Space linearSpace = Space::Self;
    Space angularSpace = Space::Self;
    bool turns = false;
    bool moves = false;
  };
  // What a frame reads only to move, or to build the turn again.
  struct Rates {
    Vec3 angular{0.0f};
    Vec3 linear{0.0f};
  };

  void MoveOne(Mover& m, const Rates& rates, float dt) {
    if (m.object == nullptr) return;
    if (dt != m.stepTime) [[unlikely]]
      Refresh(m, rates, dt);
    if (m.moves) m.object->Translate(rates.linear * dt, m.linearSpace);
    if (!m.turns) return;
    if (m.angularSpace == Space::Self)
      SceneObject::RotateSelf(*m.pose, *m.object, m.step);
    else
      m.object->Rotate(m.step, Space::World);
  }

  // Whether the four movers of block b only turn in their own axes, by turns built for one frame
  // time, and turn four different objects: then a frame turns them together, exactly as one by
  // one (a turn reads nothing but its own object's rotation; what is passed on is passed on in
  // the same order).
  bool FourWide(std::size_t b) const {
    if (b * 4 + 4 > m_movers.size()) return false;
    const Mover* m = m_movers.data() + b * 4;
    for (std::size_t k = 0; k < 4; ++k) {
      if (m[k].object == nullptr || !m[k].turns || m[k].moves || m[k].angularSpace != Space::Self ||
          m[k].stepTime == 0.0f || m[k].stepTime != m[0].stepTime)
        return false;
      for (std::size_t j = 0; j < k; ++j)
        if (m[j].pose == m[k].pose) return false;
    }
    return true;
  }

  void Copy(std::size_t i, const ConstantMotion& c) {
    m_fourWide[i / 4] = 0;
    Mover& m = m_movers[i];
    m_rates[i] = {c.angularRate, c.linearRate};
    m.linearSpace = c.linearSpace;
    m.angularSpace = c.angularSpace;
    m.stepTime = 0.0f;  // the turn is built again
  }

  static void Refresh(Mover& m, const Rates& r, float dt) {
    m.stepTime = dt;
    m.moves = r.linear != Vec3(0.0f);
    const float rate = glm::length(r.angular);
    m.turns = rate > 0.0f;
    if (m.turns) m.step = AngleAxis(rate * dt, r.angular / rate);
  }

  void Maintain() {
    if (m_holes == 0 && m_pending.empty()) return;
    if (m_holes != 0) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < m_movers.size(); ++i) {
        if (m_owners[i] == nullptr) continue;
        m_movers[kept] = m_movers[i];
        m_rates[kept] = m_rates[i];
        m_owners[kept] = m_owners[i];
        ++kept;
      }
      m_movers.resize(kept);
      m_rates.resize(kept);
      m_owners.resize(kept);
      m_holes = 0;
    }
    if (!m_pending.empty()) {
      const auto byOrder = [](const ConstantMotion* a, const ConstantMotion* b) {
        return a->Order() < b->Order();
      };
      std::sort(m_pending.begin(), m_pending.end(), byOrder);
      const bool inOrder = m_owners.empty() || byOrder(m_owners.back(), m_pending.front());
      m_fourWide.resize((m_movers.size() + m_pending.size() + 3) / 4);
      for (ConstantMotion* c : m_pending) {
        Mover& m = m_movers.emplace_back();
        m.object = &c->GetObject();
        m.pose = m.object->PoseSlot();
        m_rates.emplace_back();
        m_owners.push_back(c);
        Copy(m_movers.size() - 1, *c);
      }
      m_pending.clear();
      if (!inOrder) {
        // Copies made at run time come last; only re-enabled movers need a merge.
        std::vector<std::size_t> index(m_owners.size());
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
        std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
          return byOrder(m_owners[a], m_owners[b]);
        });
        std::vector<Mover> movers(index.size());
        std::vector<Rates> rates(index.size());
        std::vector<ConstantMotion*> owners(index.size());
        for (std::size_t i = 0; i < index.size(); ++i) {
          movers[i] = m_movers[index[i]];
          rates[i] = m_rates[index[i]];
          owners[i] = m_owners[index[i]];
        }
        m_movers.swap(movers);
        m_rates.swap(rates);
        m_owners.swap(owners);
      }
    }
    for (std::size_t i = 0; i < m_owners.size(); ++i)
      m_owners[i]->m_passSlot = static_cast<std::uint32_t>(i + 1);
    m_fourWide.resize((m_movers.size() + 3) / 4);
    for (std::size_t b = 0; b < m_fourWide.size(); ++b) m_fourWide[b] = FourWide(b);
  }

  const Time& m_time;
  std::vector<Mover> m_movers;            // what a frame reads, in pass order
  std::vector<Rates> m_rates;             // the rates of each mover
  std::vector<ConstantMotion*> m_owners;  // the component of each mover (nullptr: a hole)
  std::vector<std::uint8_t> m_fourWide;   // per block of four movers: FourWide when last seen
  std::vector<ConstantMotion*> m_pending;
  std::size_t m_holes = 0;
};

void AddConstantMotionPass(Engine& engine) {
  engine.AddService(std::make_unique<ConstantMotionPass>(engine.GetTime()));
}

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

void ConstantMotion::SetLinearRate(Vec3 rate) {
  linearRate = rate;
  Changed();
}
void ConstantMotion::SetAngularRate(Vec3 rate) {
  angularRate = rate;
  Changed();
}
void ConstantMotion::SetLinearSpace(Space space) {
  linearSpace = space;
  Changed();
}
void ConstantMotion::SetAngularSpace(Space space) {
  angularSpace = space;
  Changed();
}
void ConstantMotion::Changed() {
  if (m_passSlot != 0)
    if (auto* pass = GetEngine().FindService<ConstantMotionPass>()) pass->Changed(*this);
}

void ConstantMotion::OnDisable() {
  // The slot test keeps a component that never joined from creating the pass just to leave it.
  if (m_passSlot != 0) ConstantMotionPass::Of(GetEngine()).Leave(*this);
}

}  // namespace eva
