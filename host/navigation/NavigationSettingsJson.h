#pragma once
// The "navigation" member of a scene's "settings": how the scene's navigation mesh is built.
//
//   "navigation": {"enabled": true, "agentRadius": 0.5, "agentHeight": 2, "maxClimb": 0.4,
//                  "maxSlope": 45, "cellSize": 0.1, "areas": [{"name": "Mud", "cost": 3}]}
//
// Every member is optional. Errors go to `error` with a JSON path below "/settings/navigation".

#include <functional>
#include <string>

#include "host/core/Engine.h"
#include "host/core/FieldCodec.h"

namespace eva {

using SettingsError = std::function<void(const std::string& where, std::string message)>;

void ReadNavigationSettings(const Json& j, NavigationSettings& out, const SettingsError& error);
Json NavigationSettingsSchema();

}  // namespace eva
