// Readers, writers, file helpers, the log file and the small object-tree services.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "animation/FileIO.h"
#include "animation/FileInfo.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Exercises reading and writing through the library's reader and writer objects, then the file
// helpers, the log file and a few calculations on loops and tracks. Tests that touch the disk take
// a path from TempPath, write through the library, and read the result back with Slurp, which uses
// the standard stream instead of the library. A writer is deleted before its file is read, because
// it may still hold buffered bytes. Temporary files are removed again at the end of each such
// test.
std::string TempPath(const char* name) {
  // The process id keeps test runs going on at the same time from sharing files. Nothing is
  // inserted after the directory, so its name has to end in a slash, which a later test checks.
  return std::string(GrannyGetTemporaryDirectory()) + "anim_" + std::to_string(getpid()) + "_" + name;
}

std::string Slurp(const std::string& path) {
  // Binary mode keeps byte counts exact. A file that cannot be opened yields an empty string, so a
  // failed write shows up as a content mismatch.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MemoryReader, ReadsAtMostWhatIsThere) {
  const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  granny_file_reader* reader = GrannyCreateMemoryFileReader(10, data);
  ASSERT_NE(reader, nullptr);
  char out[4];
  testing::log_capture log;
  // Only offsets 8 and 9 remain of the 10 bytes, so a request for 4 returns 2.
  EXPECT_EQ(GrannyReadAtMost(reader, 8, 4, out), 2);
  EXPECT_EQ(out[1], 9);
  // Reading exactly at the end is an ordinary empty read and logs nothing; one byte further, at
  // offset 11, counts as a bad parameter.
  EXPECT_EQ(GrannyReadAtMost(reader, 10, 4, out), 0);
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_EQ(GrannyReadAtMost(reader, 11, 4, out), 0);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
  int32_t size = 0;
  EXPECT_TRUE(GrannyGetReaderSize(reader, &size));
  EXPECT_EQ(size, 10);
  GrannyCloseFileReader(reader);
  EXPECT_EQ(GrannyCreateMemoryFileReader(-1, data), nullptr);
  EXPECT_EQ(GrannyCreateMemoryFileReader(4, nullptr), nullptr);
}

TEST(Writers, AlignmentPadding) {
  testing::log_capture log;
  // 13 needs 3 more bytes to reach 16, the next multiple of 4, while 16 is already aligned and
  // needs none.
  EXPECT_EQ(GrannyGetAlignmentPadding(13, 4), 3);
  EXPECT_EQ(GrannyGetAlignmentPadding(16, 4), 0);
  EXPECT_TRUE(log.Messages().empty());
  // An alignment that is not a power of two is logged, and the offset 13 comes back as the result.
  EXPECT_EQ(GrannyGetAlignmentPadding(13, 3), 13);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(Writers, PlatformWriterBuffersSmallWrites) {
  std::string path = TempPath("buffered");
  granny_file_writer* writer = GrannyCreatePlatformFileWriter(path.c_str(), true);
  ASSERT_NE(writer, nullptr);
  std::string block(1000, 'a'), tail(100, 'b');
  // The counter runs on across writers, so the checks compare against this starting value.
  uint64_t before = PlatformWriterSystemWrites();
  GrannyBeginWriterCRC(writer);
  EXPECT_TRUE(GrannyWriteBytes(writer, 1000, block.data()));
  EXPECT_EQ(PlatformWriterSystemWrites(), before);
  // The first 24 of these bytes fill the buffer to 1024 and trigger the write; the other 76 wait
  // in the buffer.
  EXPECT_TRUE(GrannyWriteBytes(writer, 100, tail.data()));
  EXPECT_EQ(PlatformWriterSystemWrites(), before + 1);  // one write of the full 1024-byte buffer
  // A relative seek by 0 reads the position without moving it. It counts buffered bytes too, hence
  // 1100 although only 1024 have reached the system.
  EXPECT_EQ(GrannySeekWriterFromCurrentPosition(writer, 0), 1100);
  // 1100 is 12 past a multiple of 16, so 4 fill bytes bring the file to 1104.
  EXPECT_EQ(GrannyAlignWriterWith(writer, 16, 0xCC), 4);
  uint32_t crc = GrannyEndWriterCRC(writer);
  GrannyDeleteFileWriter(writer);
  std::string written = Slurp(path);
  ASSERT_EQ(written.size(), 1104u);
  EXPECT_EQ(written.substr(1000, 100), tail);
  uint32_t expected;
  Crc32Begin(&expected);
  Crc32Update(&expected, written.size(), written.data());
  // The writer's CRC has to equal one computed over the whole file, which shows that it covers the
  // padding and the bytes that were still buffered.
  EXPECT_EQ(crc, Crc32End(&expected));
  std::remove(path.c_str());
}

TEST(Writers, CrcOfAbc) {
  std::string path = TempPath("crc");
  granny_file_writer* writer = GrannyCreatePlatformFileWriter(path.c_str(), true);
  ASSERT_NE(writer, nullptr);
  GrannyBeginWriterCRC(writer);
  GrannyWriteBytes(writer, 3, "abc");
  // The standard CRC-32 of "abc". A fixed value also catches a change in the CRC routines
  // themselves, which comparing two computed results could miss.
  EXPECT_EQ(GrannyEndWriterCRC(writer), 0x352441C2u);
  GrannyDeleteFileWriter(writer);
  std::remove(path.c_str());
  testing::log_capture log;
  EXPECT_EQ(GrannySeekWriterFromStart(nullptr, 0), 0);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

// Starting and ending a writer's CRC asks the writer itself, through the callbacks it was given.
TEST(Writers, CrcStartsAndEndsThroughTheWritersCallbacks) {
  // Base has to stay the first member: the callbacks receive a pointer to it and cast that back to
  // the whole struct to reach the counters.
  struct counting_writer {
    granny_file_writer Base;
    int Begun = 0;
    int Ended = 0;
  } counting;
  // The lambdas capture nothing because only then do they convert to plain function pointers;
  // their state lives in the object instead.
  ASSERT_TRUE(GrannyInitializeFileWriter(
      [](granny_file_writer*) {}, [](granny_file_writer*, int32_t, int32_t) { return 0; },
      [](granny_file_writer*, int32_t, const void*) { return true; },
      [](granny_file_writer* w) { ++reinterpret_cast<counting_writer*>(w)->Begun; },
      [](granny_file_writer* w) {
        return static_cast<uint32_t>(40 + ++reinterpret_cast<counting_writer*>(w)->Ended);
      },
      &counting.Base));
  GrannyBeginWriterCRC(&counting.Base);
  EXPECT_EQ(counting.Begun, 1);
  // The begin callback here does not touch CRCing, so the 0 shows that GrannyBeginWriterCRC leaves
  // the flag to the writer. The end result 41 is 40 plus the first increment of Ended.
  EXPECT_EQ(counting.Base.CRCing, 0);
  EXPECT_EQ(GrannyEndWriterCRC(&counting.Base), 41u);
  EXPECT_EQ(counting.Ended, 1);
}

TEST(FileOperations, AppendCopyAndExists) {
  std::string path = TempPath("append");
  std::remove(path.c_str());
  EXPECT_FALSE(GrannyFileExists(path.c_str()));
  EXPECT_TRUE(GrannyAppendTextToFile(path.c_str(), "first"));
  EXPECT_TRUE(GrannyAppendTextToFile(path.c_str(), "second"));
  EXPECT_TRUE(GrannyFileExists(path.c_str()));
  // Each append adds its own newline, so the file holds 6 + 7 = 13 bytes, the count the copy below
  // has to report.
  EXPECT_EQ(Slurp(path), "first\nsecond\n");

  std::string copy = TempPath("copy");
  granny_file_writer* writer = GrannyCreatePlatformFileWriter(copy.c_str(), true);
  int32_t copied = 0;
  EXPECT_TRUE(GrannyCopyFileToWriter(writer, path.c_str(), &copied));
  GrannyDeleteFileWriter(writer);
  EXPECT_EQ(copied, 13);
  EXPECT_EQ(Slurp(copy), "first\nsecond\n");
  std::remove(copy.c_str());
  std::remove(path.c_str());

  testing::log_capture log;
  EXPECT_FALSE(GrannyAppendTextToFile(nullptr, "x"));
  // The parent directory does not exist, so even a writer allowed to create the file cannot open
  // it.
  EXPECT_EQ(GrannyCreatePlatformFileWriter("/nonexistent-dir/x", true), nullptr);
  EXPECT_TRUE(log.Contains("CreateFile failed with error"));
  EXPECT_EQ(GrannyGetTemporaryDirectory()[std::string(GrannyGetTemporaryDirectory()).size() - 1], '/');
}

TEST(FileOperations, LogFileReceivesWholeLines) {
  std::string path = TempPath("log");
  std::remove(path.c_str());
  ASSERT_TRUE(SetLogFileName(path.c_str(), true));
  LogMessage(GrannyWarningLogMessage, ApplicationLogMessage, "unit", 7, "number %d", 3);
  // A null name ends logging to the file, so the next message must not appear in it.
  EXPECT_TRUE(SetLogFileName(nullptr, false));
  LogMessage(GrannyWarningLogMessage, ApplicationLogMessage, "unit", 8, "not written");
  EXPECT_EQ(Slurp(path), "unit(7): number 3\n");
  EXPECT_FALSE(SetLogFileName("/nonexistent-dir/log", true));
  std::remove(path.c_str());
}

TEST(FileInfoServices, PeriodicLoopsAndSampleBytes) {
  granny_periodic_loop loop{2.0f, 1.0f, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float out[3];
  GrannyGetPeriodicLoopTranslation(&loop, 0.0f, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  GrannyGetPeriodicLoopTranslation(&loop, 3.14159265f, out);
  // The position is measured from the start of the circle, so time 0 gives 0. Half a turn at
  // radius 2 gives x = 2 * cos(pi) - 2 = -4, and z rises by 0.5 * pi, about 1.5708.
  EXPECT_NEAR(out[0], -4.0f, 1e-4f);
  EXPECT_NEAR(out[2], 1.5707963f, 1e-5f);
  GrannyGetPeriodicLoopRotation(&loop, 2.0f, out);
  EXPECT_FLOAT_EQ(out[2], 2.0f);

  granny_spu_transform_track tracks[3] = {};
  tracks[0].PosCurveOffset = 0;
  // The value 0xFFFFFFFF marks a curve that is not there. Track 1 therefore starts at its second
  // offset, 40, even though its third is left at 0.
  tracks[1].PosCurveOffset = 0xFFFFFFFFu;
  tracks[1].OriCurveOffset = 40;
  tracks[2].PosCurveOffset = tracks[2].OriCurveOffset = tracks[2].SSCurveOffset = 0xFFFFFFFFu;
  granny_spu_track_group group{};
  group.TransformTrackCount = 3;
  group.TransformTracks = tracks;
  group.CurveByteCount = 100;
  ComputeSPUTrackSampleBytes(&group);
  // A track's bytes run from its start to the next start, or to the end of the curve data: 40 - 0
  // = 40, then 100 - 40 = 60. Track 2 has no curves and needs 0.
  EXPECT_EQ(tracks[0].BytesRequiredToSample, 40u);
  EXPECT_EQ(tracks[1].BytesRequiredToSample, 60u);
  EXPECT_EQ(tracks[2].BytesRequiredToSample, 0u);

  EXPECT_TRUE(GrannyTypeHasPointers(GrannyTrackGroupType));
  EXPECT_FALSE(GrannyTypeHasPointers(GrannyPeriodicLoopType));
  testing::log_capture log;
  EXPECT_EQ(GrannyGetModFileInfo(), nullptr);
  EXPECT_TRUE(log.Contains("not compiled for MOD support"));
  EXPECT_EQ(GrannyGetModFileInfoCompanion(), 30);
}

}  // namespace
}  // namespace animation
