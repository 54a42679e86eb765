#pragma once
// A scene's "settings": one section per member ("gravity", "fog", "navigation", ...), each owned
// by the layer that uses it. A layer registers its section with the registry next to its kinds,
// with a codec, the way a kind registers its fields:
//
//   struct FogCodec {
//     static Json Schema();
//     // Reads `j` into `out` (which holds the defaults); each error names its JSON path.
//     static void Decode(const Json& j, FogSettings& out, const SettingsError& error);
//   };
//   registry.Setting<FogSettings, FogCodec>("fog", "Exponential-squared fog");
//
// The scene loader reads each section through its codec (an unknown member is an error naming
// the members there are), `eva schema` shows each codec's schema, and the service reads the
// loaded value with `settings.Get<FogSettings>()`: the scene's, or the defaults (a
// value-initialised T) when the scene has none. Nothing in core knows a section.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>

#include "host/core/FieldCodec.h"

namespace eva {

// Reports one error of a section: its JSON path ("/settings/fog/density") and the message.
using SettingsError = std::function<void(const std::string& where, std::string message)>;

struct SettingInfo {
  std::string name;  // the member of "settings"
  std::string doc;
  std::type_index type;
  std::function<Json()> schema;
  // A value holding the defaults, read into from `j`; errors go to `error`.
  std::function<std::shared_ptr<const void>(const Json& j, const SettingsError& error)> decode;
};

// The sections of one scene's settings, by type.
class SceneSettings {
 public:
  template <class T>
  const T& Get() const {
    const auto it = m_values.find(typeid(T));
    if (it != m_values.end()) return *static_cast<const T*>(it->second.get());
    static const T kDefaults{};
    return kDefaults;
  }
  template <class T>
  void Set(T value) {
    m_values[typeid(T)] = std::make_shared<const T>(std::move(value));
  }
  // A decoded section of type `type` (SettingInfo::decode).
  void Set(std::type_index type, std::shared_ptr<const void> value) {
    m_values[type] = std::move(value);
  }

 private:
  std::map<std::type_index, std::shared_ptr<const void>> m_values;
};

}  // namespace eva
