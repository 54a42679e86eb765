// Sound clips named by scene data: validation at load, decoding, and one decoded clip per file.
#include <sys/stat.h>

#include <fstream>

#include "audio/AudioTestContext.h"
#include "host/assets/Asset.h"

namespace eva::test {
namespace {

std::string SpeakerScene(std::string_view clipJson) {
  return fmt::format(R"({{"objects": [{{"name": "Speaker", "components": [
      {{"kind": "AudioSource", "fields": {{"clip": {}}}}}]}}]}})",
                     clipJson);
}

struct BadFile {
  const char* name;
  const char* clip;  // JSON value of the field
  const char* expected;
};

class BadSoundFiles : public AudioTest, public ::testing::WithParamInterface<BadFile> {};

// Each bad file is one error naming the scene file, the field's JSON path and the asset path as
// written, and no scene comes of it.
TEST_P(BadSoundFiles, OneErrorNamingFileFieldAndAsset) {
  WriteSound("sounds/good.wav");
  // A clip cut off in the middle of its data: the header announces more than the file holds.
  {
    std::ifstream in(Dir() / "sounds/good.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(Dir() / "sounds/truncated.wav", std::ios::binary) << bytes.substr(0, 60);
  }
  std::ofstream(Dir() / "sounds/empty.wav").close();
  std::ofstream(Dir() / "sounds/notes.wav") << "these are words, not sound\n";
  fs::create_directories(Dir() / "sounds/folder.wav");
  mkfifo((Dir() / "sounds/pipe.wav").c_str(), 0600);  // reading it would wait for a writer
  fs::create_directories(Dir().parent_path() / "outside");

  const BadFile& c = GetParam();
  const auto errors = ErrorsOf(SpeakerScene(c.clip));
  ASSERT_EQ(errors.size(), 1u) << c.name;
  EXPECT_EQ(errors[0].file, (Dir() / "bad.json").string());
  EXPECT_EQ(errors[0].path, "/objects/0/components/0/fields/clip");
  EXPECT_NE(errors[0].message.find(c.expected), std::string::npos) << errors[0].message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSoundFiles,
    ::testing::Values(
        BadFile{"missing", R"("sounds/nothere.wav")", "\"sounds/nothere.wav\" does not exist"},
        BadFile{"zero_length", R"("sounds/empty.wav")", "\"sounds/empty.wav\": not a sound file"},
        BadFile{"truncated", R"("sounds/truncated.wav")", "\"sounds/truncated.wav\""},
        BadFile{"not_audio", R"("sounds/notes.wav")", "\"sounds/notes.wav\": not a sound file"},
        BadFile{"a_folder", R"("sounds/folder.wav")", "is a folder"},
        BadFile{"a_pipe", R"("sounds/pipe.wav")", "\"sounds/pipe.wav\" is not a plain file"},
        BadFile{"leaves_folder", R"("../outside/x.wav")", "lies outside the scene folder"},
        BadFile{"absolute", R"("/etc/passwd")", "relative to the scene folder"},
        BadFile{"empty_path", R"("")", "expected the path of a sound clip"},
        BadFile{"not_a_string", "42", "expected the path of a sound clip file, got a number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioTest, ReadsWavFlacOggMonoStereoAtAnyRate) {
  struct Case {
    const char* file;
    int format, channels, rate;
  };
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050},
      {"b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
      {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100},
      {"d.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 32000},
      {"e.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 11025},
  };
  for (const Case& c : cases) {
    Tone t;
    t.format = c.format;
    t.channels = c.channels;
    t.rate = c.rate;
    t.seconds = 0.5;
    WriteSound(c.file, t);
    std::string error;
    auto clip = SoundClip::Load(Dir() / c.file, error);
    ASSERT_TRUE(clip) << c.file << ": " << error;
    EXPECT_EQ(clip->Channels(), c.channels) << c.file;
    EXPECT_EQ(clip->SampleRate(), c.rate) << c.file;
    EXPECT_NEAR(clip->Seconds(), 0.5, 1.0 / c.rate) << c.file;
    EXPECT_EQ(clip->Samples().size(), static_cast<std::size_t>(clip->Frames() * c.channels));
  }
}

// One file is decoded once however many fields, spellings, copies and scenes name it, and a
// snapshot writes the path back as the scene gave it.
TEST_F(AudioTest, OneDecodedClipPerFileShared) {
  WriteSound("sounds/hum.wav");
  const std::size_t before = AssetCache::Shared().LoadCount();
  Load(R"({"objects": [
    {"name": "A", "id": "a", "components": [{"kind": "AudioSource", "fields": {"clip": "sounds/hum.wav", "playOnAwake": false}}]},
    {"name": "B", "id": "b", "components": [{"kind": "AudioSource", "fields": {"clip": "sounds/../sounds/hum.wav", "playOnAwake": false}},
                                           {"kind": "TriggerSound", "fields": {"Sound": "sounds/hum.wav"}}]}]})");
  EXPECT_EQ(AssetCache::Shared().LoadCount() - before, 1u);
  EXPECT_EQ(Source("a").clip.Get(), Source("b").clip.Get());
  const ObjectRef copy = world().Instantiate(Obj("a"));
  EXPECT_EQ(copy->Require<AudioSource>().clip.Get(), Source("a").clip.Get());

  // A second scene naming the file while the first still holds it reads nothing again.
  std::vector<SceneError> errors;
  std::ofstream(Dir() / "other.json") << SpeakerScene(R"("sounds/hum.wav")");
  auto other = ParseSceneFile(TestRegistry(), Dir() / "other.json", Dir(), errors);
  ASSERT_TRUE(other);
  EXPECT_EQ(AssetCache::Shared().LoadCount() - before, 1u);

  const OrderedJson snap = SceneSnapshot(engine);
  EXPECT_NE(snap.dump().find(R"("clip":"sounds/hum.wav")"), std::string::npos) << snap.dump();
}

}  // namespace
}  // namespace eva::test
