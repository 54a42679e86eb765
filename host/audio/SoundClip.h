#pragma once
// A sound clip: decoded 16-bit PCM, mono or stereo, at the rate of its file. Clips are assets
// (host/assets/Asset.h): scene data names them by path, each file is decoded once and shared.
// Decoding is libsndfile's, so WAV, FLAC and Ogg Vorbis (and whatever else the library reads)
// at any sample rate load.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/Asset.h"
#include "host/core/Time.h"

namespace eva {

class SoundClip final : public Asset {
 public:
  static constexpr std::string_view kAssetTypeName = "sound clip";
  static constexpr std::string_view kAssetFieldType = "sound";

  // Decodes a file; nullptr with `error` set when it is not a readable sound.
  // The file is read through the bounded data-file reader (docs/scene-format.md, "Limits").
  static std::shared_ptr<SoundClip> Load(const std::filesystem::path& file, std::string& error);
  // Decodes a sound file's bytes.
  static std::shared_ptr<SoundClip> Decode(std::string_view bytes, std::string& error);
  // A clip made in memory (tests, generated sounds); `path` names it in logs.
  static std::shared_ptr<SoundClip> FromSamples(std::string path, int channels, int sampleRate,
                                                std::vector<std::int16_t> samples);

  // Unique in the process, never reused: what a mixer keys its copy of the clip by.
  std::uint64_t Id() const { return m_id; }
  int Channels() const { return m_channels; }
  int SampleRate() const { return m_sampleRate; }
  std::int64_t Frames() const { return m_frames; }
  double Seconds() const { return static_cast<double>(m_frames) / m_sampleRate; }
  // The length in ticks of the game clock: exact at every common sample rate (8, 11.025, 16,
  // 22.05, 32, 44.1, 48, 88.2, 96 kHz divide the tick rate), the nearest tick at others.
  Ticks LengthTicks() const {
    if (m_sampleRate > 0 && kTicksPerSecond % m_sampleRate == 0 &&
        m_frames <= (static_cast<Ticks>(9.0e18)) / (kTicksPerSecond / m_sampleRate))
      return m_frames * (kTicksPerSecond / m_sampleRate);
    return ToTicks(Seconds());
  }
  // Interleaved samples, Frames() * Channels() of them.
  const std::vector<std::int16_t>& Samples() const { return m_samples; }
  // Name for log lines: the path scene data gave.
  const std::string& Name() const { return m_name.empty() ? Path() : m_name; }

 private:
  int m_channels = 1;
  int m_sampleRate = 44100;
  std::int64_t m_frames = 0;
  std::vector<std::int16_t> m_samples;
  std::string m_name;
  std::uint64_t m_id = NextId();
  static std::uint64_t NextId();
};

}  // namespace eva
