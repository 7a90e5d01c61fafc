// Files written by a big-endian platform, and the curves a loaded file carries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/Curve.h"
#include "animation/FileInfo.h"
#include "animation/tests/FixtureWriter.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Writes sample data as in-memory files with different byte orders, pointer sizes and
// compressions, loads them and compares the result with the source tree. The captured log shows
// which conversion a load went through. Other tests load damaged or unusable files and expect null
// with a specific message, and two of them also check that no heap block is left behind. The last
// test decodes the curves of a loaded file and of its source side by side. Loaded trees live
// inside the file object, so they're compared before it is released.
TEST(BigEndianFiles, LoadToTheSameTreeAsTheirNativeTwin) {
  for (uint32_t compression :
       {GrannyNoCompression, GrannyZodev0Compression, GrannyVoded1Compression, GrannyLZRansTripleCompression,
        GrannyLZRansCompression}) {
    SCOPED_TRACE(compression);
    fixture::sample_tree tree;
    fixture::write_options options;
    options.BigEndian = true;
    options.Compression = compression;
    options.SectionCount = 2;
    const void* vertices = tree.Root.VertexDatas[0]->Vertices.Items;
    // The vertex array alone goes to section 1 and everything else to section 0, so both sections
    // have data to convert. The lambda captures by reference, so vertices must stay alive until
    // WriteFile returns.
    options.SectionOf = [&](const void* p) { return p == vertices ? 1 : 0; };
    fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
    testing::log_capture log;
    granny_file* file = fixture::ReadFromMemory(written.Bytes);
    ASSERT_NE(file, nullptr) << log.All();
    EXPECT_TRUE(log.Contains("Endian mismatch between current platform and source"));
    EXPECT_EQ(file->IsByteReversed, 1);
    // The mark is kept per section, so each of the two is checked.
    EXPECT_EQ(file->Marshalled[0], 1);
    EXPECT_EQ(file->Marshalled[1], 1);
    granny_file_info* info = GrannyGetFileInfoTree(file);
    ASSERT_NE(info, nullptr) << log.All();
    std::string difference;
    EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;
    GrannyReleaseFile(file);
  }
}

TEST(BigEndianFiles, MarshallingRecordsAreChecked) {
  fixture::sample_tree tree;
  fixture::write_options options;
  options.BigEndian = true;
  fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
  // The first marshalling record follows the fix-up array; give it a count that runs past the section.
  uint32_t at = written.FixupArrayOffsets[0] + 12 * written.FixupCounts[0];
  // The damage is done to a copy, which lets the second case start again from intact bytes.
  std::vector<uint8_t> bytes = written.Bytes;
  // The file is big-endian, so the number is swapped before it is copied in; otherwise the loader
  // would read 0x00100000 as 0x00001000.
  uint32_t huge = Swap32(0x00100000u);
  std::memcpy(&bytes[at], &huge, 4);
  testing::log_capture log;
  // A refused load has to free whatever it had allocated by then, so the number of live blocks
  // must be the same afterwards.
  uint64_t live = HeapLiveBlockCount();
  EXPECT_EQ(fixture::ReadFromMemory(bytes), nullptr);
  EXPECT_TRUE(log.Contains("marshalling record outside the section")) << log.All();
  EXPECT_EQ(HeapLiveBlockCount(), live);
  // A type reference into nowhere is refused too.
  bytes = written.Bytes;
  uint32_t badSection = Swap32(5);
  // The count at the start of the record is intact again, so loading gets past the first check and
  // stops at the type reference, whose section number lies 8 bytes into the record.
  std::memcpy(&bytes[at + 8], &badSection, 4);
  // Clearing the log keeps the first refusal out of this load's failure output.
  log.Clear();
  EXPECT_EQ(fixture::ReadFromMemory(bytes), nullptr);
  EXPECT_TRUE(log.Contains("marshalling record with an invalid type")) << log.All();
}

TEST(PointerSizeConversion, ThirtyTwoBitFilesLoadToTheSameTree) {
  struct row {
    bool BigEndian;
    uint32_t Compression;
  };
  // The rows cover widening alone, widening together with a byte swap, and widening after
  // decompression.
  for (row r : {row{false, GrannyNoCompression}, row{true, GrannyNoCompression}, row{false, GrannyLZRansCompression}}) {
    SCOPED_TRACE(::testing::Message() << (r.BigEndian ? "big-endian" : "little-endian") << " type " << r.Compression);
    fixture::sample_tree tree;
    fixture::write_options options;
    options.PointerBits = 32;
    options.BigEndian = r.BigEndian;
    options.Compression = r.Compression;
    options.SectionCount = 2;
    const void* vertices = tree.Root.VertexDatas[0]->Vertices.Items;
    options.SectionOf = [&](const void* p) { return p == vertices ? 1 : 0; };
    fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root, options);
    animation::testing::log_capture log;
    granny_file* file = fixture::ReadFromMemory(written.Bytes);
    ASSERT_NE(file, nullptr) << log.All();
    EXPECT_TRUE(log.Contains("Converting pointer size from 32 to 64"));
    // This holds for the big-endian row too: a file whose pointers were widened doesn't carry the
    // flag, unlike the 64-bit big-endian files above, where it is 1.
    EXPECT_EQ(file->IsByteReversed, 0);
    granny_file_info* info = GrannyGetFileInfoTree(file);
    ASSERT_NE(info, nullptr) << log.All();
    std::string difference;
    EXPECT_TRUE(fixture::TreesEqual(GrannyFileInfoType, &tree.Root, info, &difference)) << difference;
    // An object reached twice is converted once.
    EXPECT_EQ(LoadAt<void*>(info->Materials), LoadAt<void*>(&info->Meshes[0]->MaterialBindings[0].Material));
    // The vertices are the only object sent to section 1, so they start at its base address.
    EXPECT_EQ(LoadAt<void*>(&info->VertexDatas[0]->Vertices.Items), file->Sections[1]);
    GrannyReleaseFile(file);
  }
}

TEST(PointerSizeConversion, EmptyRootTypeIsRefused) {
  // The end marker comes first, so the type has no members and gives the conversion nothing to
  // work on.
  static const granny_data_type_definition empty[] = {{GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}};
  // The writer takes an object address even for a type that describes no bytes.
  int32_t nothing = 0;
  fixture::write_options options;
  options.PointerBits = 32;
  fixture::written_file written = fixture::WriteFile(empty, &nothing, options);
  animation::testing::log_capture log;
  uint64_t live = HeapLiveBlockCount();
  EXPECT_EQ(fixture::ReadFromMemory(written.Bytes), nullptr);
  EXPECT_TRUE(log.Contains("Cannot convert Raw File types (empty type as root object type detected)")) << log.All();
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

// Stored types no writer produces, in files whose pointers are widened on loading.
TEST(PointerSizeConversion, EmptyTypeRepeatedPastTheObjectIsRefused) {
  // An empty type inlined once, its width then raised in the file far past anything the object's bytes
  // hold: copying it element by element would run for minutes.
  static constexpr granny_data_type_definition end{GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0};
  static const granny_data_type_definition nothing[] = {end};
  // Pad takes up no bytes however often it repeats, so the object is just the four bytes of Value,
  // and its size gives no hint of the raised width.
  static const granny_data_type_definition repeated[] = {{GrannyInlineMember, "Pad", nothing, 0, {0, 0, 0}, 0},
                                                         {GrannyInt32Member, "Value", nullptr, 0, {0, 0, 0}, 0}, end};
  int32_t value = 5;
  fixture::write_options options;
  options.PointerBits = 32;
  fixture::written_file written = fixture::WriteFile(repeated, &value, options);
  uint32_t rootType, width = 1u << 30;
  std::memcpy(&rootType, &written.Bytes[32 + 24], 4);
  // With 32-bit pointers a member definition starts with its type, name pointer and type pointer,
  // 4 bytes each, so the width of Pad lies at offset 12. The root type offset counts from the
  // start of section 0's data.
  std::memcpy(&written.Bytes[written.SectionDataOffsets[0] + rootType + 12], &width, 4);
  animation::testing::log_capture log;
  EXPECT_EQ(fixture::ReadFromMemory(written.Bytes), nullptr);
  EXPECT_TRUE(log.Contains("Failed to copy type")) << log.All();
}

TEST(FileCurves, LoadedCurvesDecodeLikeTheOriginals) {
  fixture::sample_tree tree;
  fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root);
  granny_file* file = fixture::ReadFromMemory(written.Bytes);
  ASSERT_NE(file, nullptr);
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr);
  const granny_track_group* loaded = info->TrackGroups[0];
  const granny_track_group* original = tree.Root.TrackGroups[0];
  for (int32_t t = 0; t < loaded->TransformTrackCount; ++t) {
    const granny_transform_track& a = loaded->TransformTracks[t];
    const granny_transform_track& b = original->TransformTracks[t];
    const granny_curve2* pairs[3][2] = {{&a.PositionCurve, &b.PositionCurve},
                                        {&a.OrientationCurve, &b.OrientationCurve},
                                        {&a.ScaleShearCurve, &b.ScaleShearCurve}};
    // These follow the order of pairs: position has 3 values, orientation 4 and scale-shear 3 x 3
    // = 9.
    const int32_t dimensions[3] = {3, 4, 9};
    for (int c = 0; c < 3; ++c) {
      const granny_curve2* curve = pairs[c][0];
      // A curve with no data object has no knots to compare, and it's skipped before the calls
      // below would have to read it.
      if (!LoadAt<void*>(&curve->CurveData.Object)) continue;
      // The check comes before the knots are read, and ASSERT ends the test if it fails, so
      // extraction never runs on a curve that didn't pass.
      ASSERT_TRUE(CurveIsSafeToSample(curve, dimensions[c])) << "track " << t << " curve " << c;
      int32_t n = GrannyCurveGetKnotCount(curve);
      // The counts must agree first, because n sizes the buffers and the extraction for both
      // sides.
      ASSERT_EQ(n, GrannyCurveGetKnotCount(pairs[c][1]));
      // Nine floats per knot is room for the widest curve. Narrower ones leave the tail at zero in
      // both vectors, so comparing whole vectors still works.
      std::vector<float> ka(n), kb(n), va(static_cast<size_t>(n) * 9), vb(va.size());
      GrannyCurveExtractKnotValues(curve, 0, n, ka.data(), va.data(), nullptr);
      GrannyCurveExtractKnotValues(pairs[c][1], 0, n, kb.data(), vb.data(), nullptr);
      // Exact equality is meant: both sides hold the same stored data and go through the same
      // decoder, so no tolerance is needed.
      EXPECT_EQ(ka, kb);
      EXPECT_EQ(va, vb);
    }
  }
  GrannyReleaseFile(file);
}

}  // namespace
}  // namespace animation
