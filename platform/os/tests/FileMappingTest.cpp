/*
 * Maps parts of a temporary file and compares them with the bytes written to it. The fixture makes
 * a new file for each test, a little over three granules long, and keeps its contents in `bytes_`
 * as the reference.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/FileMapping.h"

namespace {

class FileMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qv_mapXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    bytes_.resize(os::kAllocationGranularity * 3 + 100);
    // The i / 251 term makes the pages differ. With i * 7 alone the bytes would repeat every 256,
    // and a view of the wrong page would compare equal; now byte 0 is 0 and byte 4096 is 16.
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
    close(fd);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(FileMappingTest, ViewStartsAtTheGranularityBoundaryBelowTheOffset) {
  os::ReadOnlyFile file;
  ASSERT_TRUE(file.Open(path_.c_str()));
  EXPECT_EQ(file.Size(), bytes_.size());
  struct Case {
    uint64_t offset, size, viewSize, lead;
  };
  const uint64_t g = os::kAllocationGranularity;
  // The third case crosses a boundary: offset 8191 has lead 4095, so 2 bytes need a view of 4097.
  // The last one ends exactly at the end of the file.
  for (const Case& c : {Case{0, 100, 100, 0}, Case{g + 4, 16, 20, 4}, Case{2 * g - 1, 2, 2 + g - 1, g - 1},
                        Case{3 * g, 100, 100, 0}}) {
    SCOPED_TRACE(c.offset);
    os::MappedRange range;
    ASSERT_TRUE(os::MapFileRange(file, c.offset, c.size, range));
    EXPECT_EQ(range.viewSize, c.viewSize);
    EXPECT_EQ(range.data, static_cast<const uint8_t*>(range.viewBase) + c.lead);
    EXPECT_EQ(range.size, c.size);
    EXPECT_EQ(0, memcmp(range.data, bytes_.data() + c.offset, c.size));
    os::UnmapRange(range);
    EXPECT_EQ(range.viewBase, nullptr);
  }
}

TEST_F(FileMappingTest, RefusesEmptyAndOutOfRangeRequests) {
  os::ReadOnlyFile file;
  ASSERT_TRUE(file.Open(path_.c_str()));
  os::MappedRange range;
  EXPECT_FALSE(os::MapFileRange(file, 0, 0, range));
  EXPECT_FALSE(os::MapFileRange(file, bytes_.size() - 3, 4, range));
  EXPECT_FALSE(os::MapFileRange(file, bytes_.size() + 1, 1, range));
  // Here offset + size wraps to 0, so a check on the plain sum would let it through.
  EXPECT_FALSE(os::MapFileRange(file, 1, UINT64_MAX, range));
  EXPECT_EQ(range.data, nullptr);
  EXPECT_TRUE(os::MapFileRange(file, bytes_.size() - 3, 3, range));
  os::UnmapRange(range);
}

TEST_F(FileMappingTest, ViewOutlivesTheFile) {
  os::MappedRange range;
  {
    os::ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path_.c_str()));
    ASSERT_TRUE(os::MapFileRange(file, 10, 20, range));
  }
  // The file's destructor has closed the descriptor by now, but the mapping holds until it is
  // unmapped.
  EXPECT_EQ(0, memcmp(range.data, bytes_.data() + 10, 20));
  os::UnmapRange(range);
}

TEST(ReadOnlyFileTest, MissingFilesAndFoldersDoNotOpen) {
  os::ReadOnlyFile file;
  EXPECT_FALSE(file.Open("/nonexistent/file"));
  // A folder can be opened read-only, so it is the regular-file check that turns it away.
  EXPECT_FALSE(file.Open("/tmp"));
  EXPECT_FALSE(file.Open(""));
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
