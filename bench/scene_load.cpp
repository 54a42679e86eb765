// Scene load: a 10,000-object scene file parsed, validated and built. Reports objects per second;
// the baseline is parsing the same text into a JSON document only, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <fmt/core.h>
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
  double loadNs = 0, parseNs = 0;
  std::size_t objects = 0;
  for (auto _ : state) {
    Engine engine(BenchRegistry());
    const auto t0 = Clock::now();
    std::vector<SceneError> errors;
    auto scene = ParseSceneText(BenchRegistry(), text, "bench.json", ".", errors);
    if (!scene) {
      state.SkipWithError(errors.empty() ? "parse failed" : errors[0].Text().c_str());
      return;
    }
    BuildScene(*scene, engine);
    const auto t1 = Clock::now();
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
    const auto t2 = Clock::now();
    objects = engine.GetWorld().ObjectCount();
    loadNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    parseNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    state.PauseTiming();
    engine.GetWorld().Clear();  // teardown is not part of the load
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["objects_per_second"] = static_cast<double>(objects) / (loadNs / n / 1e9);
  state.counters["ratio_vs_json_parse"] = loadNs / parseNs;
}
BENCHMARK(BM_SceneLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
