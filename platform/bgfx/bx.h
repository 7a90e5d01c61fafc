// Small base library used by the renderer layer and its callers: allocator, error value, writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bx {

struct AllocatorI {
  virtual ~AllocatorI() = default;
  // size 0 frees ptr; ptr null allocates; otherwise resizes. Returns null on failure.
  virtual void* realloc(void* ptr, size_t size, size_t align, const char* filePath, uint32_t line) = 0;
};

class DefaultAllocator : public AllocatorI {
 public:
  void* realloc(void* ptr, size_t size, size_t align, const char* filePath, uint32_t line) override;
};

struct ErrorResult {
  uint32_t code;
};

class Error {
 public:
  Error() = default;
  void setError(ErrorResult result, const char* message) {
    if (m_code == 0) {  // the first error is the one reported
      m_code = result.code;
      m_message = message ? message : "";
    }
  }
  bool isOk() const { return m_code == 0; }
  const std::string& getMessage() const { return m_message; }

 private:
  uint32_t m_code = 0;
  std::string m_message;
};

constexpr ErrorResult kErrorReaderWriterOpen{0x42584f50};   // "BXOP"
constexpr ErrorResult kErrorReaderWriterWrite{0x42585752};  // "BXWR"
constexpr ErrorResult kErrorInvalidArgument{0x42584941};    // "BXIA"

class FilePath {
 public:
  FilePath() = default;
  FilePath(const char* path) : m_path(path ? path : "") {}
  const char* getCPtr() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

struct WriterI {
  virtual ~WriterI() = default;
  // Returns the number of bytes written; a short write sets err.
  virtual int32_t write(const void* data, int32_t size, Error* err) = 0;
};

// Writes into a growing memory block (tests and in-memory encoders).
class MemoryWriter : public WriterI {
 public:
  int32_t write(const void* data, int32_t size, Error* err) override;
  const std::string& data() const { return m_data; }

 private:
  std::string m_data;
};

class FileWriter : public WriterI {
 public:
  FileWriter() = default;
  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool open(const FilePath& path, bool append = false, Error* err = nullptr);
  void close();
  int32_t write(const void* data, int32_t size, Error* err) override;

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace bx
