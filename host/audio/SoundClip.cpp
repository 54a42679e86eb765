#include "host/audio/SoundClip.h"

#include <sndfile.h>
#include <atomic>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include <fmt/core.h>

#include "host/core/DataFile.h"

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

// libsndfile reads the file's bytes from memory, through these calls, so that the file itself is
// read by the bounded data-file reader like every other file a scene names.
struct Memory {
  std::string_view bytes;
  sf_count_t at = 0;
};

SF_VIRTUAL_IO MemoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* m) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* p) -> sf_count_t {
    auto* m = static_cast<Memory*>(p);
    const auto size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? size : 0;
    if (offset < -base || offset > size - base) return -1;
    m->at = base + offset;
    return m->at;
  };
  io.read = [](void* out, sf_count_t count, void* p) -> sf_count_t {
    auto* m = static_cast<Memory*>(p);
    const sf_count_t n =
        std::clamp<sf_count_t>(count, 0, static_cast<sf_count_t>(m->bytes.size()) - m->at);
    if (n > 0) std::memcpy(out, m->bytes.data() + m->at, static_cast<std::size_t>(n));
    m->at += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* p) -> sf_count_t { return static_cast<Memory*>(p)->at; };
  return io;
}

}  // namespace

std::shared_ptr<SoundClip> SoundClip::Load(const std::filesystem::path& file, std::string& error) {
  std::string why;
  const auto bytes = ReadDataFile(file, why);
  if (!bytes) {
    error = fmt::format("cannot be read: {}", why);
    return nullptr;
  }
  return Decode(*bytes, error);
}

std::shared_ptr<SoundClip> SoundClip::Decode(std::string_view bytes, std::string& error) {
  // libsndfile reads some twenty formats; only the three a clip may be reach its readers.
  const auto riff = bytes.substr(0, 4);
  const bool wav = (riff == "RIFF" || riff == "RIFX" || riff == "RF64") && bytes.size() >= 12 &&
                   bytes.substr(8, 4) == "WAVE";
  if (!wav && riff != "fLaC" && riff != "OggS") {
    error =
        "not a sound file: a clip is WAV, FLAC or Ogg, and its first bytes are none of their "
        "signatures";
    return nullptr;
  }
  SF_INFO info{};
  Memory memory{bytes};
  SF_VIRTUAL_IO io = MemoryIo();
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &memory);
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
  // Read in blocks: the buffer grows with what the file holds, not with what its header
  // announces (a few bytes can announce ten minutes).
  sf_count_t read = 0;
  constexpr sf_count_t step = 65536;
  while (read < info.frames) {
    const sf_count_t want = std::min(step, info.frames - read);
    clip->m_samples.resize(static_cast<std::size_t>((read + want) * info.channels));
    const sf_count_t got = sf_readf_short(f, clip->m_samples.data() + read * info.channels, want);
    read += std::max<sf_count_t>(got, 0);
    if (got < want) break;
  }
  clip->m_samples.resize(static_cast<std::size_t>(read * info.channels));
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
  static std::atomic<std::uint64_t> next = 0;  // clips may be decoded on the preloader's worker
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
