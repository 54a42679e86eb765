// Agents of the navigation service: DetourCrowd agents for the live NavMeshAgent components,
// their destinations (adjusting the path's end for small moves, planning anew otherwise), and
// the frame update that moves them and their objects.

#include <DetourCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/core/Time.h"
#include "host/navigation/NavImpl.h"
#include "host/navigation/NavMeshAgent.h"

namespace eva {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A target point the path's end could not reach closer than this needs a plan of its own.
constexpr float kAdjustTolerance = 0.05f;
// A destination the path's end cannot slide to is planned anew only when it moved this far since
// the last full plan: otherwise that plan already found the best way there (the point is off the
// mesh, behind a ledge, on a roof), and the interval's plan comes soon enough.
constexpr float kBlockedReplanDistance = 0.5f;
// An agent this close to where it should halt has arrived: it halts rather than creep closer.
constexpr float kArrived = 0.01f;
// Once halted within its stopping distance an agent walks on when the goal is this much farther.
constexpr float kRestartMargin = 0.05f;
// The crowd's corridors hold this many polygons.
constexpr int kMaxAgentPath = 256;
// What an agent that gives way to others does: steer around them and keep apart from them.
constexpr unsigned char kAvoiding = DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;

dtCrowdAgentParams ParamsOf(const NavMeshAgent& a) {
  dtCrowdAgentParams p;
  std::memset(&p, 0, sizeof p);
  p.radius = std::max(0.01f, a.radius);
  p.height = std::max(0.01f, a.height);
  p.maxAcceleration = std::max(0.0f, a.acceleration);
  p.maxSpeed = std::max(0.0f, a.speed);
  p.collisionQueryRange = p.radius * 12.0f;
  p.pathOptimizationRange = p.radius * 30.0f;
  p.separationWeight = 2.0f;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
  if (a.obstacleAvoidanceType != ObstacleAvoidanceType::None) p.updateFlags |= kAvoiding;
  p.obstacleAvoidanceType = static_cast<unsigned char>(
      std::max(0, static_cast<int>(a.obstacleAvoidanceType) - 1));  // the crowd's set Low..High
  p.queryFilterType = 0;
  p.userData = const_cast<NavMeshAgent*>(&a);  // read back only while the agent is in the crowd
  return p;
}

// DetourCrowd's standard parameter sets for the avoidance types Low to High, in the crowd's
// slots 0 to 3: the other members keep the crowd's defaults.
void SetAvoidanceParams(dtCrowd& crowd) {
  struct Set {
    unsigned char divs, rings, depth;
  };
  constexpr Set kSets[] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  for (int i = 0; i < 4; ++i) {
    dtObstacleAvoidanceParams oa = *crowd.getObstacleAvoidanceParams(i);
    oa.velBias = 0.5f;
    oa.adaptiveDivs = kSets[i].divs;
    oa.adaptiveRings = kSets[i].rings;
    oa.adaptiveDepth = kSets[i].depth;
    crowd.setObstacleAvoidanceParams(i, &oa);
  }
}

int Priority(const NavMeshAgent& a) {
  return std::clamp(a.avoidancePriority, 0, 99);
}

Vec3 V(const float* p) {
  return Vec3(p[0], p[1], p[2]);
}

float FlatDistance(const Vec3& a, const Vec3& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

// --- crowd
// ----------------------------------------------------------------------------------------

bool NavigationService::Impl::MakeCrowd(int capacity, float radius) {
  // Agents on the old crowd keep their positions and destinations.
  std::vector<std::pair<std::uint32_t, Vec3>> placed;
  for (std::uint32_t i = 0; i < agents.size(); ++i)
    if (agents[i].crowdIndex >= 0)
      placed.emplace_back(i, V(crowd->getAgent(agents[i].crowdIndex)->npos));
  crowd.reset(dtAllocCrowd());
  crowdCapacity = capacity;
  crowdRadius = radius;
  if (!crowd || !crowd->init(capacity, radius, mesh.get())) {
    crowd.reset();
    for (auto& [slot, pos] : placed) agents[slot].crowdIndex = -1;
    engine.Log().Error("navigation: DetourCrowd could not make room for {} agents", capacity);
    return false;
  }
  *crowd->getEditableFilter(0) = filter;
  SetAvoidanceParams(*crowd);
  for (auto& [slot, pos] : placed) {
    AgentRec& r = agents[slot];
    const dtCrowdAgentParams p = ParamsOf(*r.agent);
    r.crowdIndex = crowd->addAgent(&pos.x, &p);
    if (r.crowdIndex >= 0 && r.hasDestination) Plan(slot);
  }
  return true;
}

void NavigationService::Impl::PlaceAll() {
  if (!mesh) return;
  int live = 0;
  float radius = settings.agentRadius;
  for (const AgentRec& r : agents)
    if (r.agent != nullptr) {
      ++live;
      radius = std::max(radius, r.agent->radius);
    }
  int capacity = 32;
  while (capacity < 2 * live) capacity *= 2;
  if (!MakeCrowd(capacity, radius)) return;
  for (std::uint32_t i = 0; i < agents.size(); ++i)
    if (agents[i].agent != nullptr) Place(i);
}

void NavigationService::Impl::Place(std::uint32_t slot) {
  AgentRec& r = agents[slot];
  if (r.crowdIndex >= 0 || r.agent == nullptr) return;
  if (!mesh) {
    ReportProblem();
    return;
  }
  NavMeshAgent& a = *r.agent;
  SceneObject& o = a.GetObject();
  r.writtenStamp = o.PoseStamp();
  const Vec3 at = o.Position();
  const float across = std::max(1.0f, 2.0f * a.radius);
  const float half[3] = {across, std::max(2.0f, a.height), across};
  Vec3 on;
  if (Nearest(at, half, filter, on) == 0) {
    const EngineLog::WriterScope writer(engine.Log(), &a);
    if (!r.warnedOffMesh)
      engine.Log().Warning(
          "NavMeshAgent on \"{}\": ({}, {}, {}) is not on the navigation mesh; it stays where it "
          "is until its object is moved onto the mesh",
          o.Path(), at.x, at.y, at.z);
    r.warnedOffMesh = true;
    return;
  }
  // No crowd yet, or an agent wider than the crowd was made for: make it (again).
  if (!crowd || a.radius > crowdRadius)
    if (!MakeCrowd(std::max(crowdCapacity, 32), std::max(crowdRadius, a.radius))) return;
  const dtCrowdAgentParams p = ParamsOf(a);
  int index = crowd->addAgent(&on.x, &p);
  if (index < 0) {
    if (!MakeCrowd(crowdCapacity * 2, crowdRadius)) return;
    index = crowd->addAgent(&on.x, &p);
    if (index < 0) return;
  }
  r.crowdIndex = index;
  r.warnedOffMesh = false;
  r.stopped = false;
  o.SetPosition(on);
  r.written = on;
  r.writtenStamp = o.PoseStamp();
  if (r.hasDestination) Plan(slot);
}

void NavigationService::Impl::Unplace(std::uint32_t slot) {
  AgentRec& r = agents[slot];
  if (r.crowdIndex < 0) return;
  if (crowd) crowd->removeAgent(r.crowdIndex);
  r.crowdIndex = -1;
}

// --- destinations
// ---------------------------------------------------------------------------------

// A full plan, made at once rather than through the crowd's path queue: the queue finishes a
// few long paths per frame, far fewer than hundreds of chasing agents ask for, so queued plans
// would keep being thrown away by newer ones. An unreachable destination gives the path to the
// reachable point nearest it, and that point becomes the agent's target.
void NavigationService::Impl::Plan(std::uint32_t slot) {
  AgentRec& r = agents[slot];
  r.pending = false;
  Vec3 on;
  const dtPolyRef ref = NearestAnywhere(r.destination, on);
  if (ref == 0 || r.crowdIndex < 0) return;
  dtCrowdAgent* ag = crowd->getEditableAgent(r.crowdIndex);
  r.plannedFor = r.destination;
  // Agents planned in the same frame spread their next plans over the interval.
  const double spread = kReplanInterval * static_cast<double>((slot * 37u) % 64u) / 64.0;
  r.lastPlanClock = engine.GetTime().Clock() - (r.firstPlan ? spread : 0.0);
  r.firstPlan = false;
  ++stats.fullPlans;
  dtPolyRef path[kMaxAgentPath];
  int count = 0;
  const dtPolyRef start = ag->corridor.getFirstPoly();
  const dtQueryFilter* f = crowd->getFilter(ag->params.queryFilterType);
  if (ag->state != DT_CROWDAGENT_STATE_WALKING || start == 0 ||
      dtStatusFailed(
          query->findPath(start, ref, ag->npos, &on.x, f, path, &count, kMaxAgentPath)) ||
      count == 0) {
    crowd->requestMoveTarget(r.crowdIndex, ref, &on.x);  // let the crowd sort it out
    return;
  }
  Vec3 end = on;
  if (path[count - 1] != ref) query->closestPointOnPoly(path[count - 1], &on.x, &end.x, nullptr);
  ag->corridor.setCorridor(&end.x, path, count);
  ag->boundary.reset();
  ag->partial = false;
  ag->targetRef = path[count - 1];
  dtVcopy(ag->targetPos, &end.x);
  ag->targetPathqRef = DT_PATHQ_INVALID;
  ag->targetReplan = false;
  ag->targetReplanTime = 0.0f;
  ag->targetState = DT_CROWDAGENT_TARGET_VALID;
}

// Meets a small move of the destination by moving the end of the agent's path along the mesh.
// False when that is not possible: no complete path yet, a wall between, a big jump.
bool NavigationService::Impl::Adjust(AgentRec& r) {
  dtCrowdAgent* ag = crowd->getEditableAgent(r.crowdIndex);
  if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->corridor.getPathCount() == 0 ||
      ag->corridor.getLastPoly() != ag->targetRef)
    return false;
  if (glm::length(r.destination - r.previous) > kAdjustDistance) return false;  // a jump
  const dtQueryFilter* f = crowd->getFilter(ag->params.queryFilterType);
  const Vec3 goal = Inside(r.destination);
  if (!ag->corridor.moveTargetPosition(&goal.x, query.get(), f)) return false;
  Vec3 moved = V(ag->corridor.getTarget());
  if (FlatDistance(moved, goal) > kAdjustTolerance) {
    // The slide stopped short: at the edge of the mesh nearest an off-mesh point (fine), or at
    // a wall on the way (plan, unless the destination has hardly moved since the last plan).
    const float half[3] = {1.0f, 2.0f, 1.0f};
    Vec3 on;
    const bool atNearest =
        Nearest(r.destination, half, *f, on) != 0 && FlatDistance(on, moved) <= kAdjustTolerance;
    if (!atNearest && glm::length(r.destination - r.plannedFor) > kBlockedReplanDistance)
      return false;
  }
  float h = moved.y;
  if (dtStatusSucceed(query->getPolyHeight(ag->corridor.getLastPoly(), &moved.x, &h))) moved.y = h;
  ag->targetRef = ag->corridor.getLastPoly();
  dtVcopy(ag->targetPos, &moved.x);
  return true;
}

void NavigationService::Impl::Destine(std::uint32_t slot) {
  AgentRec& r = agents[slot];
  if (r.crowdIndex < 0) return;
  const dtCrowdAgent* ag = crowd->getAgent(r.crowdIndex);
  const bool due = engine.GetTime().Clock() - r.lastPlanClock >= kReplanInterval;
  switch (ag->targetState) {
    case DT_CROWDAGENT_TARGET_REQUESTING:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH:
      // A plan is on its way; asking again would throw it away. Small moves wait for it and
      // adjust its end once it has come.
      if (glm::length(r.destination - V(ag->targetPos)) <= kAdjustDistance) {
        r.pending = true;
        return;
      }
      break;
    case DT_CROWDAGENT_TARGET_VALID:
      if (!due && Adjust(r)) {
        r.pending = false;
        ++stats.adjusts;
        return;
      }
      break;
    default:
      break;
  }
  Plan(slot);
}

// --- the service's agent calls
// --------------------------------------------------------------------

std::uint32_t NavigationService::AddAgent(NavMeshAgent& agent) {
  Impl& m = *m_impl;
  std::uint32_t slot;
  if (!m.freeAgents.empty()) {
    slot = m.freeAgents.back();
    m.freeAgents.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(m.agents.size());
    m.agents.emplace_back();
  }
  AgentRec& r = m.agents[slot];
  r = AgentRec{};
  r.agent = &agent;
  r.hasDestination = agent.HasDestination();
  r.destination = agent.Destination();
  if (m.built) m.Place(slot);
  return slot + 1;
}

void NavigationService::RemoveAgent(std::uint32_t id) {
  Impl& m = *m_impl;
  m.Unplace(id - 1);
  m.agents[id - 1] = AgentRec{};
  m.freeAgents.push_back(id - 1);
}

void NavigationService::AgentParamsChanged(std::uint32_t id) {
  Impl& m = *m_impl;
  AgentRec& r = m.agents[id - 1];
  if (r.crowdIndex < 0) return;
  if (r.agent->radius > m.crowdRadius) {
    m.MakeCrowd(m.crowdCapacity, r.agent->radius);
    return;
  }
  const dtCrowdAgentParams p = ParamsOf(*r.agent);
  m.crowd->updateAgentParameters(r.crowdIndex, &p);
  r.stopped = false;
}

bool NavigationService::SetDestination(std::uint32_t id, const Vec3& target) {
  Impl& m = *m_impl;
  AgentRec& r = m.agents[id - 1];
  r.previous = r.hasDestination ? r.destination : target;
  r.hasDestination = true;
  r.destination = target;
  if (!Finite(target)) {
    r.hasDestination = false;
    return false;
  }
  if (r.crowdIndex < 0) return false;
  m.Destine(id - 1);
  return true;
}

void NavigationService::ResetPath(std::uint32_t id) {
  Impl& m = *m_impl;
  AgentRec& r = m.agents[id - 1];
  r.hasDestination = false;
  r.pending = false;
  if (r.crowdIndex >= 0) m.crowd->resetMoveTarget(r.crowdIndex);
}

Vec3 NavigationService::AgentVelocity(std::uint32_t id) const {
  const AgentRec& r = m_impl->agents[id - 1];
  if (r.crowdIndex < 0) return Vec3(0.0f);
  return V(m_impl->crowd->getAgent(r.crowdIndex)->vel);
}

bool NavigationService::AgentOnMesh(std::uint32_t id) const {
  return m_impl->agents[id - 1].crowdIndex >= 0;
}

float NavigationService::AgentRemainingDistance(std::uint32_t id) const {
  const AgentRec& r = m_impl->agents[id - 1];
  if (r.crowdIndex < 0 || !r.hasDestination) return kInfinity;
  return m_impl->Remaining(*m_impl->crowd->getAgent(r.crowdIndex));
}

// --- the frame
// ------------------------------------------------------------------------------------

// Along the corners to the end of a complete path; infinite when the end is not in sight.
float NavigationService::Impl::Remaining(const dtCrowdAgent& ag) const {
  if (ag.targetState != DT_CROWDAGENT_TARGET_VALID || ag.corridor.getLastPoly() != ag.targetRef)
    return kInfinity;
  if (ag.ncorners == 0) return FlatDistance(V(ag.npos), V(ag.targetPos));
  if ((ag.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END) == 0) return kInfinity;
  float d = 0.0f;
  Vec3 from = V(ag.npos);
  for (int i = 0; i < ag.ncorners; ++i) {
    const Vec3 c = V(&ag.cornerVerts[3 * i]);
    d += FlatDistance(from, c);
    from = c;
  }
  return d;
}

void NavigationService::OnAfterRoutines() {
  Impl& m = *m_impl;
  if (!m.crowd) return;
  const float dt = m.engine.GetTime().FrameTime();
  // Objects moved by something else take their agents along; agents off the mesh try again.
  for (std::uint32_t i = 0; i < m.agents.size(); ++i) {
    AgentRec& r = m.agents[i];
    if (r.agent == nullptr) continue;
    const SceneObject& o = r.agent->GetObject();
    if (o.PoseStamp() == r.writtenStamp) continue;
    if (r.crowdIndex >= 0) {
      if (glm::length(o.Position() - V(m.crowd->getAgent(r.crowdIndex)->npos)) < 1e-3f) {
        r.writtenStamp = o.PoseStamp();
        continue;
      }
      m.Unplace(i);
    }
    m.Place(i);
  }
  if (dt <= 0.0f) return;
  for (std::uint32_t i = 0; i < m.agents.size(); ++i) {
    AgentRec& r = m.agents[i];
    if (r.crowdIndex < 0) continue;
    if (const SceneObject* t = r.agent->target.TryGet()) {
      r.agent->SetDestination(t->Position());
      continue;
    }
    if (r.pending && m.crowd->getAgent(r.crowdIndex)->targetState == DT_CROWDAGENT_TARGET_VALID)
      m.Destine(i);
  }
  m.GiveWay();
  m.crowd->update(dt, nullptr);
  for (std::uint32_t i = 0; i < m.agents.size(); ++i)
    if (m.agents[i].crowdIndex >= 0) m.Steer(i, dt);
}

// Priorities. DetourCrowd has none: every agent steers around every neighbour. Before each step,
// an agent whose neighbours of the last step are all less important than it steers around
// nothing this step and keeps apart from nothing (it keeps its course); the others avoid as
// their type says. Equal priorities change nothing.
void NavigationService::Impl::GiveWay() {
  for (const AgentRec& r : agents) {
    if (r.crowdIndex < 0) continue;
    dtCrowdAgent* ag = crowd->getEditableAgent(r.crowdIndex);
    if (r.agent->obstacleAvoidanceType == ObstacleAvoidanceType::None) continue;
    const int own = Priority(*r.agent);
    bool yields = ag->nneis == 0;
    for (int k = 0; k < ag->nneis && !yields; ++k) {
      // A neighbour of the last step may have left the crowd since: its slot is inactive.
      const dtCrowdAgent* other = crowd->getAgent(ag->neis[k].idx);
      yields = other->active &&
               Priority(*static_cast<const NavMeshAgent*>(other->params.userData)) <= own;
    }
    if (yields)
      ag->params.updateFlags |= kAvoiding;
    else
      ag->params.updateFlags &= static_cast<unsigned char>(~kAvoiding);
  }
}

// After the crowd's step: halting within the stopping distance, braking, and the object's pose.
void NavigationService::Impl::Steer(std::uint32_t slot, float dt) {
  AgentRec& r = agents[slot];
  NavMeshAgent& a = *r.agent;
  dtCrowdAgent* ag = crowd->getEditableAgent(r.crowdIndex);
  const float remaining = r.hasDestination ? Remaining(*ag) : kInfinity;
  const float left = remaining - std::max(0.0f, a.stoppingDistance);
  const float speed = std::max(0.0f, a.speed);
  if (r.stopped ? left > kArrived + kRestartMargin : !(left > kArrived)) r.stopped = !r.stopped;
  float desired = speed;
  if (r.stopped)
    desired = 0.0f;
  else if (a.autoBraking)  // slow enough to halt at the stopping distance braking at half the
    // acceleration, which leaves the other half to catch up with a frame's lag
    desired = std::min(speed, std::sqrt(std::max(0.0f, a.acceleration) * left));
  // The crowd slows down by itself over the last two radii of a path; undo that, so that the
  // speed is the one chosen here.
  float maxSpeed = desired;
  if (desired > 0.0f && std::isfinite(remaining))
    maxSpeed = desired / std::clamp(remaining / (ag->params.radius * 2.0f), 0.05f, 1.0f);
  ag->params.maxSpeed = maxSpeed;

  // An agent standing still leaves its object alone (no pose change for physics to sync).
  SceneObject& o = a.GetObject();
  const Vec3 pos = V(ag->npos);
  if (pos != r.written) o.SetPosition(pos);
  r.written = pos;
  const Vec3 vel = V(ag->vel);
  if (std::hypot(vel.x, vel.z) > 0.05f && a.angularSpeed > 0.0f) {
    const Vec3 f = o.Forward();
    const float current = glm::degrees(std::atan2(f.x, f.z));
    const float wanted = glm::degrees(std::atan2(vel.x, vel.z));
    float turn = std::remainder(wanted - current, 360.0f);
    const float step = a.angularSpeed * dt;
    turn = std::clamp(turn, -step, step);
    o.SetRotation(AngleAxis(current + turn, kUp));
  }
  r.writtenStamp = o.PoseStamp();
}

}  // namespace eva
