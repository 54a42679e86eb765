#pragma once
// The goals of the levels' bots, tests/fixtures/levels/<Scene>.json (docs/levels.md, "Bots"):
// read and checked, for the tests that play the bots one level at a time and the whole game.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eva::test {

struct LevelGoal {
  long long frames = 0;                // the most frames the bot may take
  std::optional<std::string> scene;    // the scene to be loaded; nullopt: the game quits
  std::vector<nlohmann::json> checks;  // each with "frame" and "path", checked by CheckObject

  // Reads a goal file; nullopt with `problem` naming the file and the place when it is not one.
  static std::optional<LevelGoal> Read(const std::filesystem::path& file, std::string& problem);
  // The same from text; `name` stands for the file in `problem`.
  static std::optional<LevelGoal> Parse(const std::string& text, const std::string& name,
                                        std::string& problem);
};

// The levels with a goal file in tests/fixtures/levels/, by name, sorted.
std::vector<std::string> LevelGoalNames();

// Compares a check with an object of a snapshot: every member of the check but "frame", "path",
// "exists", "component" and "within" must match the object's member of that name (with
// "component": the object's first component of that kind); objects match when each member of
// the check's matches, arrays element by element, numbers within the check's "within" (default
// 0). Returns what differed ("activeSelf is true, expected false"), or "" when all match.
std::string CheckObject(const nlohmann::json& check, const nlohmann::json& object);

}  // namespace eva::test
