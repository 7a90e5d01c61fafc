// The LZ-rANS stream decoder, its streaming interface and the compressed section types that use it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "animation/Decompress.h"
#include "animation/FileInfo.h"
#include "animation/LzRans.h"
#include "animation/tests/FixtureWriter.h"
#include "animation/tests/LogCapture.h"
#include "animation/tests/LzRansEncoder.h"

namespace animation {
namespace {

using fixture::EncodeLzRans;
using fixture::EncodeLzRansStored;

// The output starts as 0xEE, so a byte the decoder leaves unwritten shows up as a mismatch unless
// the sample holds that value there. The status goes to result instead of being asserted, which
// lets the damage tests call this with streams that must fail.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, size_t size, int32_t* result = nullptr) {
  std::vector<uint8_t> out(size, 0xEE);
  int32_t r = LzRansDecodeOnce(out.data(), out.size(), stream.data(), stream.size(), nullptr);
  if (result) *result = r;
  return out;
}

// Inputs that exercise literals, short and long matches, recent and new offsets, and several blocks.
std::vector<std::vector<uint8_t>> Samples() {
  // Tests pick samples by index, [1] for the text and [4] for the far repeats, so a new sample
  // belongs at the end.
  std::vector<std::vector<uint8_t>> samples;
  std::mt19937 random(3);
  std::vector<uint8_t> noise(3000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  samples.push_back(noise);
  // The loop runs to at least 150000 bytes, past 2 * 65536 = 131072, so the text spans three
  // blocks.
  std::string text;
  while (text.size() < 150000) text += "bone " + std::to_string(text.size() % 977) + " walks; the warrior swings. ";
  samples.emplace_back(text.begin(), text.end());
  std::vector<uint8_t> runs(70000);
  // The value changes every 5000 bytes. The last run starts at 65000 and crosses the block end at
  // 65536, where the encoder has to cut its match.
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>((i / 5000) * 3);
  samples.push_back(runs);
  std::vector<uint8_t> floats(20000);
  for (size_t i = 0; i < floats.size() / 4; ++i) {
    float f = static_cast<float>(i % 100) * 0.25f;
    std::memcpy(&floats[i * 4], &f, 4);
  }
  samples.push_back(floats);
  // Repeats at distances beyond the short search, reached only through the recent offsets.
  std::vector<uint8_t> far(40000);
  for (size_t i = 0; i < far.size(); ++i) far[i] = i < 1000 ? static_cast<uint8_t>(random()) : far[i - 1000];
  samples.push_back(far);
  // A lone byte is coded as 8 raw bits with no model symbol at all, the smallest coded block.
  samples.push_back({42});
  return samples;
}

TEST(LzRans, StoredBlockVector) {
  // The first two bytes are the magic, low byte first. The zero word after it marks a stored
  // block, and the last 0 pads the five letters to a whole word.
  const std::vector<uint8_t> stream = {0xB1, 0x75, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
  int32_t result = -1;
  std::vector<uint8_t> out = Decode(stream, 5, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), "hello");
}

TEST(LzRans, EncodedStreamsDecodeBack) {
  for (const auto& sample : Samples()) {
    SCOPED_TRACE(sample.size());
    for (bool matches : {false, true}) {
      std::vector<uint8_t> stream = matches ? EncodeLzRans(sample.data(), sample.size())
                                            : EncodeLzRansStored(sample.data(), sample.size());
      if (!matches) {
        // Magic, block mark and padded data are whole words: the 1-byte sample takes 2 + 2 + 2 = 6
        // bytes.
        EXPECT_EQ(stream.size() % 2, 0u);
      }
      // The encoder falls back to a stored block when the header cannot carry the final states,
      // not when coding made the block larger. Noise may therefore exceed its stored size, and the
      // 16 bytes allow for that.
      EXPECT_LE(stream.size(), LzRansWorstCaseStoredSize(sample.size()) + 16);
      int32_t result = -1;
      std::vector<uint8_t> out = Decode(stream, sample.size(), &result);
      ASSERT_EQ(result, 0) << (matches ? "with matches" : "stored");
      EXPECT_EQ(out, sample);
    }
  }
  // Repetitive data really is coded with matches.
  std::vector<uint8_t> text = Samples()[1];
  // A sentence of the text is at most 36 characters long, so the previous one lies within the
  // 64-byte search that works without a window.
  EXPECT_LT(EncodeLzRans(text.data(), text.size()).size(), text.size() / 4);
}

TEST(LzRans, WindowedSearchStreamsDecodeBack) {
  // Far new offsets, long matches with extra bits and recent offsets reused across blocks.
  for (size_t window : {size_t(4096), size_t(32768)}) {
    // The floats repeat every 400 bytes and the far sample every 1000. Both distances are beyond
    // the 64-byte search but inside the smaller window.
    for (const auto& sample : Samples()) {
      SCOPED_TRACE(::testing::Message() << sample.size() << " bytes, window " << window);
      std::vector<uint8_t> stream = EncodeLzRans(sample.data(), sample.size(), window);
      int32_t result = -1;
      EXPECT_EQ(Decode(stream, sample.size(), &result), sample);
      EXPECT_EQ(result, 0);
    }
  }
  // Repeats 1000 bytes back are coded as matches once the search reaches them.
  std::vector<uint8_t> far = Samples()[4];
  // The first 1000 random bytes cost about their own size. The other 39000 fit in a handful of
  // matches of up to 8000 bytes, well under the limit of 4000.
  EXPECT_LT(EncodeLzRans(far.data(), far.size(), 4096).size(), far.size() / 10);
}

TEST(LzRans, ChunkedFeedEqualsOneShot) {
  std::vector<uint8_t> sample = Samples()[1];
  sample.resize(140001);  // stored blocks of 65536, 65536 and an odd 8929 bytes with a padding byte
  for (bool matches : {true, false}) {
    std::vector<uint8_t> stream = matches ? EncodeLzRans(sample.data(), sample.size())
                                          : EncodeLzRansStored(sample.data(), sample.size());
    // Chunks of 1 split each 16-bit word over two feeds, and the odd sizes 7 and 17 end inside a
    // word every other time, so the decoder must carry partial words between calls. 8192 keeps
    // words whole.
    for (size_t chunk : {size_t(1), size_t(7), size_t(17), size_t(8192)}) {
      SCOPED_TRACE(::testing::Message() << (matches ? "with matches" : "stored") << ", chunks of " << chunk);
      std::vector<uint8_t> memory(LzRansDecoderStateSize);
      std::vector<uint8_t> out(sample.size());
      // The output is handed over once, here, and the feeds write into it, so out and memory must
      // neither move nor shrink until the decoder is done.
      lz_rans_decoder* d = LzRansStart(memory.data(), out.data(), out.size());
      for (size_t at = 0; at < stream.size(); at += chunk)
        ASSERT_TRUE(LzRansFeed(d, stream.data() + at, std::min(chunk, stream.size() - at)));
      ASSERT_EQ(LzRansFinish(d), 0);
      EXPECT_EQ(out, sample);
      uint64_t consumed = 0;
      ASSERT_TRUE(LzRansConsumed(d, &consumed));
      // The count includes the padding byte. The stored stream is 2 + 65538 + 65538 + 2 + 8930 =
      // 140010 bytes for 140001 bytes of data.
      EXPECT_EQ(consumed, stream.size());
    }
  }
}

// Literal models are chosen by position modulo 4, so 5000 bytes of noise, which has hardly any
// matches, give each of the four about 1250 symbols.
TEST(LzRans, ModelsFoldEveryThousandAndTwentyFourSymbols) {
  std::vector<uint8_t> noise(5000);
  std::mt19937 random(9);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> stream = EncodeLzRans(noise.data(), noise.size());
  std::vector<uint8_t> memory(LzRansDecoderStateSize), out(noise.size());
  lz_rans_decoder* d = LzRansStart(memory.data(), out.data(), out.size());
  ASSERT_TRUE(LzRansFeed(d, stream.data(), stream.size()));
  ASSERT_EQ(LzRansFinish(d), 0);
  EXPECT_EQ(out, noise);
  // Each literal model saw about 1250 symbols: one fold, then a fresh count.
  for (const auto& m : d->LiteralLength) {
    // A fold must keep the total at 32768. In the encoder's mirror of the model the counts add up
    // to 300 + 1024 * 31 + 725 = 32769, and half the difference of 1, shifted right, is 0.
    EXPECT_EQ(m.Cum[300], 32768);
    EXPECT_LT(m.Countdown, 1024);
    // After the fold at 1024 about 226 symbols remain, which leaves the countdown near 798. The
    // bounds allow for the few literals that matches replace.
    EXPECT_GT(m.Countdown, 1024 - 300);
  }
}

TEST(LzRans, DamagedStreamsAreRefused) {
  std::vector<uint8_t> sample = Samples()[1];
  std::vector<uint8_t> stream = EncodeLzRans(sample.data(), sample.size());
  int32_t result = 0;
  std::vector<uint8_t> wrongMagic = stream;
  wrongMagic[0] ^= 1;
  Decode(wrongMagic, sample.size(), &result);
  EXPECT_EQ(result, -1);
  // The zero word announces a stored block, but only two of the five bytes asked for follow.
  std::vector<uint8_t> shortStored = {0xB1, 0x75, 0, 0, 'a', 'b'};
  Decode(shortStored, 5, &result);
  EXPECT_EQ(result, -1);
  // Truncated streams and flipped bits never write outside the output and never crash.
  std::mt19937 random(5);
  int refused = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // The length cycles through tenths of the stream, so 180 of the 200 trials are truncated and
    // 20 keep their full length with just a flipped bit.
    std::vector<uint8_t> damaged(stream.begin(), stream.begin() + static_cast<long>(stream.size() * (trial % 10 + 1) / 10));
    // The index starts at 2 to leave the magic intact; otherwise the trial would end at the magic
    // check and never reach the block decoding.
    damaged[2 + random() % (damaged.size() - 2)] ^= static_cast<uint8_t>(1u << (random() % 8));
    Decode(damaged, sample.size(), &result);
    refused += result != 0;
  }
  EXPECT_GT(refused, 150);
}

TEST(LzRans, SizesReported) {
  EXPECT_EQ(LzRansWorstCaseStoredSize(0), 19u);
  // 65537 bytes need two blocks, and the 4 bytes on top of the fixed 19 are one 2-byte mark for
  // each.
  EXPECT_EQ(LzRansWorstCaseStoredSize(65537), 65537u + 4 + 19);
  EXPECT_EQ(LzRansCompressWorkAreaSize(2), 4u * 8388608 + 421695);
  EXPECT_EQ(LzRansCompressWorkAreaSize(3), 4u * 16777216 + 421695 + 524336);
  EXPECT_EQ(LzRansCompressWorkAreaSize(7), 0u);
  int16_t values[4] = {};
  // The return value points just past the last value written, and values[3] staying 0 shows that
  // the fill stops there.
  EXPECT_EQ(FillInt16(values, -2, 3), values + 3);
  EXPECT_EQ(values[2], -2);
  EXPECT_EQ(values[3], 0);
}

TEST(CodecAdaptors, SectionInPiecesAndStreamCompressor) {
  std::vector<uint8_t> sample = Samples()[1];
  // These are offsets in the decompressed data, not in the stored bytes.
  uint32_t s1 = 40000, s2 = 100001;
  std::vector<uint8_t> stored;
  for (auto [from, to] : {std::pair<uint32_t, uint32_t>{0, s1}, {s1, s2}, {s2, static_cast<uint32_t>(sample.size())}}) {
    // Each part is a complete stream with its own magic and fresh models, so no match reaches back
    // into the part before it.
    std::vector<uint8_t> part = EncodeLzRans(sample.data() + from, to - from);
    stored.insert(stored.end(), part.begin(), part.end());
  }
  std::vector<uint8_t> out(sample.size());
  ASSERT_TRUE(DecompressSectionInPieces(static_cast<uint32_t>(stored.size()), stored.data(), s1, s2,
                                        static_cast<uint32_t>(out.size()), out.data()));
  EXPECT_EQ(out, sample);
  // Half of the stored bytes cannot hold all three streams, so the call must report failure.
  EXPECT_FALSE(DecompressSectionInPieces(static_cast<uint32_t>(stored.size() / 2), stored.data(), s1, s2,
                                         static_cast<uint32_t>(out.size()), out.data()));

  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  codec_stream_state* state = nullptr;
  // The layout comes before the allocation, and state is initialized only after it, with the same
  // 1000 and 2. The single free of block at the end releases everything.
  CodecStreamLayout(&aggregate, &state, 1000, 2);
  void* block = AggregateAllocate(&aggregate, __FILE__, __LINE__, GrannyAllocationTemporary);
  ASSERT_NE(block, nullptr);
  CodecStreamInit(state, 1000, 2);
  EXPECT_TRUE(CodecStreamWrite(state, 600, sample.data()));
  EXPECT_TRUE(CodecStreamWrite(state, 400, sample.data() + 600));
  void* buffer = nullptr;
  int32_t size = CodecStreamResult(state, &buffer);
  ASSERT_GT(size, 0);
  uint64_t used = 0;
  // Each write produced a stream of its own. The first decode reports in used how many bytes it
  // took, which is where the second stream begins.
  ASSERT_EQ(LzRansDecodeOnce(out.data(), 600, buffer, static_cast<uint64_t>(size), &used), 0);
  ASSERT_EQ(LzRansDecodeOnce(out.data() + 600, 400, static_cast<uint8_t*>(buffer) + used, size - used, nullptr), 0);
  EXPECT_EQ(std::memcmp(out.data(), sample.data(), 1000), 0);
  ANIM_FREE(block);
}

TEST(IncrementalDecompression, PlainBytesRefuseOverflow) {
  std::vector<uint8_t> out(8);
  granny_file_decompressor* state = GrannyBeginFileDecompression(GrannyNoCompression, false, 8, out.data(), 0, nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(GrannyDecompressIncremental(state, 5, "abcde"));
  // Only 3 of the 8 bytes are left, so 5 more are refused. The failure sticks: the single byte
  // after it would have fitted but is refused too, and ending the decompression reports failure.
  EXPECT_FALSE(GrannyDecompressIncremental(state, 5, "fghij"));
  EXPECT_FALSE(GrannyDecompressIncremental(state, 1, "k"));
  EXPECT_FALSE(GrannyEndFileDecompression(state));
  testing::log_capture log;
  EXPECT_EQ(GrannyBeginFileDecompression(2, false, 8, out.data(), 0, nullptr), nullptr);
  EXPECT_EQ(GrannyBeginFileDecompression(5, false, 8, out.data(), 0, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Unrecognized compression type 5"));
  EXPECT_FALSE(GrannyDecompressDataChunk(5, false, 0, nullptr, 0, out.data()));
}

TEST(CompressedSections, ModelFilesLoadToTheSameTree) {
  for (uint32_t compression : {GrannyZodev0Compression, GrannyVoded1Compression, GrannyLZRansTripleCompression,
                               GrannyLZRansCompression}) {
    for (bool storedOnly : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "type " << compression << (storedOnly ? " stored" : " matches"));
      fixture::sample_tree tree;
      tree.AddLargeMesh(3000);
      fixture::write_options options;
      options.Compression = compression;
      options.StoredBlocksOnly = storedOnly;
      options.SectionCount = 3;
      const void* vertices = tree.Root.Meshes[1]->PrimaryVertexData->Vertices.Items;
      // Only the large mesh's vertices go to section 2 and everything else to section 0, which
      // leaves section 1 empty. The address is taken after the mesh is added, because the choice
      // is made by comparing pointers.
      options.SectionOf = [&](const void* p) { return p == vertices ? 2 : 0; };
      fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
      animation::testing::log_capture log;
      granny_file* file = GrannyReadFileFromMemory(static_cast<int32_t>(written.Bytes.size()), written.Bytes.data());
      ASSERT_NE(file, nullptr) << log.All();
      granny_file_info* info = GrannyGetFileInfoTree(file);
      ASSERT_NE(info, nullptr) << log.All();
      std::string difference;
      // The comparison has to come before the release, since info is part of the loaded file.
      EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;
      GrannyReleaseFile(file);
    }
  }
}

TEST(CompressedSections, DamagedStreamRefusesTheFile) {
  fixture::sample_tree tree;
  fixture::write_options options;
  options.Compression = GrannyLZRansCompression;
  fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  written.Bytes[written.SectionDataOffsets[0]] ^= 0xFF;  // the stream magic
  animation::testing::log_capture log;
  // The count is taken after the file is written, so the check at the end covers just what the
  // failed load allocated and must have given back.
  uint64_t live = HeapLiveBlockCount();
  EXPECT_EQ(GrannyReadFileFromMemory(static_cast<int32_t>(written.Bytes.size()), written.Bytes.data()), nullptr);
  EXPECT_TRUE(log.Contains("Failed to load section: 0"));
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

}  // namespace
}  // namespace animation
