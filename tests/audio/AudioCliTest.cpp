// The --audio and --log-audio options of `eva run`, in a child process as a player would start it.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "audio/AudioTestContext.h"
#include "support/EvaProcess.h"

namespace eva::test {
namespace {

// A one-scene game in a folder: a looping hum that plays on awake, heard by a listener.
struct HumGame {
  TempDir dir;
  HumGame() {
    WriteTone(dir / "sounds/hum.ogg",
              Tone{.seconds = 0.5, .format = SF_FORMAT_OGG | SF_FORMAT_VORBIS});
    std::ofstream(dir / "scenelist.json") << R"({"scenes": ["Hum"]})";
    std::ofstream(dir / "Hum.json") << R"({"objects": [
      {"name": "Ears", "components": [{"kind": "AudioListener"}]},
      {"name": "Hum", "components": [{"kind": "AudioSource", "fields": {"clip": "sounds/hum.ogg", "loop": true}}]}]})";
  }
  std::string Path() const { return dir.Path().string(); }
};

// No sound device: one warning line of the engine's own, nothing else on stderr (the jsonl log
// stays one JSON object per line), and the game runs on without sound.
TEST(AudioCli, ADeviceThatCannotOpenFallsBackToNoneWithOneWarning) {
  HumGame game;
  const EvaResult r = RunEva({"run", game.Path(), "--frames", "3", "--audio", "openal",
                              "--log-format", "jsonl", "--log-audio"},
                             {{"ALSOFT_DRIVERS", "no-such-driver"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.log.size(), r.errLines.size()) << r.err;
  std::size_t warnings = 0;
  for (const auto& line : r.log) warnings += line.value("level", "") == "warning";
  EXPECT_EQ(warnings, 1u) << r.err;
  EXPECT_EQ(r.Count("audio: no sound device could be opened; running without sound (--audio none)"),
            1u)
      << r.err;
  // The none backend still tracks what would play.
  EXPECT_EQ(r.Count("sound start \"sounds/hum.ogg\" on \"/Hum\" (own clip, loop)"), 1u) << r.err;
}

// wave: renders exactly the run's length of sound, in step with its frames.
TEST(AudioCli, WaveRendersTheRunIntoAFile) {
  HumGame game;
  const std::string wav = (game.dir / "out.wav").string();
  const EvaResult r =
      RunEva({"run", game.Path(), "--frames", "36", "--audio", "wave:" + wav, "--log-audio"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Mix mix = ReadMix(wav);
  EXPECT_EQ(mix.Frames(), 24000u);  // 36 frames at 72 fps: 0.5 s at 48 kHz
  EXPECT_GT(mix.Peak(0.0, 0.5), 0.1f);
  EXPECT_NE(r.err.find("sound start \"sounds/hum.ogg\""), std::string::npos) << r.err;
}

// A loop still playing when the run ends stops with the engine, before the run's last line.
TEST(AudioCli, AVoiceAliveAtTheEndOfTheRunStopsWithTheEngineBeforeTheLastLine) {
  HumGame game;
  const EvaResult r = RunEva({"run", game.Path(), "--frames", "3", "--audio", "none", "--log-audio",
                              "--log-format", "jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> texts = r.Texts();
  ASSERT_GE(texts.size(), 2u) << r.err;
  EXPECT_EQ(texts[texts.size() - 2],
            "sound stop \"sounds/hum.ogg\" on \"/Hum\" (own clip, loop): engine stopped");
  EXPECT_EQ(texts.back(), "Run ended after 3 frames");
  // Both stop and start (which the audio service writes in its own phase) name the source.
  for (const auto& line : r.log)
    if (line["text"].get<std::string>().starts_with("sound ")) {
      EXPECT_EQ(line["kind"], "AudioSource") << line.dump();
      EXPECT_EQ(line["object"], "/Hum") << line.dump();
    }
}

TEST(AudioCli, BadAudioOptionsAreUsageErrors) {
  HumGame game;
  const EvaResult bogus = RunEva({"run", game.Path(), "--frames", "1", "--audio", "speakers"});
  EXPECT_EQ(bogus.exitCode, 2);
  EXPECT_NE(bogus.err.find("expected openal, wave:PATH or none"), std::string::npos) << bogus.err;
  // A wave file that cannot be written, or a FIFO in its place (which would wait for a reader
  // for ever): usage errors before the run starts.
  ASSERT_EQ(mkfifo((game.dir / "fifo.wav").c_str(), 0600), 0);
  const struct {
    std::string path, error;
  } cases[] = {
      {"/no/such/folder/x.wav", "cannot write \"/no/such/folder/x.wav\" (No such file"},
      {(game.dir / "fifo.wav").string(), "fifo.wav\" is a FIFO, not a file to write the sound to"},
      {game.dir.Path().string(), "is a folder, not a file to write the sound to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const EvaResult r = RunEva({"run", game.Path(), "--frames", "1", "--audio", "wave:" + c.path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Loaded scene"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace eva::test
