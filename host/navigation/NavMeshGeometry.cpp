/*
 * Registers the geometry marker with its two fields, and gathers the registration of agents,
 * markers and navigation settings into one call, so that a registry gets all three or none of
 * them.
 */
#include "host/navigation/NavMeshGeometry.h"

#include "host/core/Registry.h"
#include "host/navigation/NavMeshAgent.h"
#include "host/navigation/NavigationSettings.h"

namespace eva {

void NavMeshGeometry::Register(Registry& registry) {
  registry
      .Add<NavMeshGeometry>("NavMeshGeometry",
                            "Makes its object's colliders and mesh part of the navigation mesh")
      .Field("area", &NavMeshGeometry::area)
      .Field("mesh", &NavMeshGeometry::mesh);
}

void RegisterNavigationKinds(Registry& registry) {
  NavMeshAgent::Register(registry);
  NavMeshGeometry::Register(registry);
  RegisterNavigationSettings(registry);
}

}  // namespace eva
