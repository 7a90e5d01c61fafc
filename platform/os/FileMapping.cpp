/*
 * Opens regular files for reading and maps ranges of them. ReadOnlyFile owns the descriptor and
 * the size taken at opening, against which MapFileRange() checks a request; the resulting view
 * belongs to the caller until UnmapRange().
 */
#include "platform/os/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

bool ReadOnlyFile::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_size = static_cast<uint64_t>(st.st_size);
  return true;
}

void ReadOnlyFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
}

bool MapFileRange(const ReadOnlyFile& file, uint64_t offset, uint64_t size, MappedRange& out) {
  out = MappedRange{};
  if (!file.IsOpen() || size == 0) return false;
  // Written as a subtraction because offset + size could wrap past 2^64 and seem to fit.
  if (offset > file.Size() || size > file.Size() - offset) return false;
  // mmap needs page-aligned offsets; the constant must stay a multiple of the real page size.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || kAllocationGranularity % static_cast<uint64_t>(page) != 0) return false;
  // Offset 4100 with size 16 gives lead 4: 20 bytes are mapped from 4096, and `data` points 4
  // bytes in.
  const uint64_t lead = offset % kAllocationGranularity;
  const uint64_t viewSize = size + lead;
  void* base =
      mmap(nullptr, viewSize, PROT_READ, MAP_PRIVATE, file.Descriptor(), static_cast<off_t>(offset - lead));
  if (base == MAP_FAILED) return false;
  out.viewBase = base;
  out.viewSize = viewSize;
  out.data = static_cast<const uint8_t*>(base) + lead;
  out.size = size;
  return true;
}

void UnmapRange(MappedRange& range) {
  if (range.viewBase) munmap(range.viewBase, range.viewSize);
  // Emptying the range makes a second call do nothing.
  range = MappedRange{};
}

}  // namespace os
