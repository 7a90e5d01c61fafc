// Member kinds, type sizes, comparisons, lookup and byte-order reversal.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/DataType.h"
#include "animation/Transform.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Builds small member arrays by hand and checks the sizes, matches, lookups, defaults and byte
// swaps the library derives from them. Each array is a run of MEMBER entries closed by END_MEMBER,
// and the calls walk it from the first entry to that end marker, going into sub types where a
// member has one. Objects are plain byte buffers laid out with no gaps, so an expected offset is
// the sum of the sizes before it. Tests that expect a complaint create a log_capture first and
// then inspect what it collected.
#define MEMBER(kind, name, sub, width) {Granny##kind, name, sub, width, {0, 0, 0}, 0}
#define END_MEMBER {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

const granny_data_type_definition EmptyType[] = {END_MEMBER};
const granny_data_type_definition Vec3Type[] = {MEMBER(Real32Member, "V", nullptr, 3), END_MEMBER};

TEST(TypeSizes, MembersArePackedBackToBack) {
  struct row {
    granny_data_type_definition Member;
    int32_t Size;
  };
  // Sizes assume 8-byte pointers. An array reference is a 4-byte count plus a pointer, 12 bytes; a
  // variant reference is two pointers, 16; a variant array adds a count to those, 20. For plain
  // values the width multiplies the element size, with 0 and 1 both meaning a single element, so
  // Real32 with width 0 is 4 bytes and with width 3 is 12. The inline row holds two 12-byte
  // Vec3Type values, giving 24.
  const row rows[] = {
      {MEMBER(ReferenceToArrayMember, "A", Vec3Type, 0), 12},
      {MEMBER(ArrayOfReferencesMember, "A", Vec3Type, 0), 12},
      {MEMBER(VariantReferenceMember, "A", nullptr, 0), 16},
      {MEMBER(ReferenceToVariantArrayMember, "A", nullptr, 0), 20},
      {MEMBER(StringMember, "A", nullptr, 0), 8},
      {MEMBER(TransformMember, "A", nullptr, 0), 68},
      {MEMBER(Real32Member, "Origin", nullptr, 3), 12},
      {MEMBER(Real32Member, "Origin", nullptr, 0), 4},
      {MEMBER(Real32Member, "Origin", nullptr, 1), 4},
      {MEMBER(Int16Member, "A", nullptr, 5), 10},
      {MEMBER(UInt8Member, "A", nullptr, 3), 3},
      {MEMBER(InlineMember, "A", Vec3Type, 2), 24},
      {MEMBER(EmptyReferenceMember, "A", nullptr, 0), 8},
  };
  for (const row& r : rows) EXPECT_EQ(GrannyMemberStorageSize(&r.Member), r.Size) << GrannyMemberKindName(r.Member.Kind);
  EXPECT_EQ(GrannyTypeStorageSize(EmptyType), 0);
  // The end marker is part of the definition's own size, so a type with no members still takes one
  // 44-byte entry while its objects take 0 bytes.
  EXPECT_EQ(GrannyTypeDefinitionBytes(EmptyType), 44);
  const granny_data_type_definition mixed[] = {MEMBER(ReferenceToArrayMember, "A", Vec3Type, 0),
                                               MEMBER(Int32Member, "B", nullptr, 0), END_MEMBER};
  int32_t b = 0;
  granny_variant_member found;
  // Holds the 12-byte array reference plus the 4-byte integer. The lookup only computes an address
  // inside it, so the bytes need no initial value.
  uint8_t object[16];
  ASSERT_TRUE(GrannyFindMemberOfType(mixed, object, "b", &found));
  // Turns the returned address into an offset. The result 12 proves that B follows A directly;
  // natural alignment of an 8-byte pointer would have moved it to 16.
  b = static_cast<int32_t>(static_cast<uint8_t*>(found.Value) - object);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(GrannyTypeSwapUnits(mixed), 4);
  // The second argument is the pointer width in bits: a string is one pointer, so 32 gives 4
  // bytes, and the unsupported width 16 gives 0.
  EXPECT_EQ(GrannyMemberKindSize(GrannyStringMember, 32), 4);
  EXPECT_EQ(GrannyMemberKindSize(GrannyStringMember, 16), 0);
  EXPECT_TRUE(GrannyIsNotPowerOfTwo(12));
  // Zero is not reported as a bad value, so a caller that cannot accept zero has to check for it
  // separately.
  EXPECT_FALSE(GrannyIsNotPowerOfTwo(0));
}

TEST(TypeSizes, ContractViolationsAreLoggedAndTolerated) {
  testing::log_capture log;
  // A string member cannot be widened, so its width of 4 is ignored and it counts as one element.
  const granny_data_type_definition widened = MEMBER(StringMember, "S", nullptr, 4);
  EXPECT_EQ(GrannyMemberElementCount(&widened), 1);
  const granny_data_type_definition noSubType = MEMBER(InlineMember, "I", nullptr, 0);
  EXPECT_EQ(GrannyMemberUnitSize(&noSubType), 0);
  // An inline member's size depends on its sub type, which the kind alone does not carry, so the
  // answer is 0. This call and the two above log one message each, giving the three expected
  // below.
  EXPECT_EQ(GrannyMemberKindSize(GrannyInlineMember, 64), 0);
  EXPECT_EQ(log.Messages().size(), 3u);
  EXPECT_EQ(log.Messages()[0].Origin, DataTypeLogMessage);
}

TEST(TypeSizes, SelfInliningTypeStopsAtTheDepthLimit) {
  testing::log_capture log;
  granny_data_type_definition loop[] = {MEMBER(InlineMember, "Self", nullptr, 0), END_MEMBER};
  // The array has to exist before it can point at itself, which is why it is not const. Inlining
  // itself would go on forever; the depth limit cuts the recursion, and since no level holds a
  // plain value the total stays 0.
  loop[0].SubType = loop;
  EXPECT_EQ(GrannyTypeStorageSize(loop), 0);
  EXPECT_FALSE(log.Messages().empty());
}

// NamedA and NamedB agree in kinds and widths and differ only in names, so any difference in a
// result comes from how names are treated.
const granny_data_type_definition NamedA[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                              MEMBER(Int32Member, "Index", nullptr, 0), END_MEMBER};
const granny_data_type_definition NamedB[] = {MEMBER(Real32Member, "Place", nullptr, 3),
                                              MEMBER(Int32Member, "Number", nullptr, 0), END_MEMBER};

TEST(TypeComparison, NamesMatterOnlyForTheNamedForm) {
  EXPECT_TRUE(GrannyTypesMatchStructurally(NamedA, NamedB));
  // The result points into the first array, just past the matched members; here that is NamedA's
  // end marker at index 2.
  EXPECT_EQ(GrannyMatchTypePrefix(NamedA, NamedB, false), NamedA + 2);
  EXPECT_FALSE(GrannyDataTypesMatch(NamedA, NamedB));
  EXPECT_TRUE(GrannyDataTypesMatch(NamedA, NamedA));
  EXPECT_FALSE(GrannyTypesMatchStructurally(NamedA, nullptr));
  EXPECT_FALSE(GrannyTypesMatchStructurally(NamedA, Vec3Type));
  // Even identical types are refused when the third argument is that same type.
  EXPECT_FALSE(GrannyTypesMatchExcept(NamedA, NamedA, NamedA));
  // The callback follows the strcmp convention, where 0 means equal, so it accepts every pair of
  // names.
  EXPECT_TRUE(GrannyTypesMatchUsing(NamedA, NamedB, [](const char*, const char*) { return 0; }));
}

TEST(TypeComparison, SelfReferencingTypesTerminate) {
  granny_data_type_definition bone[] = {MEMBER(StringMember, "Name", nullptr, 0),
                                        MEMBER(ReferenceToArrayMember, "Children", nullptr, 0), END_MEMBER};
  // Each type refers back to itself through Children. Comparing bone with a separate copy matters
  // because the two addresses differ, so pointer equality alone cannot end the recursion.
  bone[1].SubType = bone;
  granny_data_type_definition copy[] = {MEMBER(StringMember, "Name", nullptr, 0),
                                        MEMBER(ReferenceToArrayMember, "Children", nullptr, 0), END_MEMBER};
  copy[1].SubType = copy;
  EXPECT_TRUE(GrannyTypesMatchStructurally(bone, bone));
  EXPECT_TRUE(GrannyDataTypesMatch(bone, copy));
  // Changing one kind shows that the guard against endless recursion does not hide a real mismatch
  // next to the recursive member.
  copy[0].Kind = GrannyInt32Member;
  EXPECT_FALSE(GrannyTypesMatchStructurally(bone, copy));
}

TEST(TypeComparison, PrefixMatch) {
  const granny_data_type_definition full[] = {
      MEMBER(Real32Member, "Position", nullptr, 3), MEMBER(UInt8Member, "BoneIndices", nullptr, 4),
      MEMBER(Real32Member, "Normal", nullptr, 3), MEMBER(Real32Member, "Tangent", nullptr, 3), END_MEMBER};
  const granny_data_type_definition head[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                              MEMBER(UInt8Member, "BoneIndices", nullptr, 4),
                                              MEMBER(Real32Member, "Normal", nullptr, 3), END_MEMBER};
  const granny_data_type_definition other[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                               MEMBER(Real32Member, "Normal", nullptr, 3), END_MEMBER};
  const granny_data_type_definition longer[] = {
      MEMBER(Real32Member, "Position", nullptr, 3), MEMBER(UInt8Member, "BoneIndices", nullptr, 4),
      MEMBER(Real32Member, "Normal", nullptr, 3),   MEMBER(Real32Member, "Tangent", nullptr, 3),
      MEMBER(Real32Member, "Binormal", nullptr, 3), END_MEMBER};
  // The three members of head match, so the result is full + 3, the Tangent entry where the
  // uncovered part begins.
  EXPECT_EQ(GrannyMatchTypePrefix(full, head, false), full + 3);
  // Both arrays start with Position, but the second entries are UInt8 and Real32. A partial match
  // is not enough, so the result is null.
  EXPECT_EQ(GrannyMatchTypePrefix(full, other, false), nullptr);
  // The last argument decides whether the second type may continue after the first has ended. With
  // true the match stops at full's end marker, index 4; with false the extra Binormal makes it
  // fail.
  EXPECT_EQ(GrannyMatchTypePrefix(full, longer, true), full + 4);
  EXPECT_EQ(GrannyMatchTypePrefix(full, longer, false), nullptr);
}

TEST(TypeComparison, RemovedKindWarnsAndMatches) {
  testing::log_capture log;
  const granny_data_type_definition removed[] = {MEMBER(UnsupportedMemberType_Remove, "Old", nullptr, 0), END_MEMBER};
  // A second array with equal contents keeps the two addresses different, so the comparison has to
  // look at the members and reach the removed kind.
  const granny_data_type_definition same[] = {MEMBER(UnsupportedMemberType_Remove, "Old", nullptr, 0), END_MEMBER};
  EXPECT_TRUE(GrannyTypesMatchStructurally(removed, same));
  EXPECT_TRUE(log.Contains("Switchable types no longer supported"));
}

TEST(Lookup, FindMemberIgnoresCase) {
  const granny_data_type_definition type[] = {MEMBER(StringMember, "Name", nullptr, 0),
                                              MEMBER(Real32Member, "Scale", nullptr, 2),
                                              MEMBER(Int32Member, "Two-sided", nullptr, 0), END_MEMBER};
  uint8_t object[32];
  granny_variant_member found;
  ASSERT_TRUE(GrannyFindMemberOfType(type, object, "two-sided", &found));
  EXPECT_EQ(found.Member, type + 2);
  // Name takes 8 bytes and the two Scale floats take 8 more, which puts the third member at offset
  // 16.
  EXPECT_EQ(found.Value, object + 16);
  EXPECT_FALSE(GrannyFindMemberOfType(type, object, "missing", &found));
  // A failed lookup clears both fields, so the result of the earlier successful lookup does not
  // linger in the reused variable.
  EXPECT_EQ(found.Member, nullptr);
  EXPECT_EQ(found.Value, nullptr);
  // Passing null for the result turns the lookup into a plain existence check.
  EXPECT_TRUE(GrannyFindMemberOfType(type, object, "NAME", nullptr));
}

TEST(Defaults, TransformsAreIdentityAndTheRestZero) {
  const granny_data_type_definition type[] = {MEMBER(Int32Member, "A", nullptr, 2),
                                              MEMBER(TransformMember, "T", nullptr, 0),
                                              MEMBER(InlineMember, "V", Vec3Type, 2), END_MEMBER};
  uint8_t object[8 + 68 + 24];
  // The non-zero fill makes untouched bytes visible: a default that was not written would still
  // read as 0xAB.
  std::memset(object, 0xAB, sizeof(object));
  EXPECT_EQ(GrannyWriteObjectDefaults(type, object), static_cast<int32_t>(sizeof(object)));
  // The transform sits at offset 8, after the two integers, and is copied out before use so that
  // the buffer needs no particular alignment.
  granny_transform t;
  std::memcpy(&t, object + 8, 68);
  granny_transform identity;
  MakeIdentityTransform(&identity);
  EXPECT_EQ(std::memcmp(&t, &identity, 68), 0);
  EXPECT_EQ(LoadAt<int32_t>(object), 0);
  // The inline pair starts at 8 + 68 = 76, so offset 96 is the last float of the second vector and
  // shows that the defaults reach the end of the object.
  EXPECT_EQ(LoadAt<float>(object + 96), 0.0f);
  const granny_data_type_definition stringMember = MEMBER(StringMember, "S", nullptr, 0);
  EXPECT_TRUE(GrannyMemberHoldsReferences(&stringMember));
  EXPECT_FALSE(GrannyTypeHoldsReferences(type));
}

TEST(ByteOrder, MembersSwapInTheirUnits) {
  const granny_data_type_definition type[] = {MEMBER(ReferenceToArrayMember, "A", Vec3Type, 0),
                                              MEMBER(Real16Member, "H", nullptr, 2),
                                              MEMBER(UInt8Member, "B", nullptr, 2),
                                              MEMBER(ReferenceMember, "R", Vec3Type, 0), END_MEMBER};
  uint8_t object[12 + 4 + 2 + 8];
  for (size_t i = 0; i < sizeof(object); ++i) object[i] = static_cast<uint8_t>(i);
  uint8_t original[sizeof(object)];
  std::memcpy(original, object, sizeof(object));
  GrannyReverseObjectByteOrder(type, 1, object);
  // Offsets 0 to 11 reverse in groups of four, covering the count and both halves of the array
  // pointer. The two Real16 values at 12 to 15 reverse in pairs, single bytes at 16 and 17 stay
  // put, and so does the plain reference at 18 to 25.
  const uint8_t expected[] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 13, 12, 15, 14, 16, 17,
                              18, 19, 20, 21, 22, 23, 24, 25};
  EXPECT_EQ(std::memcmp(object, expected, sizeof(object)), 0);
  // Reversal is its own inverse, so a second pass has to restore the original bytes.
  GrannyReverseObjectByteOrder(type, 1, object);
  EXPECT_EQ(std::memcmp(object, original, sizeof(object)), 0);
}

}  // namespace
}  // namespace animation
