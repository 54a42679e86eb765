#pragma once
// Marks an object as navigation geometry: its solid colliders count for the scene's navigation
// mesh even on a rigid body (a platform that never moves, a kinematic bridge), and so does its
// primitive `mesh`, if one is named, in the object's own space. Everything of the object is in
// `area` ("Walkable", "Not Walkable" or one of the scene's areas). Read when the mesh is built.

#include <string>
#include <string_view>

#include "host/core/Component.h"

namespace eva {

class Registry;

class NavMeshGeometry final : public Component {
 public:
  static constexpr std::string_view kTypeName = "NavMeshGeometry";
  static void Register(Registry& registry);

  std::string area = "Walkable";
  std::string mesh;  // a primitive mesh ("plane", "cube", ...), or none
};

// Registers the navigation kinds (NavMeshAgent, NavMeshGeometry).
void RegisterNavigationKinds(Registry& registry);

}  // namespace eva
