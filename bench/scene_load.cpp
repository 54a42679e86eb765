// Scene load: a 10,000-object scene file parsed, validated and built. Reports the load time and
// objects per second; the baselines are parsing the same text into a JSON document only (with
// nlohmann::json and with simdjson), in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/core.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/scene_io/SceneFile.h"

namespace {

using namespace eva;
using Clock = std::chrono::steady_clock;

class Marker : public Component {
 public:
  float speed = 1.0f;
  ObjectRef target;
  std::string label;
};

const Registry& BenchRegistry() {
  static const Registry r = [] {
    Registry reg;
    reg.Add<Marker>("Marker")
        .Field("speed", &Marker::speed)
        .Field("target", &Marker::target)
        .Field("label", &Marker::label);
    return reg;
  }();
  return r;
}

// 100 groups of 99 children each, every object with a component; half refer to their group.
std::string MakeScene(int objects) {
  std::string s = R"({"objects": [)";
  const int groups = objects / 100;
  for (int g = 0; g < groups; ++g) {
    if (g) s += ',';
    s += fmt::format(
        R"({{"name": "Group{0}", "id": "g{0}", "position": [{0}, 0, 0], "children": [)", g);
    for (int c = 0; c < 99; ++c) {
      if (c) s += ',';
      s += fmt::format(
          R"({{"name": "Item{1}", "tag": "Item", "position": [0, {1}, 0], "rotation": [0, {1}, 0],
             "components": [{{"kind": "Marker", "fields": {{"speed": {1}.5, "label": "i{1}"{2}}}}}]}})",
          g, c, c % 2 ? fmt::format(R"(, "target": "g{}")", g) : std::string());
    }
    s += "]}";
  }
  return s + "]}";
}

void BM_SceneLoad(benchmark::State& state) {
  const std::string text = MakeScene(10'000);
  double loadNs = 0, nlohmannNs = 0, simdjsonNs = 0;
  std::size_t objects = 0;
  simdjson::dom::parser parser;
  for (auto _ : state) {
    Engine engine(BenchRegistry());
    // The load: parse, validate, build, and free what the load made (the plan, the documents).
    const auto t0 = Clock::now();
    {
      std::vector<SceneError> errors;
      auto scene = ParseSceneText(BenchRegistry(), text, "bench.json", ".", errors);
      if (!scene) {
        state.SkipWithError(errors.empty() ? "parse failed" : errors[0].Text().c_str());
        return;
      }
      BuildScene(*scene, engine);
    }
    const auto t1 = Clock::now();
    // Baselines: the same text parsed into a document and freed, by each parser.
    {
      auto doc = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(doc);
    }
    const auto t2 = Clock::now();
    {
      simdjson::dom::element doc;
      if (parser.parse(text).get(doc) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the scene");
        return;
      }
      benchmark::DoNotOptimize(doc);
    }
    const auto t3 = Clock::now();
    objects = engine.GetWorld().ObjectCount();
    loadNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    nlohmannNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    simdjsonNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    state.PauseTiming();
    engine.GetWorld().Clear();  // the scene's teardown is not part of the load
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["load_ms"] = loadNs / n / 1e6;
  state.counters["objects_per_second"] = static_cast<double>(objects) / (loadNs / n / 1e9);
  // Against parsing the file into an nlohmann document (what the loader did before) and into a
  // simdjson document (what it does now, before reading the objects out).
  state.counters["ratio_vs_nlohmann_parse"] = loadNs / nlohmannNs;
  state.counters["ratio_vs_simdjson_parse"] = loadNs / simdjsonNs;
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
