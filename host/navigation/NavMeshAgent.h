#pragma once
// A navigation agent: walks its object over the scene's navigation mesh to a destination.
//
// While live the agent is a crowd agent of the navigation service, placed at its object's
// position (the object's position is the agent's feet, on the mesh). Each frame, after the frame
// hooks and routines, the service moves it along its path at up to `speed`, changing velocity by
// at most `acceleration` per second, avoiding the other agents, and sets the object's position to
// it and its rotation toward the motion (about the vertical, at most `angularSpeed` degrees per
// second). It halts within `stoppingDistance` of the destination; with `autoBraking` it slows
// down to halt there (braking at half its acceleration), without it it runs at full speed until
// it gets there and then brakes.
//
// SetDestination may be called every frame (enemies do): a target that moved a little moves the
// end of the path, it does not plan anew. A destination off the mesh sends the agent to the
// reachable point nearest it. Disabling stops the agent where it is; it plans no more. Enabling
// again places it where its object stands and goes on to the destination it had. An object moved
// by something else (a teleport) takes its agent with it. An agent placed off the mesh writes one
// warning and stands still until its object is moved onto the mesh.

#include <array>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Enum.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Registry;
class NavigationService;

// How hard an agent works at steering around the agents near it: DetourCrowd's standard sets of
// velocity samples, cheapest first. None steers around nothing (agents still push apart when they
// touch); the others sample more directions and finer steps, each costing more than the one
// before (bench/navigation.cpp measures them).
enum class ObstacleAvoidanceType { None, Low, Medium, Good, High };

template <>
struct EnumTraits<ObstacleAvoidanceType> {
  static constexpr std::string_view kName = "ObstacleAvoidanceType";
  static constexpr std::array kMembers{
      std::pair{ObstacleAvoidanceType::None, std::string_view("None")},
      std::pair{ObstacleAvoidanceType::Low, std::string_view("Low")},
      std::pair{ObstacleAvoidanceType::Medium, std::string_view("Medium")},
      std::pair{ObstacleAvoidanceType::Good, std::string_view("Good")},
      std::pair{ObstacleAvoidanceType::High, std::string_view("High")}};
};

class NavMeshAgent final : public Component {
 public:
  static constexpr std::string_view kTypeName = "NavMeshAgent";
  static void Register(Registry& registry);

  float speed = 3.5f;           // metres per second
  float angularSpeed = 120.0f;  // degrees per second
  float acceleration = 8.0f;    // metres per second squared
  float stoppingDistance = 0.0f;
  float radius = 0.5f;
  float height = 2.0f;
  bool autoBraking = true;
  ObstacleAvoidanceType obstacleAvoidanceType = ObstacleAvoidanceType::Medium;
  // 0 (most important) to 99; values outside are taken to the nearer end. An agent whose
  // neighbours are all less important (a higher number) keeps its course and they make way;
  // among equals every agent gives way.
  int avoidancePriority = 50;
  // Scene data may give the agent an object to walk after: while it exists its position is the
  // destination, renewed every frame (just before the agents move). Once it is destroyed the
  // agent goes on to the last position it was sent to.
  ObjectRef target;

  // False when the agent cannot plan now (disabled, no mesh, not on the mesh); the destination
  // is kept all the same and planned when it can.
  bool SetDestination(const Vec3& target);
  // Forgets the destination; the agent comes to a halt.
  void ResetPath();
  bool HasDestination() const { return m_hasDestination; }
  Vec3 Destination() const { return m_destination; }
  Vec3 Velocity() const;
  bool IsOnNavMesh() const;
  // Along the path to the destination (infinite while unknown: no path, or a long one).
  float RemainingDistance() const;
  // Call after changing acceleration, radius, height or the avoidance type of a live agent
  // (speed, stopping distance, auto-braking and the priority are read every frame).
  void SettingsChanged();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class NavigationService;
  NavigationService* m_service = nullptr;
  std::uint32_t m_id = 0;  // slot + 1 in the service while live
  bool m_hasDestination = false;
  Vec3 m_destination{0.0f};
};

}  // namespace eva
