/*
 * Puts the allocator interface on the C heap and the writer interface on a growing string or a
 * stdio file, reporting failures through an optional Error.
 */
#include "platform/bgfx/bx.h"

#include <cstdlib>

namespace bx {

void* DefaultAllocator::realloc(void* ptr, size_t size, size_t align, const char*, uint32_t) {
  // Handled apart because C libraries differ on what realloc does with size 0.
  if (size == 0) {
    std::free(ptr);
    return nullptr;
  }
  // malloc's alignment covers everything the renderer layer asks for.
  (void)align;
  // On failure the old block stays valid and still belongs to the caller.
  return std::realloc(ptr, size);
}

int32_t MemoryWriter::write(const void* data, int32_t size, Error* err) {
  if (size < 0) {
    if (err) err->setError(kErrorInvalidArgument, "negative size");
    return 0;
  }
  m_data.append(static_cast<const char*>(data), size_t(size));
  return size;
}

FileWriter::~FileWriter() { close(); }

bool FileWriter::open(const FilePath& path, bool append, Error* err) {
  // Lets one writer be reopened on another file without leaking the previous handle.
  close();
  m_file = std::fopen(path.getCPtr(), append ? "ab" : "wb");
  if (!m_file) {
    if (err) err->setError(kErrorReaderWriterOpen, "cannot open file for writing");
    return false;
  }
  return true;
}

void FileWriter::close() {
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

int32_t FileWriter::write(const void* data, int32_t size, Error* err) {
  if (!m_file || size < 0) {
    if (err) err->setError(kErrorReaderWriterWrite, "file not open");
    return 0;
  }
  size_t n = std::fwrite(data, 1, size_t(size), m_file);
  if (n != size_t(size) && err) err->setError(kErrorReaderWriterWrite, "short write");
  return int32_t(n);
}

}  // namespace bx
