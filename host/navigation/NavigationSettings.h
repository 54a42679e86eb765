#pragma once
// The "navigation" section of a scene's "settings": how the scene's navigation mesh is built.
//
//   "navigation": {"enabled": true, "agentRadius": 0.5, "agentHeight": 2, "maxClimb": 0.4,
//                  "maxSlope": 45, "cellSize": 0.1, "areas": [{"name": "Mud", "cost": 3}]}
//
// Every member is optional. Errors name their JSON path below "/settings/navigation".

#include <string>
#include <vector>

#include "host/core/Settings.h"

namespace eva {

class Registry;

// The agent dimensions the mesh is built for and the named areas beyond the built-in "Walkable"
// (0) and "Not Walkable" (1). docs/navigation.md has the defaults.
struct NavigationSettings {
  struct Area {
    std::string name;
    float cost = 1.0f;
  };
  bool enabled = true;
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float maxClimb = 0.4f;
  float maxSlope = 45.0f;  // degrees
  float cellSize = 0.0f;   // 0: a third of agentRadius
  std::vector<Area> areas;
};

// Registers the section with the registry (RegisterNavigationKinds does).
void RegisterNavigationSettings(Registry& registry);

}  // namespace eva
