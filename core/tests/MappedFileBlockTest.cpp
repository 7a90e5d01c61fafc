/*
 * Exercises CMappedFileBlock in its three roles, as a view of a file, as a borrower of foreign
 * memory and as owner of a heap buffer, along with the disk and memory loaders. Files come from
 * the fixture, which writes a known pattern and deletes them afterwards, so results can be
 * compared with the source bytes. Ownership is the common thread: switching roles must free an
 * owned buffer and leave a borrowed one alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/MappedFileBlock.h"

namespace {

std::string WriteTemp(const std::vector<uint8_t>& bytes) {
  // A writable array, because mkstemp replaces the X's in place with the name it created.
  char name[] = "/tmp/qv_blockXXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
  return name;
}

// Mixing in the second byte makes neighbouring 256-byte runs differ: byte 0 is 0 but byte 256 is
// 1, so data read from a wrong offset shows.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
  return bytes;
}

class MappedFileBlockTest : public ::testing::Test {
 protected:
  // gtest runs this even when an ASSERT ends the test early, so no temporary file stays behind.
  void TearDown() override {
    for (const auto& p : paths_) std::remove(p.c_str());
  }
  std::string File(const std::vector<uint8_t>& bytes) {
    paths_.push_back(WriteTemp(bytes));
    return paths_.back();
  }
  std::vector<std::string> paths_;
};

TEST_F(MappedFileBlockTest, MapRanges) {
  const uint64_t g = os::kAllocationGranularity;
  const auto small = Pattern(100);
  const auto large = Pattern(3 * g);
  // The cases keep pointers to these strings, so they must be named variables that outlive the
  // loop.
  const std::string smallPath = File(small), largePath = File(large), emptyPath = File({});
  struct Case {
    const char* name;
    const std::string* path;
    int32_t offset, size;
    bool ok;
    // A view must start on a multiple of the granularity, so lead is the distance from there to
    // the wanted byte and viewSize is lead plus size. Offset g + 4 with size 16 maps from g, with
    // lead 4 and a view of 20.
    uint64_t expectedSize, viewSize, lead;
  };
  const Case cases[] = {
      {"whole file", &smallPath, 0, 0, true, 100, 100, 0},
      {"offset past the end", &smallPath, 70000, 10, false, 0, 0, 0},
      {"range one past the end", &smallPath, 91, 10, false, 0, 0, 0},
      {"range up to the end", &smallPath, 90, 10, true, 10, 100, 90},
      {"offset rounded down", &largePath, static_cast<int32_t>(g + 4), 16, true, 16, 20, 4},
      {"negative offset", &smallPath, -1, 10, false, 0, 0, 0},
      {"negative size", &smallPath, 0, -1, false, 0, 0, 0},
      {"empty file", &emptyPath, 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMappedFileBlock block;
    const void* data = nullptr;
    EXPECT_EQ(block.Map(c.path->c_str(), &data, c.offset, c.size), c.ok);
    EXPECT_EQ(block.GetSize(), c.expectedSize);
    if (!c.ok) {
      EXPECT_EQ(block.GetData(), nullptr);
      continue;
    }
    EXPECT_EQ(data, block.GetData());
    EXPECT_EQ(block.GetViewSize(), c.viewSize);
    EXPECT_EQ(block.GetData(), static_cast<const uint8_t*>(block.GetViewBase()) + c.lead);
    const auto& source = c.path == &smallPath ? small : large;
    EXPECT_EQ(0, memcmp(block.GetData(), source.data() + c.offset, c.expectedSize));
  }
  CMappedFileBlock missing;
  EXPECT_FALSE(missing.Map("/nonexistent/file"));
}

TEST_F(MappedFileBlockTest, SequentialReadsStopAtTheEnd) {
  const auto bytes = Pattern(10);
  CMappedFileBlock block;
  // The block borrows the vector's memory, so bytes must outlive its use here.
  block.AttachMemory(10, bytes.data());
  uint8_t out[10] = {};
  EXPECT_TRUE(block.ReadBytes(out, 0));
  EXPECT_TRUE(block.ReadBytes(out, 7));
  EXPECT_FALSE(block.ReadBytes(out, 4));  // 3 left
  EXPECT_FALSE(block.ReadBytes(out, -1));
  // The refused reads moved nothing: the position is still 7, and the last three bytes can be read
  // next.
  EXPECT_EQ(block.GetPosition(), 7u);
  EXPECT_TRUE(block.ReadBytes(out + 7, 3));
  EXPECT_EQ(block.GetPosition(), 10u);
  EXPECT_EQ(0, memcmp(out, bytes.data(), 10));
  EXPECT_FALSE(block.ReadBytes(out, 1));
}

TEST_F(MappedFileBlockTest, OwnedBuffersAreAdoptedDetachedAndFreed) {
  CMappedFileBlock block;
  auto* buffer = static_cast<uint8_t*>(std::malloc(32));
  block.AdoptBuffer(32, buffer);
  EXPECT_EQ(block.GetData(), buffer);
  EXPECT_EQ(block.GetSize(), 32u);
  EXPECT_EQ(block.DetachBuffer(), buffer);
  EXPECT_EQ(block.GetData(), nullptr);
  EXPECT_EQ(block.GetSize(), 0u);
  EXPECT_EQ(block.DetachBuffer(), nullptr);
  // Detaching passes ownership to the caller, so the test frees the buffer itself.
  std::free(buffer);

  // Mapping (or attaching) over an owned buffer frees it first; the sanitizer build reports a leak if not.
  block.AdoptBuffer(8, static_cast<uint8_t*>(std::malloc(8)));
  // The temporary string from File lives until the end of this full expression, long enough for
  // Map to use its characters.
  ASSERT_TRUE(block.Map(File(Pattern(50)).c_str()));
  EXPECT_EQ(block.GetSize(), 50u);
  EXPECT_EQ(block.DetachBuffer(), nullptr);  // a view is not handed out
  EXPECT_EQ(block.GetSize(), 50u);
  block.AdoptBuffer(8, static_cast<uint8_t*>(std::malloc(8)));
  const uint8_t foreign[4] = {1, 2, 3, 4};
  block.AttachMemory(4, foreign);
  EXPECT_EQ(block.GetData(), foreign);
  // Both foreign and block are on the stack, so releasing may neither free the memory nor delete
  // the block, only empty it.
  ReleaseMappedFileBlock(&block);
  EXPECT_EQ(block.GetData(), nullptr);
}

TEST_F(MappedFileBlockTest, DiskAndMemoryLoaders) {
  const auto bytes = Pattern(20);
  CDiskFileLoader disk;
  EXPECT_FALSE(disk.Open(""));
  ASSERT_TRUE(disk.Open(File(bytes).c_str()));
  EXPECT_EQ(disk.GetSize(), 20u);
  uint8_t out[20] = {};
  // The loaders take the size first and the destination second, the reverse of ReadBytes.
  EXPECT_TRUE(disk.Read(15, out));
  EXPECT_FALSE(disk.Read(10, out + 15));  // only 5 left
  EXPECT_EQ(0, memcmp(out, bytes.data(), 15));

  CMemoryFileLoader memory(20, bytes.data());
  EXPECT_TRUE(memory.Read(12, out));
  // The pointer runs through the caller's own array, so that array must outlive the loader.
  EXPECT_EQ(memory.GetCurrentPointer(), bytes.data() + 12);
  EXPECT_FALSE(memory.Read(9, out));
  EXPECT_FALSE(memory.Read(-4, out));
  // The two refused reads left the position at 12, so these 8 bytes end exactly at 20.
  EXPECT_TRUE(memory.Read(8, out));
  EXPECT_EQ(memory.GetPosition(), 20);
}

}  // namespace
