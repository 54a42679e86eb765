// Every kind of the game is met somewhere in the game: lists the kinds of `eva kinds` that no
// scene of scenes/ (nor a template file there) uses. A kind of a game folder (level_flow,
// world_triggers, hazards, player, locomotion, effects) among them fails the test, with its
// folder; the engine's own kinds unused are printed for information.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "effects/Kinds.h"
#include "hazards/Kinds.h"
#include "host/audio/AudioKinds.h"
#include "host/core/Registry.h"
#include "host/motion/MotionKinds.h"
#include "host/navigation/NavMeshGeometry.h"
#include "host/physics/PhysicsKinds.h"
#include "host/render/Camera.h"
#include "level_flow/Kinds.h"
#include "locomotion/Kinds.h"
#include "player/Kinds.h"
#include "support/EvaProcess.h"
#include "world_triggers/Kinds.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The kinds of every component in a scene or template file.
void CollectKinds(const json& j, std::set<std::string>& out) {
  if (j.is_object()) {
    if (const auto c = j.find("components"); c != j.end() && c->is_array())
      for (const json& comp : *c)
        if (comp.is_object() && comp.contains("kind") && comp["kind"].is_string())
          out.insert(comp["kind"].get<std::string>());
    for (const auto& [key, value] : j.items()) CollectKinds(value, out);
  } else if (j.is_array()) {
    for (const json& v : j) CollectKinds(v, out);
  }
}

TEST(KindsUsed, EveryGameKindIsUsedByAScene) {
  // The folder of each kind: the registry filled in the game's order, folder by folder.
  eva::Registry registry;
  std::map<std::string, std::string> folderOf;
  const auto add = [&](const char* folder, void (*registerKinds)(eva::Registry&)) {
    const std::size_t before = registry.Kinds().size();
    registerKinds(registry);
    for (std::size_t i = before; i < registry.Kinds().size(); ++i)
      folderOf[registry.Kinds()[i]->name] = folder;
  };
  add("engine", eva::RegisterPhysicsKinds);
  add("engine", eva::RegisterMotionKinds);
  add("engine", eva::RegisterAudioKinds);
  add("engine", eva::RegisterNavigationKinds);
  add("engine", eva::RegisterRenderKinds);
  add("level_flow", eva::RegisterLevelFlowKinds);
  add("world_triggers", eva::RegisterWorldTriggersKinds);
  add("effects", eva::RegisterEffectsKinds);
  add("player", eva::RegisterPlayerKinds);
  add("hazards", eva::RegisterHazardsKinds);
  add("locomotion", eva::RegisterLocomotionKinds);

  // What `eva kinds` lists: every one of them must have a folder above.
  const eva::test::EvaResult kinds = eva::test::RunEva({"kinds", "--json"});
  ASSERT_EQ(kinds.exitCode, 0) << kinds.err;
  const json listed = json::parse(kinds.out);

  std::set<std::string> used;
  const fs::path scenes = fs::path(EVA_SOURCE_DIR) / "scenes";
  for (const auto& entry : fs::recursive_directory_iterator(scenes)) {
    if (entry.path().extension() != ".json") continue;
    const std::string rel = fs::relative(entry.path(), scenes).string();
    if (rel.starts_with("bots/") || rel.starts_with("materials/")) continue;
    std::ifstream in(entry.path());
    const json doc = json::parse(in, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << entry.path().string() << " is not JSON";
    CollectKinds(doc, used);
  }

  std::map<std::string, std::vector<std::string>> unusedGame;
  std::vector<std::string> unusedEngine;
  for (const json& k : listed) {
    const std::string name = k["kind"].get<std::string>();
    const auto folder = folderOf.find(name);
    ASSERT_NE(folder, folderOf.end())
        << "eva kinds lists " << name << ", which no folder of this test registers";
    if (used.contains(name)) continue;
    if (folder->second == "engine")
      unusedEngine.push_back(name);
    else
      unusedGame[folder->second].push_back(name);
  }
  std::cout << "engine kinds no scene uses (information): "
            << (unusedEngine.empty() ? "none" : fmt::format("{}", fmt::join(unusedEngine, ", ")))
            << "\n";
  std::string report;
  std::size_t count = 0;
  for (const auto& [folder, names] : unusedGame) {
    report += fmt::format("\n  {}: {}", folder, fmt::join(names, ", "));
    count += names.size();
  }
  EXPECT_TRUE(unusedGame.empty()) << count
                                  << " game kinds are used by no scene of scenes/:" << report;
}

}  // namespace
