/*
 * Passes an agent's calls on to the navigation service under the id that enabling gets it, and
 * answers with resting values while it has none. Disabling gives the id back, so a zero id stands
 * for "not live" in each call between. The destination is kept in the component itself, which is
 * why it outlasts a disable or a refusal by the service.
 */
#include "host/navigation/NavMeshAgent.h"

#include <cmath>
#include <limits>

#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/navigation/NavigationService.h"

namespace eva {

void NavMeshAgent::Register(Registry& registry) {
  registry.Add<NavMeshAgent>("NavMeshAgent", "Walks its object over the navigation mesh")
      .Field("speed", &NavMeshAgent::speed)
      .Field("angularSpeed", &NavMeshAgent::angularSpeed)
      .Field("acceleration", &NavMeshAgent::acceleration)
      .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .Field("radius", &NavMeshAgent::radius)
      .Field("height", &NavMeshAgent::height)
      .Field("autoBraking", &NavMeshAgent::autoBraking)
      .Field("target", &NavMeshAgent::target)
      .Snapshot([](const NavMeshAgent& agent, OrderedJson& entry) {
        // A null destination tells "none" apart from a destination at the origin.
        entry["agent"] = {
            {"destination", agent.HasDestination() ? ToOrderedJson(EncodeValue(agent.Destination()))
                                                   : OrderedJson(nullptr)},
            {"velocity", ToOrderedJson(EncodeValue(agent.Velocity()))},
            {"onNavMesh", agent.IsOnNavMesh()}};
      });
}

void NavMeshAgent::OnEnable() {
  m_service = GetEngine().FindService<NavigationService>();
  if (m_service != nullptr) m_id = m_service->AddAgent(*this);
}

void NavMeshAgent::OnDisable() {
  if (m_service != nullptr && m_id != 0) m_service->RemoveAgent(m_id);
  m_id = 0;
}

bool NavMeshAgent::SetDestination(const Vec3& target) {
  // One infinite or NaN coordinate makes the sum non-finite, so a single test covers all three.
  if (!std::isfinite(target.x + target.y + target.z)) {
    Log().Warning("NavMeshAgent on \"{}\": destination ({}, {}, {}) is not a finite point; ignored",
                  GetObject().Path(), target.x, target.y, target.z);
    return false;
  }
  // Stored before the service is asked, so that a false result still leaves the destination set.
  m_hasDestination = true;
  m_destination = target;
  return m_id != 0 && m_service->SetDestination(m_id, target);
}

void NavMeshAgent::ResetPath() {
  m_hasDestination = false;
  if (m_id != 0) m_service->ResetPath(m_id);
}

Vec3 NavMeshAgent::Velocity() const {
  return m_id != 0 ? m_service->AgentVelocity(m_id) : Vec3(0.0f);
}

bool NavMeshAgent::IsOnNavMesh() const {
  return m_id != 0 && m_service->AgentOnMesh(m_id);
}

// Infinity without an id keeps a test such as "remaining < 1" from passing for an agent that is
// not live.
float NavMeshAgent::RemainingDistance() const {
  return m_id != 0 ? m_service->AgentRemainingDistance(m_id)
                   : std::numeric_limits<float>::infinity();
}

void NavMeshAgent::SettingsChanged() {
  if (m_id != 0) m_service->AgentParamsChanged(m_id);
}

}  // namespace eva
