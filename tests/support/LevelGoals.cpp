/*
 * Reads a bot's goal from JSON and compares its checks with objects of a snapshot. Read passes the
 * file's text to Parse, which stops at the first problem and returns no goal. Parse settles the
 * types of a check's own options, and CheckObject relies on that when it reads them. CheckObject
 * picks the object or one of its components, and Mismatch walks the values and words the first
 * difference.
 */
#include "support/LevelGoals.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/core.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace eva::test {

namespace {

// A number written as 10.0 or 1e3 is parsed as floating point, so it does not count as whole.
bool WholeNumber(const json& v) {
  return v.is_number_integer() || v.is_number_unsigned();
}

// What differs between `expected` and `actual` at `where`, or "".
std::string Mismatch(const json& expected, const json& actual, const std::string& where,
                     double within) {
  // Both sides are compared as doubles, so 1 matches 1.0. The limit is inclusive: with 2 expected
  // within 0.5, 2.5 passes and 2.6 gives "speed is 2.6, expected 2 (within 0.5)".
  if (expected.is_number() && actual.is_number()) {
    const double e = expected.get<double>(), a = actual.get<double>();
    if (std::fabs(e - a) <= within) return "";
    return fmt::format("{} is {}, expected {}{}", where, actual.dump(), expected.dump(),
                       within > 0 ? fmt::format(" (within {})", within) : "");
  }
  if (expected.is_object() && actual.is_object()) {
    // Walks the expected members alone, so extras in `actual` are ignored: {"x": 1} matches {"x":
    // 1, "y": 5}, and {} matches any object.
    for (const auto& [key, value] : expected.items()) {
      const std::string at = where.empty() ? key : where + "." + key;
      if (!actual.contains(key)) return fmt::format("{} is missing", at);
      if (std::string m = Mismatch(value, actual[key], at, within); !m.empty()) return m;
    }
    return "";
  }
  if (expected.is_array() && actual.is_array()) {
    // Unlike objects, arrays must have the same length, which also keeps actual[i] in range below.
    if (expected.size() != actual.size())
      return fmt::format("{} is {}, expected {}", where, actual.dump(), expected.dump());
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (std::string m = Mismatch(expected[i], actual[i], fmt::format("{}[{}]", where, i), within);
          !m.empty())
        return m;
    return "";
  }
  // Strings, booleans, nulls and values of different types end here; the number 1 and the string
  // "1" differ.
  if (expected == actual) return "";
  return fmt::format("{} is {}, expected {}", where, actual.dump(), expected.dump());
}

}  // namespace

std::optional<LevelGoal> LevelGoal::Read(const fs::path& file, std::string& problem) {
  std::ifstream in(file);
  if (!in) {
    problem = fmt::format("{}: cannot be read", file.string());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), file.string(), problem);
}

std::optional<LevelGoal> LevelGoal::Parse(const std::string& text, const std::string& name,
                                          std::string& problem) {
  // The false turns exceptions off, so bad text, an empty file included, comes back as a discarded
  // value.
  const json doc = json::parse(text, nullptr, false);
  // Sets `problem` and yields nullopt, so each check can report and leave in one return statement.
  const auto fail = [&](const std::string& where, const std::string& what) {
    problem = fmt::format("{}: {}: {}", name, where, what);
    return std::nullopt;
  };
  if (doc.is_discarded()) return fail("/", "not valid JSON");
  if (!doc.is_object()) return fail("/", "expected a JSON object");
  // Refusing unknown members keeps a misspelt "checks" from passing as a goal without checks.
  for (const auto& [key, value] : doc.items())
    if (key != "frames" && key != "goal" && key != "checks")
      return fail("/" + key, "unknown member (expected frames, goal, checks)");
  LevelGoal goal;
  // The order matters: operator[] on a const object needs the key to exist, and the number is read
  // once its type is known.
  if (!doc.contains("frames") || !WholeNumber(doc["frames"]) || doc["frames"].get<long long>() < 1)
    return fail("/frames", "expected a whole number of frames from 1");
  goal.frames = doc["frames"].get<long long>();
  // A missing goal becomes null and fails the test below like any other wrong type.
  const json goalDoc = doc.value("goal", json());
  // Exactly one member is allowed, so giving both scene and quit is refused, and so is {"quit":
  // false}.
  if (!goalDoc.is_object() || goalDoc.size() != 1 ||
      !((goalDoc.contains("scene") && goalDoc["scene"].is_string()) ||
        (goalDoc.contains("quit") && goalDoc["quit"] == true)))
    return fail("/goal", "expected {\"scene\": NAME} or {\"quit\": true}");
  if (goalDoc.contains("scene")) goal.scene = goalDoc["scene"].get<std::string>();
  const json checks = doc.value("checks", json::array());
  if (!checks.is_array()) return fail("/checks", "expected an array");
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const json& c = checks[i];
    const std::string at = fmt::format("/checks/{}", i);
    if (!c.is_object()) return fail(at, "expected an object");
    // Both ends are allowed: with frames 100, a check at 100 is accepted and one at 101 is
    // refused.
    if (!c.contains("frame") || !WholeNumber(c["frame"]) || c["frame"].get<long long>() < 0 ||
        c["frame"].get<long long>() > goal.frames)
      return fail(at + "/frame", fmt::format("expected a frame from 0 to {}", goal.frames));
    if (!c.contains("path") || !c["path"].is_string() ||
        !c["path"].get<std::string>().starts_with("/"))
      return fail(at + "/path", "expected an object's path (\"/Level/Door\")");
    if (c.contains("exists") && !c["exists"].is_boolean())
      return fail(at + "/exists", "expected true or false");
    if (c.contains("component") && !c["component"].is_string())
      return fail(at + "/component", "expected a component kind");
    if (c.contains("within") && (!c["within"].is_number() || c["within"].get<double>() < 0))
      return fail(at + "/within", "expected a number from 0");
    // Stored whole. Members not tested above are the expected values, which CheckObject compares
    // later.
    goal.checks.push_back(c);
  }
  return goal;
}

std::vector<std::string> LevelGoalNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error_code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(EVA_FIXTURES) / "levels", ec))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  // Directory order is unspecified, so sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CheckObject(const json& check, const json& object) {
  static const std::set<std::string> kOwn = {"frame", "path", "exists", "component", "within"};
  const double within = check.value("within", 0.0);
  const json* target = &object;
  std::string where;
  if (check.contains("component")) {
    const std::string kind = check["component"].get<std::string>();
    // Null now means "not found yet", which lets the loop keep the first match.
    target = nullptr;
    std::string kinds;
    static const json kNone = json::array();
    const auto found = object.find("components");
    // Both choices are lvalues, so no copy is made, and `target` can point into `object` after
    // this block ends.
    const json& components = found != object.end() ? *found : kNone;
    for (const json& c : components) {
      if (c.value("kind", "") == kind && target == nullptr) target = &c;
      // Goes on after a match to gather every kind for the failure message.
      kinds += (kinds.empty() ? "" : ", ") + c.value("kind", "");
    }
    if (target == nullptr)
      return fmt::format("no {} on it (it has: {})", kind, kinds.empty() ? "none" : kinds);
    where = kind + ".";
  }
  for (const auto& [key, value] : check.items()) {
    // Skips the check's own options; "frame", "path" and "exists" are left for the caller to act
    // on.
    if (kOwn.contains(key)) continue;
    if (!target->contains(key)) return fmt::format("{}{} is missing", where, key);
    if (std::string m = Mismatch(value, (*target)[key], where + key, within); !m.empty()) return m;
  }
  return "";
}

}  // namespace eva::test
