/*
 * Gives one read cursor over bytes that come from a mapped file range, an owned heap buffer or
 * borrowed memory, and adds two plain readers over a disk file and a memory range. Each way of
 * attaching bytes calls Unmap first, so a block holds one source at a time.
 */
#include "core/MappedFileBlock.h"

#include <cstdlib>
#include <cstring>

CMappedFileBlock::~CMappedFileBlock() { Unmap(); }

bool CMappedFileBlock::Map(const char* path, const void** outData, int32_t offset, int32_t size) {
  Unmap();
  if (offset < 0 || size < 0) return false;
  os::ReadOnlyFile file;
  if (!file.Open(path)) return false;
  // Size 0 means the file's whole length, so it goes with offset 0.
  const uint64_t length = size == 0 ? file.Size() : static_cast<uint64_t>(size);
  if (length < 1 || length > 0xFFFFFFFFu) return false;
  if (static_cast<uint64_t>(offset) + length > file.Size()) return false;
  if (!os::MapFileRange(file, static_cast<uint64_t>(offset), length, m_view)) return false;
  m_data = m_view.data;
  m_size = length;
  m_position = 0;
  if (outData) *outData = m_data;
  return true;
}

void CMappedFileBlock::Unmap() {
  os::UnmapRange(m_view);
  // m_owned is null for mapped and borrowed bytes, and free ignores null.
  std::free(m_owned);
  m_owned = nullptr;
  m_data = nullptr;
  m_size = 0;
  m_position = 0;
}

// Takes ownership; the buffer must come from malloc, as Unmap frees it.
void CMappedFileBlock::AdoptBuffer(uint32_t size, uint8_t* buffer) {
  Unmap();
  m_owned = buffer;
  m_data = buffer;
  m_size = size;
}

// Leaves m_owned null: the caller keeps the memory and must outlive its use here.
void CMappedFileBlock::AttachMemory(uint32_t size, const void* memory) {
  Unmap();
  m_data = static_cast<const uint8_t*>(memory);
  m_size = size;
}

// Passes ownership to the caller, who releases it with free. Mapped or borrowed bytes give null
// and stay attached.
uint8_t* CMappedFileBlock::DetachBuffer() {
  uint8_t* buffer = m_owned;
  if (buffer) {
    m_owned = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
  }
  return buffer;
}

bool CMappedFileBlock::ReadBytes(void* destination, int32_t count) {
  // The position never passes m_size, so the subtraction cannot wrap. A refused read leaves the
  // cursor in place.
  if (count < 0 || static_cast<uint64_t>(count) > m_size - m_position) return false;
  if (count > 0) std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
  m_position += static_cast<uint64_t>(count);
  return true;
}

void ReleaseMappedFileBlock(CMappedFileBlock* block) { block->Unmap(); }

CDiskFileLoader::~CDiskFileLoader() { Close(); }

bool CDiskFileLoader::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  m_file = std::fopen(path, "rb");
  if (!m_file) return false;
  std::fseek(m_file, 0, SEEK_END);
  const long end = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_SET);
  m_size = end > 0 ? static_cast<uint32_t>(end) : 0;
  return true;
}

bool CDiskFileLoader::Read(uint32_t count, void* destination) {
  if (!m_file) return false;
  // Reads `count` bytes as one item, so a short read is a failure, and so is a count of 0.
  return std::fread(destination, count, 1, m_file) == 1;
}

void CDiskFileLoader::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_size = 0;
}

CMemoryFileLoader::CMemoryFileLoader(int32_t size, const void* base)
    : m_base(static_cast<const uint8_t*>(base)), m_size(size) {}

bool CMemoryFileLoader::Read(int32_t count, void* destination) {
  // Added in 64 bits so that a large count cannot overflow.
  if (count < 0 || static_cast<int64_t>(m_position) + count > m_size) return false;
  std::memcpy(destination, m_base + m_position, static_cast<size_t>(count));
  m_position += count;
  return true;
}
