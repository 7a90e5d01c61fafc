// Section compression when files are written, checked by decompressing what it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/Decompress.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// A writer that keeps what it is given.
struct memory_writer {
  // Must stay the first member: the callbacks are handed a pointer to Base and cast it straight
  // back to memory_writer.
  granny_file_writer Base;
  std::vector<uint8_t> Bytes;

  memory_writer() {
    GrannyInitializeFileWriter(
        [](granny_file_writer*) {}, [](granny_file_writer* w, int32_t, int32_t) {
          // Both integers are ignored and the number of bytes kept so far is the answer, which
          // fits a writer whose data only grows at the end.
          return static_cast<int32_t>(reinterpret_cast<memory_writer*>(w)->Bytes.size());
        },
        [](granny_file_writer* w, int32_t count, const void* bytes) {
          auto* self = reinterpret_cast<memory_writer*>(w);
          const uint8_t* p = static_cast<const uint8_t*>(bytes);
          self->Bytes.insert(self->Bytes.end(), p, p + count);
          return true;
        },
        [](granny_file_writer*) {}, [](granny_file_writer*) { return 0u; }, &Base);
  }
};

// Repeats one phrase with a changing number, so the data has long matches without being constant.
// The number is the length so far modulo 31: the first piece carries 0 and is 22 characters long,
// the second carries 22, and the third starts at 45 and carries 14. The last piece usually
// overshoots, so the text is cut to exactly the size asked for.
std::vector<uint8_t> Sample(size_t size) {
  std::string text;
  while (text.size() < size) text += "knots and controls " + std::to_string(text.size() % 31) + "; ";
  return std::vector<uint8_t>(text.begin(), text.begin() + static_cast<long>(size));
}

// The compressor takes section lengths, one call each (10000, 8000 and 12000 bytes), while the
// decompressor takes the offsets where sections end: 10000, 18000 and 30000. Both must describe
// the same split.
TEST(FileCompression, EachOfferedTypeRoundTrips) {
  std::vector<uint8_t> data = Sample(30000);
  const uint32_t s1 = 10000, s2 = 18000;
  for (uint32_t format : {GrannyNoCompression, GrannyVoded1Compression, GrannyLZRansTripleCompression}) {
    SCOPED_TRACE(format);
    memory_writer writer;
    granny_file_compressor* state = GrannyBeginFileCompression(30000, 3, format, false, &writer.Base);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(GrannyCompressContentsOfMemory(state, s1, data.data()));
    EXPECT_TRUE(GrannyCompressContentsOfMemory(state, s2 - s1, data.data() + s1));
    EXPECT_TRUE(GrannyCompressContentsOfMemory(state, 30000 - s2, data.data() + s2));
    int32_t stored = 0;
    ASSERT_TRUE(GrannyEndFileCompression(state, &stored));
    // Ties the reported size to what really passed through the writer; the decompressor is given
    // this count next.
    ASSERT_EQ(static_cast<size_t>(stored), writer.Bytes.size());
    std::vector<uint8_t> input = writer.Bytes;
    // Eight zero bytes follow the data, but the size passed on is still the unpadded count.
    input.resize(input.size() + 8);
    std::vector<uint8_t> out(30000);
    ASSERT_TRUE(GrannyDecompressData(format, false, static_cast<uint32_t>(stored), input.data(), s1, s2, 30000, out.data()));
    EXPECT_EQ(out, data);
  }
  // This type is begun with one section and read back as a single chunk; the next test shows that
  // two sections are refused.
  memory_writer writer;
  granny_file_compressor* state = GrannyBeginFileCompression(30000, 1, GrannyLZRansCompression, false, &writer.Base);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(GrannyCompressContentsOfMemory(state, 30000, data.data()));
  int32_t stored = 0;
  ASSERT_TRUE(GrannyEndFileCompression(state, &stored));
  std::vector<uint8_t> out(30000);
  EXPECT_TRUE(GrannyDecompressDataChunk(GrannyLZRansCompression, false, static_cast<uint32_t>(stored), writer.Bytes.data(),
                                        30000, out.data()));
  EXPECT_EQ(out, data);
}

TEST(FileCompression, TypesNotOffered) {
  memory_writer writer;
  EXPECT_EQ(GrannyBeginFileCompression(10, 1, GrannyZodev0Compression, false, &writer.Base), nullptr);
  EXPECT_EQ(GrannyBeginFileCompression(10, 2, GrannyLZRansCompression, false, &writer.Base), nullptr);
  // Capture starts after the first two refusals, so the messages looked for come from the unknown
  // type numbers below.
  testing::log_capture log;
  EXPECT_EQ(GrannyBeginFileCompression(10, 1, 9, false, &writer.Base), nullptr);
  EXPECT_TRUE(log.Contains("Unrecognized compression type 9"));
  std::vector<uint8_t> out(4);
  // The unknown type has to be rejected with a false result even though the input is null and
  // empty.
  EXPECT_FALSE(GrannyDecompressData(5, false, 0, nullptr, 0, 0, 4, out.data()));
  EXPECT_TRUE(log.Contains("Unrecognized compression type 5"));
}

}  // namespace
}  // namespace animation
