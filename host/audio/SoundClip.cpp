#include "host/audio/SoundClip.h"

#include <sndfile.h>

#include <optional>
#include <sstream>

#include <fmt/core.h>

namespace eva {

namespace {

// libsndfile plays a file cut off in the middle of its sound data up to where it ends, and says
// so only in its log ("data : 13230 (should be 16)"). A clip missing part of its sound is an
// error of the scene's files, not something to play.
std::optional<std::string> TruncatedData(SNDFILE* f) {
  char log[4096] = {};
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("data", 0) == 0 && line.find("(should be") != std::string::npos)
      return fmt::format("is truncated: its header announces more sound than the file holds ({})",
                         line);
  return std::nullopt;
}

// Longer clips are refused rather than decoded into memory: ten minutes of stereo at 48 kHz.
constexpr std::int64_t kMaxFrames = std::int64_t{48000} * 60 * 10;
}  // namespace

std::shared_ptr<SoundClip> SoundClip::Load(const std::filesystem::path& file, std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    error = fmt::format("not a sound file libsndfile can read ({})", sf_strerror(nullptr));
    return nullptr;
  }
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{f};
  if (auto truncated = TruncatedData(f)) {
    error = *truncated;
    return nullptr;
  }
  if (info.channels != 1 && info.channels != 2) {
    error = fmt::format("has {} channels; a sound clip is mono or stereo", info.channels);
    return nullptr;
  }
  if (info.samplerate <= 0 || info.frames <= 0) {
    error = "holds no sound (zero frames)";
    return nullptr;
  }
  if (info.frames > kMaxFrames) {
    error = fmt::format("is too long ({} frames; at most {})", info.frames, kMaxFrames);
    return nullptr;
  }
  auto clip = std::make_shared<SoundClip>();
  clip->m_channels = info.channels;
  clip->m_sampleRate = info.samplerate;
  clip->m_samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_short(f, clip->m_samples.data(), info.frames);
  if (sf_error(f) != SF_ERR_NO_ERROR) {
    error = fmt::format("cannot be decoded ({})", sf_strerror(f));
    return nullptr;
  }
  if (read != info.frames) {
    error =
        fmt::format("is truncated: {} of the {} frames its header announces", read, info.frames);
    return nullptr;
  }
  clip->m_frames = read;
  return clip;
}

std::uint64_t SoundClip::NextId() {
  static std::uint64_t next = 0;
  return ++next;
}

std::shared_ptr<SoundClip> SoundClip::FromSamples(std::string path, int channels, int sampleRate,
                                                  std::vector<std::int16_t> samples) {
  auto clip = std::make_shared<SoundClip>();
  clip->m_channels = channels;
  clip->m_sampleRate = sampleRate;
  clip->m_frames = static_cast<std::int64_t>(samples.size()) / channels;
  clip->m_samples = std::move(samples);
  clip->m_name = std::move(path);
  return clip;
}

}  // namespace eva
