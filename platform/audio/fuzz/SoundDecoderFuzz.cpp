// Sound files from the packs through the decoder, in every container it reads (WAV, AIFF, AU, CAF, W64,
// FLAC, Ogg Vorbis and Opus, MP3, ...). The first byte picks the voice: 0 stereo as the interface plays,
// any other value mono as placed sounds play. A file must decode to at most what its stored bytes can
// hold and what the sound manager's store of decoded sounds keeps, and never fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audio/Audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t channels = data[0] == 0 ? 2 : 1;
  audio::Decoder decoder;
  if (!decoder.InitMemory(data + 1, size - 1, channels)) return 0;
  if (decoder.GetChannels() != channels || decoder.GetFrameCount() == 0 ||
      decoder.GetFrameCount() > audio::Decoder::MaxFramesFor(size - 1) ||
      decoder.GetSamples().size() * sizeof(int16_t) > audio::Decoder::kMaxSoundBytes)
    std::abort();
  return 0;
}
