/*
 * Turns the JSON of one settings section into a NavigationSettings value and describes the
 * accepted shape as a schema. The codec at the end pairs the two, and registration hands it to the
 * registry under the section's name. Decoding starts from the values already in the output and
 * overwrites only what passes its checks, so a missing or rejected setting keeps its default.
 * Problems go to the error callback with a JSON path, and reading continues where it can, so one
 * pass can report several.
 */
#include "host/navigation/NavigationSettings.h"

#include <cmath>

#include <fmt/core.h>

#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"

namespace eva {

namespace {

constexpr const char* kBase = "/settings/navigation";

// A length or angle: finite and within [low, high].
void ReadNumber(const Json& v, float& out, float low, float high, const std::string& where,
                const SettingsError& error) {
  // Decoded into a local first, so a value that fails either check leaves `out` as it was.
  float x = 0.0f;
  if (auto e = DecodeFloat(v, x)) return error(where, *e);
  // The finite test is needed for NaN, which compares false with both bounds and would pass the
  // range test alone.
  if (!std::isfinite(x) || x < low || x > high)
    return error(where,
                 fmt::format("expected a number from {} to {}, got {}", low, high, v.dump()));
  out = x;
}

// Appends to `out.areas` in list order without clearing it. A rejected entry leaves no gap: if the
// first of two is refused, the second lands at position 0.
void ReadAreas(const Json& j, NavigationSettings& out, const SettingsError& error) {
  const std::string where = std::string(kBase) + "/areas";
  if (!j.is_array())
    return error(where, fmt::format("expected a list of areas, got {}", JsonTypeName(j)));
  for (std::size_t i = 0; i < j.size(); ++i) {
    const std::string at = fmt::format("{}/{}", where, i);
    const Json& a = j[i];
    if (!a.is_object()) {
      error(at, fmt::format("expected an area {{\"name\": ..., \"cost\": ...}}, got {}",
                            JsonTypeName(a)));
      continue;
    }
    // Fresh for each entry, so a missing or rejected cost leaves 1 and the area is still added.
    NavigationSettings::Area area;
    bool named = false;
    for (const auto& [key, value] : a.items()) {
      if (key == "name") {
        if (!value.is_string() || value.get<std::string>().empty()) {
          error(at + "/name", "expected the area's name, a non-empty string");
          // Skips only this member; `named` stays false, so the entry is also reported below as
          // lacking a name and dropped.
          continue;
        }
        area.name = value.get<std::string>();
        named = true;
      } else if (key == "cost") {
        ReadNumber(value, area.cost, 1.0f, 1e6f, at + "/cost", error);
      } else {
        error(at + "/" + key, "unknown member (an area has \"name\" and \"cost\")");
      }
    }
    if (!named) {
      error(at, "an area needs a \"name\"");
      continue;
    }
    bool taken = area.name == "Walkable" || area.name == "Not Walkable";
    // The comparison is exact, so names differing only in case count as different areas.
    for (const auto& other : out.areas) taken = taken || other.name == area.name;
    if (taken) {
      error(at + "/name", fmt::format("area \"{}\" is already defined", area.name));
      continue;
    }
    // Counts accepted areas only. The first valid one past the limit ends the reading, so entries
    // after it are not checked.
    if (out.areas.size() >= 14) {
      error(at, "a scene has at most 14 areas of its own (16 with the two built-in ones)");
      return;
    }
    out.areas.push_back(std::move(area));
  }
}

void ReadNavigationSettings(const Json& j, NavigationSettings& out, const SettingsError& error) {
  if (!j.is_object())
    return error(kBase, fmt::format("expected an object, got {}", JsonTypeName(j)));
  for (const auto& [key, value] : j.items()) {
    const std::string where = std::string(kBase) + "/" + key;
    if (key == "enabled") {
      if (!value.is_boolean())
        error(where, fmt::format("expected true or false, got {}", JsonTypeName(value)));
      else
        out.enabled = value.get<bool>();
    } else if (key == "agentRadius") {
      ReadNumber(value, out.agentRadius, 0.01f, 100.0f, where, error);
    } else if (key == "agentHeight") {
      ReadNumber(value, out.agentHeight, 0.01f, 100.0f, where, error);
    } else if (key == "maxClimb") {
      ReadNumber(value, out.maxClimb, 0.0f, 100.0f, where, error);
    } else if (key == "maxSlope") {
      ReadNumber(value, out.maxSlope, 0.0f, 89.0f, where, error);
    } else if (key == "cellSize") {
      // An explicit 0 is out of range here; the automatic size comes only from leaving the member
      // out.
      ReadNumber(value, out.cellSize, 0.01f, 10.0f, where, error);
    } else if (key == "areas") {
      ReadAreas(value, out, error);
    } else {
      error(where,
            "unknown setting (navigation: enabled, agentRadius, agentHeight, maxClimb, maxSlope, "
            "cellSize, areas)");
    }
  }
}

// The bounds, member names and area limit repeat those of the readers above by hand, so a change
// to one must be made in both. Reserved and duplicate area names are caught only when decoding.
Json NavigationSettingsSchema() {
  const auto number = [](float low, float high) {
    return Json{{"type", "number"}, {"minimum", low}, {"maximum", high}};
  };
  const Json area = {
      {"type", "object"},
      {"required", {"name"}},
      {"additionalProperties", false},
      {"properties",
       {{"name", {{"type", "string"}, {"minLength", 1}}}, {"cost", number(1.0f, 1e6f)}}}};
  return {{"type", "object"},
          {"additionalProperties", false},
          {"properties",
           {{"enabled", {{"type", "boolean"}}},
            {"agentRadius", number(0.01f, 100.0f)},
            {"agentHeight", number(0.01f, 100.0f)},
            {"maxClimb", number(0.0f, 100.0f)},
            {"maxSlope", number(0.0f, 89.0f)},
            {"cellSize", number(0.01f, 10.0f)},
            {"areas", {{"type", "array"}, {"items", area}, {"maxItems", 14}}}}}};
}

struct NavigationSettingsCodec {
  static Json Schema() { return NavigationSettingsSchema(); }
  static void Decode(const Json& j, NavigationSettings& out, const SettingsError& error) {
    ReadNavigationSettings(j, out, error);
  }
};

}  // namespace

void RegisterNavigationSettings(Registry& registry) {
  registry.Setting<NavigationSettings, NavigationSettingsCodec>(
      "navigation", "How the scene's navigation mesh is built");
}

}  // namespace eva
