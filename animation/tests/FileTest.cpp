// Reading files: round trips through the fixture writer, the header forms the reader accepts, and the
// refusal of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "animation/FileInfo.h"
#include "animation/tests/FixtureWriter.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

using fixture::sample_tree;
using fixture::written_file;

// Copies through memcpy because a patch offset need not be aligned for a 32-bit read. The word is
// taken in the host's byte order, and the caller must keep all four bytes inside the vector, since
// operator[] checks nothing.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}
// Overwrites four bytes in place, so the length of the file and the other offsets in it stay valid
// after a patch. The header's CRC is not recomputed.
void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

// A section record is 44 bytes of 32-bit fields. The tests use field 0 (compression format), 1
// (data offset), 2 (stored size), 3 (expanded size), 4 (alignment) and 8 (fix-up count). Field 3
// of section 1, for example, lies 44 + 12 = 56 bytes into the table.
size_t SectionField(const written_file& f, int section, int field) {
  return f.SectionTableOffset + 44u * section + 4u * field;
}

TEST(FileRoundTrip, SampleModelReadsBackToTheSameTree) {
  for (bool reversedMagic : {false, true}) {
    SCOPED_TRACE(reversedMagic ? "word-reversed magic" : "stored magic");
    sample_tree tree;
    fixture::write_options options;
    options.ReverseMagicWords = reversedMagic;
    written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
    testing::log_capture log;
    granny_file* file = fixture::ReadFromMemory(written.Bytes);
    ASSERT_NE(file, nullptr) << log.All();
    // ReverseMagicWords touches only the 16 magic bytes. The header size after them and the body
    // keep their byte order, so the file must not count as byte-reversed in either pass.
    EXPECT_EQ(file->IsByteReversed, 0);
    granny_file_info* info = GrannyGetFileInfoTree(file);
    ASSERT_NE(info, nullptr) << log.All();
    std::string difference;
    EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;
    // A second request must hand back the same tree rather than build another one.
    EXPECT_EQ(GrannyGetFileInfoTree(file), info);
    EXPECT_TRUE(log.Messages().empty()) << log.All();
    int32_t bits = 0, little = 0;
    GrannyGetMagicValueProperties(file->SourceMagicValue->MagicValue, &bits, &little);
    EXPECT_EQ(bits, 64);
    EXPECT_EQ(little, 1);
    GrannyReleaseFile(file);
  }
}

TEST(FileRoundTrip, ObjectsSpreadOverSectionsResolveAcrossThem) {
  sample_tree tree;
  const void* vertices = tree.Root.VertexDatas[0]->Vertices.Items;
  const void* indices = tree.Root.TriTopologies[0]->Indices16;
  fixture::write_options options;
  options.SectionCount = 5;
  // The callback receives the address of the native source object, so the two arrays are picked
  // out by pointer. Type descriptions and strings go to section 0 whatever it returns, which
  // leaves sections 1 and 2 empty.
  options.SectionOf = [&](const void* p) { return p == vertices ? 3 : p == indices ? 4 : 0; };
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Sections[1], nullptr);  // empty sections load as null
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr);
  // The items pointer follows an 8-byte type pointer and a 4-byte count, so it is not 8-aligned
  // and is read with LoadAt. The vertex array is the only thing in section 3 and therefore starts
  // at its first byte.
  EXPECT_EQ(LoadAt<void*>(&info->VertexDatas[0]->Vertices.Items), file->Sections[3]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(file->Sections[3]) % 16, 0u);
  std::string difference;
  EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;

  // Releasing the index section leaves the rest usable and frees its memory.
  GrannyReleaseFileSection(file, 4);
  // The index array of the tree lived in this section, so the full tree comparison has to come
  // before the release.
  EXPECT_EQ(file->Sections[4], nullptr);
  EXPECT_NE(file->Sections[0], nullptr);
  GrannyReleaseFile(file);
}

TEST(FileRoundTrip, OtherTypeTagConvertsOnceAndKeepsTheTree) {
  sample_tree tree;
  fixture::write_options options;
  // A tag other than GrannyCurrentTypeTag sends the tree through conversion instead of using the
  // section memory in place.
  options.TypeTag = 0x80000010u;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  testing::log_capture log;
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr) << log.All();
  // The converted root sits at the very start of the buffer, which is why the two pointers can be
  // compared directly.
  EXPECT_EQ(static_cast<void*>(info), file->ConversionBuffer);
  EXPECT_GT(file->ConversionBufferSize, 0u);
  std::string difference;
  EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;
  // Counted after the first request, so that the check below shows the second one neither converts
  // nor warns again.
  size_t warnings = log.Messages().size();
  EXPECT_TRUE(log.Contains("doesn't match this version"));
  EXPECT_EQ(GrannyGetFileInfoTree(file), info);
  EXPECT_EQ(log.Messages().size(), warnings);
  GrannyReleaseFile(file);
}

TEST(FileHeader, OlderShortHeaderMovesItsTable) {
  sample_tree tree;
  fixture::write_options options;
  options.SectionCount = 2;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  // Rebuild the header as an older one: table at offset 40 of the header, 32 bytes shorter.
  std::vector<uint8_t> bytes = written.Bytes;
  // The table starts at 104, after 32 bytes of magic and a 72-byte header, and two records take 88
  // bytes. It is copied out first because its old place (104 to 191) overlaps its new one (72 to
  // 159).
  std::vector<uint8_t> table(bytes.begin() + 104, bytes.begin() + 104 + 88);
  std::memset(&bytes[32 + 40], 0, 32);
  std::memcpy(&bytes[32 + 40], table.data(), table.size());
  // The table offset counts from the header, not from the start of the file, so 40 here means byte
  // 72 of the file.
  Set32(bytes, 32 + 12, 40);
  // The header size does count from the start of the file: 32 + 40 + 88 = 160 instead of 192.
  // Section data stays where it was, so the offsets in the table need no change.
  Set32(bytes, 16, 32 + 40 + 88);
  granny_file* file = fixture::ReadFromMemory(bytes);
  ASSERT_NE(file, nullptr);
  // The reader is expected to bring the short header to the current shape, with the table behind a
  // full 72 bytes.
  EXPECT_EQ(file->Header->SectionArrayOffset, 72u);
  EXPECT_EQ(file->SectionCount, 2);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(file->Header);
  // Bytes 40 to 71 are the fields the short header does not have. They must read as zero and not
  // as leftovers of the table that was stored there.
  for (int i = 40; i < 72; ++i) EXPECT_EQ(raw[i], 0) << i;
  GrannyReleaseFile(file);
}

TEST(FileHeader, WarningsDoNotStopReading) {
  sample_tree tree;
  fixture::write_options options;
  options.Version = 6;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  testing::log_capture log;
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(log.Contains("File is file format revision 6 (current version is 7)"));
  GrannyReleaseFile(file);
}

TEST(FileHeader, MagicValuesDeclareTheirPlatform) {
  struct row {
    int32_t Bits;
    int32_t Little;
  };
  for (row r : {row{32, 1}, row{32, 0}, row{64, 1}, row{64, 0}}) {
    granny_file_magic magic;
    ASSERT_TRUE(GrannyGetMagicValue(r.Bits, r.Little, &magic));
    for (bool reverse : {false, true}) {
      granny_file_magic m = magic;
      if (reverse) ReverseBytes32(16, m.MagicValue);
      // Little starts at -1 so that a call that leaves it untouched cannot pass for an answer of
      // 0.
      int32_t bits = 0, little = -1;
      ASSERT_TRUE(GrannyGetMagicValueProperties(m.MagicValue, &bits, &little));
      EXPECT_EQ(bits, r.Bits);
      EXPECT_EQ(little, r.Little);
    }
  }
  // Unlike the values above, which declare the same platform in either word order, this one
  // changes its meaning when reversed: as stored it is little-endian, and with its words reversed
  // it is 32-bit big-endian.
  const uint8_t older[16] = {0xb8, 0x67, 0xb0, 0xca, 0xf8, 0x6d, 0xb1, 0x0f,
                             0x84, 0x72, 0x8c, 0x7e, 0x5e, 0x19, 0x00, 0x1e};
  uint8_t reversed[16];
  std::memcpy(reversed, older, 16);
  ReverseBytes32(16, reversed);
  int32_t bits = 0, little = 0;
  ASSERT_TRUE(GrannyGetMagicValueProperties(older, &bits, &little));
  EXPECT_EQ(little, 1);
  ASSERT_TRUE(GrannyGetMagicValueProperties(reversed, &bits, &little));
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(little, 0);
  granny_file_magic none;
  EXPECT_FALSE(GrannyGetMagicValue(16, 1, &none));
  EXPECT_STREQ(GrannyGetStandardSectionName(3), "3 - StandardDeformableVertexSection");
  EXPECT_STREQ(GrannyGetStandardSectionName(8), "(non-standard section)");
}

TEST(FileSections, ReadingALoadedSectionAgainKeepsItsMemory) {
  sample_tree tree;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root);
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  void* before = file->Sections[0];
  granny_file_reader* reader =
      GrannyCreateMemoryFileReader(static_cast<int32_t>(written.Bytes.size()), written.Bytes.data());
  testing::log_capture log;
  // An ignored request still counts as success; only the log tells that nothing was read.
  EXPECT_TRUE(GrannyReadFileSection(reader, file, 0));
  EXPECT_EQ(file->Sections[0], before);
  EXPECT_TRUE(log.Contains("Ignored request to read already populated file section 0"));
  // A section read into caller memory is not freed on release.
  GrannyReleaseFileSection(file, 0);
  std::vector<uint8_t> memory(written.Bytes.size() + 16);
  EXPECT_TRUE(GrannyReadFileSectionInPlace(reader, file, 0, memory.data()));
  EXPECT_EQ(file->Sections[0], memory.data());
  // This mark is what makes the release below drop the pointer without freeing it. The vector owns
  // the memory and has to outlive the section's use.
  EXPECT_EQ(file->IsUserMemory[0], 1);
  GrannyReleaseFileSection(file, 0);
  EXPECT_EQ(file->Sections[0], nullptr);
  GrannyCloseFileReader(reader);
  GrannyReleaseFile(file);
}

TEST(FileSections, FixupIntoAnEmptySectionWritesNull) {
  sample_tree tree;
  fixture::write_options options;
  options.SectionCount = 2;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  // Point the root's file name at section 1, which is empty.
  std::vector<uint8_t> bytes = written.Bytes;
  // A fix-up record is three words: the offset of the pointer slot, the target section and the
  // target offset. The walk below therefore advances 12 bytes at a time.
  uint32_t at = written.FixupArrayOffsets[0];
  bool changed = false;
  for (uint32_t i = 0; i < written.FixupCounts[0]; ++i, at += 12) {
    // Two 8-byte references come first in the root, which puts the file name's slot 16 bytes in.
    if (Get32(bytes, at) == written.RootObjectOffset + 16) {
      // This edits bytes behind the header, which the stored CRC covers, and the load is still
      // expected to succeed.
      Set32(bytes, at + 4, 1);
      Set32(bytes, at + 8, 0);
      changed = true;
    }
  }
  // Without this check, a change in the root's layout would look like a fault in the reader.
  ASSERT_TRUE(changed);
  granny_file* file = fixture::ReadFromMemory(bytes);
  ASSERT_NE(file, nullptr);
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FromFileName, nullptr);
  GrannyReleaseFile(file);
}

// A sparse section stores a little and expands to much more; the rest of the section reads as zeros.
TEST(FileSections, SparseSectionExpandsFarBeyondItsStoredBytes) {
  sample_tree tree;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root);
  std::vector<uint8_t> bytes = written.Bytes;
  uint32_t stored = Get32(bytes, SectionField(written, 0, 2));
  uint32_t expanded = 8u << 20;  // far more than 256 times the stored size
  // With 8 MiB expanded, this holds as long as the stored section is smaller than 7 MiB / 256 =
  // 28672 bytes. A larger sample model would need a larger expanded size here.
  ASSERT_GT(expanded, 256u * stored + (1u << 20));
  // Only the expanded size grows; the stored bytes and their count are left alone.
  Set32(bytes, SectionField(written, 0, 3), expanded);
  testing::log_capture log;
  granny_file* file = fixture::ReadFromMemory(bytes);
  ASSERT_NE(file, nullptr) << log.All();
  ASSERT_NE(GrannyGetFileInfoTree(file), nullptr) << log.All();
  const uint8_t* section = static_cast<const uint8_t*>(file->Sections[0]);
  EXPECT_EQ(section[stored], 0);
  EXPECT_EQ(section[expanded - 1], 0);
  GrannyReleaseFile(file);
}

// A stored type that inlines itself has no finite size; the tree it describes is refused, not converted.
TEST(FileTypes, SelfInliningStoredTypeIsRefused) {
  sample_tree tree;
  fixture::write_options options;
  // The other tag makes the reader convert, and conversion depends on the sizes of the stored
  // types.
  options.TypeTag = 0x80000010u;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  const granny_data_type_definition* rootType = nullptr;
  GrannyGetFileRoot(file, &rootType, nullptr);
  ASSERT_NE(rootType, nullptr);
  // The type description lies in the loaded section memory, so casting away const lets the test
  // edit its first member after loading has resolved the pointers.
  auto* first = reinterpret_cast<uint8_t*>(const_cast<granny_data_type_definition*>(rootType));
  StoreAt(first, static_cast<uint32_t>(GrannyInlineMember));
  // The sub-type pointer follows the 4-byte kind and the 8-byte name pointer. Pointing it at the
  // type's own first record makes the size of the type depend on itself.
  StoreAt(first + 12, rootType);
  testing::log_capture log;
  EXPECT_EQ(GrannyGetFileInfoTree(file), nullptr);
  EXPECT_TRUE(log.Contains("does not lie within its sections")) << log.All();
  // Refused when the type is checked, before any size of it is worked out down to the recursion limit.
  EXPECT_FALSE(log.Contains("Parameter check failed")) << log.All();
  EXPECT_EQ(file->ConversionBuffer, nullptr);
  GrannyReleaseFile(file);
}

// Pointers and placements no writer produces, refused before anything walks the tree, whether the tree is
// used in place or converted from an older type tag first.
struct hostile_tree {
  const char* Name;
  // Runs on the sample tree before it is written, for cases that need different contents.
  std::function<void(sample_tree&)> Change;
  // Runs on the finished bytes, with the offsets the writer reported.
  std::function<void(std::vector<uint8_t>&, const written_file&)> Damage;
};

const hostile_tree HostileTrees[] = {
    // An empty array whose pointer slot no fix-up covers keeps the file's raw bytes as its pointer.
    {"EmptyArrayWithAStrayPointer", [](sample_tree& t) { t.Root.TextureCount = 0; },
     [](std::vector<uint8_t>& b, const written_file& w) {
       // The texture count is at offset 24 of the root and its pointer at 28. With a count of 0
       // the writer records no fix-up for that slot, so these bytes survive loading. Adding
       // section offsets to SectionDataOffsets finds the right place only in a section stored
       // uncompressed.
       std::memset(&b[w.SectionDataOffsets[0] + w.RootObjectOffset + 28], 0xFF, 8);
     }},
    // The art tool record, which holds 32-bit values, moved two bytes off their alignment.
    {"ObjectOffItsAlignment", [](sample_tree&) {},
     [](std::vector<uint8_t>& b, const written_file& w) {
       for (uint32_t i = 0; i < w.FixupCounts[0]; ++i) {
         size_t record = w.FixupArrayOffsets[0] + 12u * i;
         // The slot at the root's own offset is its first member, the art tool record. Objects are
         // written on 8-byte boundaries, so moving the target by 2 leaves it off a 4-byte boundary
         // while it still lies inside the section.
         if (Get32(b, record) == w.RootObjectOffset) Set32(b, record + 8, Get32(b, record + 8) + 2);
       }
     }},
};

TEST(FileTrees, HostilePointersAndPlacementsAreRefused) {
  for (const hostile_tree& row : HostileTrees) {
    for (uint32_t tag : {GrannyCurrentTypeTag, 0x80000010u}) {
      SCOPED_TRACE(::testing::Message() << row.Name << " tag " << std::hex << tag);
      sample_tree tree;
      row.Change(tree);
      fixture::write_options options;
      options.TypeTag = tag;
      written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
      row.Damage(written.Bytes, written);
      testing::log_capture log;
      granny_file* file = fixture::ReadFromMemory(written.Bytes);
      // The file itself loads, since its fix-ups stay within range. The refusal has to come from
      // the request for the tree.
      ASSERT_NE(file, nullptr) << log.All();
      EXPECT_EQ(GrannyGetFileInfoTree(file), nullptr);
      EXPECT_TRUE(log.Contains("does not lie within its sections")) << log.All();
      EXPECT_EQ(file->ConversionBuffer, nullptr);
      GrannyReleaseFile(file);
    }
  }
}

// Each row damages a valid file in one way; the reader must refuse it with a message and keep nothing.
struct damage {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, const written_file&)> Apply;
  // Matched as part of a logged message, so a row needs only the words that set its refusal apart.
  const char* Message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const damage& d, std::ostream* os) { *os << d.Name; }

class FileRefusal : public ::testing::TestWithParam<damage> {};

TEST_P(FileRefusal, IsRefusedWithAMessage) {
  sample_tree tree;
  fixture::write_options options;
  // The second section stays empty because no SectionOf is given; RootInEmptySection relies on
  // that.
  options.SectionCount = 2;
  written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  std::vector<uint8_t> bytes = written.Bytes;
  GetParam().Apply(bytes, written);
  uint64_t liveBefore = HeapLiveBlockCount();
  testing::log_capture log;
  granny_file* file = fixture::ReadFromMemory(bytes);
  // Some rows are refused while loading and others only when the tree is requested. Both end in a
  // null info, so one test body serves them all.
  granny_file_info* info = file ? GrannyGetFileInfoTree(file) : nullptr;
  EXPECT_EQ(info, nullptr);
  EXPECT_TRUE(log.Contains(GetParam().Message)) << log.All();
  // When loading was refused this runs with a null file.
  GrannyReleaseFile(file);
  EXPECT_EQ(HeapLiveBlockCount(), liveBefore);
}

// Offsets below 32 lie in the magic block: 16 is the header size and 20 the header format. An
// offset written as 32 + k is byte k of the header, with the table offset at 12, the section count
// at 16, the root object's section and offset at 28 and 32, and the string database CRC at 56. In
// SectionCountPastHeader, 40 records would need 72 + 40 * 44 = 1832 bytes where the header has
// 160.
const damage Damages[] = {
    {"ShortMagic", [](auto& b, auto&) { b.resize(20); }, "Unable to read magic value"},
    {"UnknownMagic", [](auto& b, auto&) { b[3] ^= 0xff; }, "File is not a Granny file"},
    {"HeaderFormat", [](auto& b, auto&) { Set32(b, 20, 1); }, "File has an unrecognized header format (1)"},
    {"TruncatedHeader", [](auto& b, auto&) { b.resize(120); }, "Unable to read file header"},
    {"HugeHeaderSize", [](auto& b, auto&) { Set32(b, 16, 0xFFFFFFF0u); }, "header size"},
    {"SectionCountPastHeader", [](auto& b, auto&) { Set32(b, 32 + 16, 40); }, "does not fit its header"},
    {"MisalignedTable", [](auto& b, auto&) { Set32(b, 32 + 12, 74); }, "not a multiple of 4"},
    {"OldHeaderOddTable", [](auto& b, auto&) { Set32(b, 32 + 12, 41); }, "Parameter check failed"},
    {"StringDatabase", [](auto& b, auto&) { Set32(b, 32 + 56, 0x1234); }, "string database"},
    {"AlignmentZero", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 4), 0); }, "invalid alignment"},
    {"AlignmentNotPowerOfTwo", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 4), 24); },
     "invalid alignment"},
    {"AlignmentHuge", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 4), 1u << 20); },
     "invalid alignment"},
    {"DataPastEnd",
     [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 1), static_cast<uint32_t>(b.size()) - 8); },
     "outside the file"},
    {"StoredLargerThanExpanded",
     [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 3), Get32(b, SectionField(w, 0, 2)) - 8); },
     "expands to only"},
    {"HugeExpandedSize", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 3), 0xFFFFFFFFu); },
     "more than this"},
    // Under the one-section cap, but far more than a small file's bytes can expand to.
    {"SectionPastTheFileBudget", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 3), 900u << 20); },
     "more than a file of"},
    {"SectionsTogetherPastTheFileBudget",
     [](auto& b, auto& w) {
       // The two sections claim 40 MiB together, and the second one stores no bytes at all.
       Set32(b, SectionField(w, 0, 3), 20u << 20);
       Set32(b, SectionField(w, 1, 3), 20u << 20);
     },
     "more than a file of"},
    // Decoded a symbol at a time: a few stored bytes may not claim megabytes.
    {"ArithmeticSectionPastItsBudget",
     [](auto& b, auto& w) {
       // The stored bytes are not an arithmetic-coded stream, so the size has to be refused before
       // decoding starts.
       Set32(b, SectionField(w, 0, 0), GrannyZodev0Compression);
       // 4 MiB is half of what the sparse section test gets accepted for plain data, so this row
       // depends on the tighter limit for arithmetic coding.
       Set32(b, SectionField(w, 0, 3), 4u << 20);
     },
     "Arithmetic-coded sections expand"},
    {"UnknownCompression", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 0), 9); },
     "Unrecognized compression type 9"},
    {"FixupSlotPastSection",
     [](auto& b, auto& w) { Set32(b, w.FixupArrayOffsets[0], Get32(b, SectionField(w, 0, 3)) - 4); },
     "pointer fix-up outside"},
    {"FixupTargetSection", [](auto& b, auto& w) { Set32(b, w.FixupArrayOffsets[0] + 4, 7); },
     "pointer fix-up outside"},
    {"FixupTargetOffset", [](auto& b, auto& w) { Set32(b, w.FixupArrayOffsets[0] + 8, 0x7FFFFFF0u); },
     "pointer fix-up outside"},
    {"FixupCountPastFile", [](auto& b, auto& w) { Set32(b, SectionField(w, 0, 8), 0x20000000u); },
     "does not fit the file"},
    {"RootSectionOutOfRange", [](auto& b, auto&) { Set32(b, 32 + 28, 9); }, "no root object"},
    {"RootOffsetOutOfRange", [](auto& b, auto&) { Set32(b, 32 + 32, 0x00FFFFFF); }, "no root object"},
    {"RootInEmptySection", [](auto& b, auto&) { Set32(b, 32 + 28, 1); }, "no root object"},
    {"RootNearSectionEnd", [](auto& b, auto& w) { Set32(b, 32 + 32, Get32(b, SectionField(w, 0, 3)) - 20); },
     "does not lie within"},
    {"ArrayCountBeyondSection",
     [](auto& b, auto& w) { Set32(b, w.SectionDataOffsets[0] + w.RootObjectOffset + 24, 100000); },
     "does not lie within"},
    {"NegativeArrayCount",
     [](auto& b, auto& w) { Set32(b, w.SectionDataOffsets[0] + w.RootObjectOffset + 24, 0xFFFFFFFFu); },
     "does not lie within"},
};

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, FileRefusal, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace animation
