// libFuzzer target: any bytes given to the sound clip decoder give either an error or a clip
// whose samples match its frames, never a crash, a read past the input or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/audio/SoundClip.h"

// libsndfile leaves the Vorbis decoder's state behind when it gives up on a corrupt Ogg file (a few
// KB per file, inside the system's libvorbis): not ours to fix, and not a fault of the reader.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto clip =
      eva::SoundClip::Decode(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!clip) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (clip->Frames() <= 0 || (clip->Channels() != 1 && clip->Channels() != 2) ||
      clip->Samples().size() != std::size_t(clip->Frames() * clip->Channels()))
    __builtin_trap();
  return 0;
}
