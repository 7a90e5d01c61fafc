#pragma once
// The in-memory file every reader of game data works on: a read-only view of a file on disk, a heap
// buffer the block owns (allocated with malloc), or memory that belongs to someone else. Readers take the
// data pointer and size, or read sequentially.
#include <cstdint>
#include <cstdio>

#include "platform/os/FileMapping.h"

class CMappedFileBlock {
 public:
  CMappedFileBlock() = default;
  ~CMappedFileBlock();
  CMappedFileBlock(const CMappedFileBlock&) = delete;
  CMappedFileBlock& operator=(const CMappedFileBlock&) = delete;

  // Maps [offset, offset + size) of the file (size 0: the whole file) read-only. False, and an empty
  // block, for a missing file, a negative offset or size, an empty range, a range past the end or a
  // failed mapping. The view begins at the offset rounded down to the allocation granularity.
  bool Map(const char* path, const void** outData = nullptr, int32_t offset = 0, int32_t size = 0);
  // Unmaps the view, frees the owned buffer and zeroes every field.
  void Unmap();
  // Takes ownership of a malloc'ed buffer.
  void AdoptBuffer(uint32_t size, uint8_t* buffer);
  // Points at memory that stays the caller's.
  void AttachMemory(uint32_t size, const void* memory);
  // Hands the owned buffer back (free it with free); null when there is none. The view is left alone.
  uint8_t* DetachBuffer();
  // Copies count bytes from the read position and advances it; false (position unchanged) for a
  // negative count or one beyond the data.
  bool ReadBytes(void* destination, int32_t count);

  const uint8_t* GetData() const { return m_data; }
  uint64_t GetSize() const { return m_size; }
  uint64_t GetPosition() const { return m_position; }
  const void* GetViewBase() const { return m_view.viewBase; }
  uint64_t GetViewSize() const { return m_view.viewSize; }

 private:
  os::MappedRange m_view;
  uint8_t* m_owned = nullptr;
  const uint8_t* m_data = nullptr;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
};

void ReleaseMappedFileBlock(CMappedFileBlock* block);

// Sequential reading of a disk file.
class CDiskFileLoader {
 public:
  CDiskFileLoader() = default;
  virtual ~CDiskFileLoader();
  CDiskFileLoader(const CDiskFileLoader&) = delete;
  CDiskFileLoader& operator=(const CDiskFileLoader&) = delete;

  bool Open(const char* path);
  // True when count bytes were read whole.
  bool Read(uint32_t count, void* destination);
  void Close();
  uint32_t GetSize() const { return m_size; }

 private:
  FILE* m_file = nullptr;
  uint32_t m_size = 0;
};

// Sequential reading of a memory range.
class CMemoryFileLoader {
 public:
  CMemoryFileLoader(int32_t size, const void* base);
  virtual ~CMemoryFileLoader() = default;

  bool Read(int32_t count, void* destination);
  const uint8_t* GetCurrentPointer() const { return m_base + m_position; }
  int32_t GetPosition() const { return m_position; }
  int32_t GetSize() const { return m_size; }

 private:
  const uint8_t* m_base;
  int32_t m_size;
  int32_t m_position = 0;
};
