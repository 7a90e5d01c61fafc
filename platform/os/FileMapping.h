#pragma once
// Read-only files and views of them mapped into memory.
#include <cstdint>

namespace os {

// Views start at multiples of this many bytes (the page size of the x86-64 systems we run on).
inline constexpr uint64_t kAllocationGranularity = 4096;

// A file opened for reading; other processes may keep reading and writing it.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // Size in bytes; 0 for a closed file.
  uint64_t Size() const { return m_size; }
  int Descriptor() const { return m_fd; }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

// A mapped range of a file. The view begins at the range's offset rounded down to the granularity, so
// the data lie a few bytes into it.
struct MappedRange {
  void* viewBase = nullptr;
  uint64_t viewSize = 0;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

// Maps [offset, offset + size) read-only. False (and an empty range) when the size is 0, the range goes
// beyond the end of the file or the system refuses. The view stays valid after the file is closed.
bool MapFileRange(const ReadOnlyFile& file, uint64_t offset, uint64_t size, MappedRange& out);
void UnmapRange(MappedRange& range);

}  // namespace os
