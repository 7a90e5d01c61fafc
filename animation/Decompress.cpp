// Section decompression dispatch.
#include "animation/File.h"

namespace animation {

uint32_t SectionCodecPadding(uint32_t format) {
  return (format == GrannyZodev0Compression || format == GrannyVoded1Compression) ? 4 : 0;
}

bool GrannyDecompressData(uint32_t format, bool, uint32_t storedSize, void* stored, uint32_t, uint32_t,
                          uint32_t expandedSize, void* destination) {
  if (format == GrannyNoCompression) {
    if (storedSize > ((static_cast<uint64_t>(expandedSize) + 3) & ~uint64_t(3))) return false;
    MoveBytes(storedSize, stored, destination);
    return true;
  }
  ANIM_ERROR(FileReadingLogMessage, "Compression type %d is not supported by this runtime", static_cast<int32_t>(format));
  return false;
}

bool DecompressSectionStream(uint32_t, granny_file_reader*, bool, uint32_t format, uint32_t, uint32_t, void*) {
  ANIM_ERROR(FileReadingLogMessage, "Compression type %d is not supported by this runtime", static_cast<int32_t>(format));
  return false;
}

granny_file* ReadRestOfFileFromReaderPointerSize(granny_file_reader*, granny_file* file, const granny_file_magic*) {
  ANIM_ERROR(FileReadingLogMessage, "Files written with 32-bit pointers are not supported by this runtime");
  GrannyReleaseFile(file);
  return nullptr;
}

void FlushBindingsInMemoryRange(const void*, uint64_t) {}

}  // namespace animation
