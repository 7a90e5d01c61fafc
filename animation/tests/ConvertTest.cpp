// Object-tree conversion, value readings, member iteration and vertex arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animation/Convert.h"
#include "animation/Curve.h"
#include "animation/FileInfo.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Pastes Granny in front of the kind, so callers write Int32Member for GrannyInt32Member. A width
// of 0 is used for a single value, as in "Count"; a width of 3 on a Real32Member describes three
// floats in a row.
#define MEMBER(kind, name, sub, width) {Granny##kind, name, sub, width, {0, 0, 0}, 0}
// Closes a member list. The lists are passed on without a length, so each of them has to finish
// with this entry.
#define END_MEMBER {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

// Converts one value of a one-member source type into a one-member destination type.
template <typename Out, typename In>
Out ConvertOne(uint32_t fromKind, In value, uint32_t toKind) {
  // Both types name their one member "Value", so the two sides match by name and only the kinds
  // differ. Nothing ties In and Out to the kinds: the caller must pick C++ types of the width that
  // each kind describes, because the converter works on plain addresses.
  const granny_data_type_definition from[] = {{fromKind, "Value", nullptr, 0, {0, 0, 0}, 0}, END_MEMBER};
  const granny_data_type_definition to[] = {{toKind, "Value", nullptr, 0, {0, 0, 0}, 0}, END_MEMBER};
  // Starting from zero keeps the result defined even where a conversion writes nothing.
  Out out{};
  GrannyConvertObjectLayout(from, &value, to, &out, nullptr);
  return out;
}

TEST(ValueConversion, NumbersBetweenKinds) {
  // Halves round upward, as in floor(x + 0.5): 2.5 gives floor(3.0) = 3 and -2.5 gives floor(-2.0)
  // = -2. Rounding away from zero would give -3 for the second, rounding to even would give 2 for
  // the first.
  EXPECT_EQ((ConvertOne<int32_t>(GrannyReal32Member, 2.5f, GrannyInt32Member)), 3);
  EXPECT_EQ((ConvertOne<int32_t>(GrannyReal32Member, -2.5f, GrannyInt32Member)), -2);
  // Normal kinds map 1.0 to the largest stored value, 255 for eight unsigned bits and 32767 for
  // sixteen signed ones.
  EXPECT_EQ((ConvertOne<uint8_t>(GrannyReal32Member, 1.0f, GrannyNormalUInt8Member)), 255);
  EXPECT_EQ((ConvertOne<int16_t>(GrannyReal32Member, 1.0f, GrannyBinormalInt16Member)), 32767);
  // The stored byte is first read as a fraction and then rounded: 200 / 255 is about 0.78, which
  // becomes 1. In the signed case below, -100 / 127 is about -0.79 and becomes -1.
  EXPECT_EQ((ConvertOne<int32_t>(GrannyNormalUInt8Member, uint8_t(200), GrannyInt32Member)), 1);
  EXPECT_NEAR((ConvertOne<float>(GrannyNormalUInt8Member, uint8_t(200), GrannyReal32Member)), 200 / 255.0f, 1e-6f);
  EXPECT_EQ((ConvertOne<int32_t>(GrannyBinormalInt8Member, int8_t(-100), GrannyInt32Member)), -1);
  // Narrowing between integers keeps the low bits and does not clamp: 0x12345 loses its top digit
  // and leaves 0x2345.
  EXPECT_EQ((ConvertOne<uint16_t>(GrannyInt32Member, 0x12345, GrannyUInt16Member)), 0x2345);
  EXPECT_EQ((ConvertOne<uint16_t>(GrannyReal32Member, 1.5f, GrannyReal16Member)), 0x3E00);
  EXPECT_FLOAT_EQ((ConvertOne<float>(GrannyReal16Member, uint16_t(0xC000), GrannyReal32Member)), -2.0f);
  // NaN has no integer counterpart and a plain C++ cast of it is undefined, so the conversion has
  // to settle on 0 itself.
  EXPECT_EQ((ConvertOne<int32_t>(GrannyReal32Member, NAN, GrannyInt32Member)), 0);
  const char* text = "12.5";
  EXPECT_FLOAT_EQ((ConvertOne<float>(GrannyStringMember, text, GrannyReal32Member)), 12.5f);
  // Text read as an integer drops the fraction. It does not pass through the rounding used for
  // floats, which would turn 12.5 into 13.
  EXPECT_EQ((ConvertOne<int32_t>(GrannyStringMember, text, GrannyInt32Member)), 12);
}

TEST(ValueConversion, HalfFloats) {
  struct row {
    float Value;
    uint16_t Half;
  };
  // The rows sit on rounding borders. 65504 is the largest finite half, and 65520 lies midway to
  // 65536, so it becomes infinity. The smallest half is 2^-24: 2^-25 is exactly half of it and
  // rounds up to 1, while 2^-26 is a quarter and falls to 0.
  for (row r : {row{65520.0f, 0x7C00}, row{65504.0f, 0x7BFF}, row{std::ldexp(1.0f, -25), 0x0001},
                row{std::ldexp(1.0f, -26), 0x0000}, row{1.0f, 0x3C00}, row{-0.5f, 0xB800}, row{0.0f, 0}}) {
    EXPECT_EQ(GrannyRealToReal16(r.Value), r.Half) << r.Value;
  }
  EXPECT_FLOAT_EQ(GrannyReal16ToReal(0x3C00), 1.0f);
  EXPECT_FLOAT_EQ(GrannyReal16ToReal(0x0001), std::ldexp(1.0f, -24));
}

// The fields take 4 + 4 + 8 bytes with no gaps, so the natural C++ layout already agrees with the
// type list below.
struct source_record {
  int32_t Count;
  float Scale;
  char* Label;
};
const granny_data_type_definition SourceRecordType[] = {MEMBER(Int32Member, "Count", nullptr, 0),
                                                       MEMBER(Real32Member, "Scale", nullptr, 0),
                                                       MEMBER(StringMember, "Label", nullptr, 0), END_MEMBER};
#pragma pack(push, 1)
// Packed because the type list carries no offsets: members follow each other directly, which puts
// the Scale pointer at byte 4. Without the packing the compiler would move it to byte 8 and every
// later field would be read from the wrong place.
struct destination_record {
  float Count;
  char* Scale;
  int32_t Flags;
  char* Label;
};
#pragma pack(pop)
// Each member exercises a different rule: "count" matches "Count" despite its case, Scale turns
// from a number into text, Flags has no source, and Label keeps its kind.
const granny_data_type_definition DestinationRecordType[] = {
    MEMBER(Real32Member, "count", nullptr, 0), MEMBER(StringMember, "Scale", nullptr, 0),
    MEMBER(Int32Member, "Flags", nullptr, 0), MEMBER(StringMember, "Label", nullptr, 0), END_MEMBER};

TEST(TreeConversion, MembersMatchByNameAndNumbersBecomeText) {
  char label[] = "hero";
  source_record source{7, 1.5f, label};
  int32_t size = GetConvertedTreeSize(SourceRecordType, &source, DestinationRecordType);
  // The record itself, then the text of 1.5 with six decimals: 8 characters and a zero, rounded to 12.
  EXPECT_EQ(size, static_cast<int32_t>(sizeof(destination_record)) + 12);
  // The size written back by the conversion has to equal the one computed beforehand, since
  // callers may use either to describe the same block.
  int64_t reported = 0;
  auto* converted = static_cast<destination_record*>(ConvertTree(SourceRecordType, &source, DestinationRecordType, &reported));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(reported, size);
  EXPECT_FLOAT_EQ(converted->Count, 7.0f);
  EXPECT_STREQ(converted->Scale, "1.500000");
  // A destination member without a counterpart in the source comes out as zero.
  EXPECT_EQ(converted->Flags, 0);
  EXPECT_EQ(converted->Label, label);  // same kind: shared, not copied
  // One free releases the record and the generated text, because both lie in the single block
  // whose size was checked. The label is outside it and still belongs to the local array.
  ANIM_FREE(converted);
}

struct leaf {
  int32_t Value;
};
// Described members cover 8 + 8 + 4 = 20 bytes, although sizeof may add padding at the end. Sizes
// expected from the converter therefore use 20.
struct branch {
  leaf* First;
  leaf* Second;
  int32_t Extra;
};
const granny_data_type_definition LeafType[] = {MEMBER(Int32Member, "Value", nullptr, 0), END_MEMBER};
// Adds one member that LeafType lacks. That is enough to make a leaf count as changed and be
// rebuilt, with Added set to zero.
const granny_data_type_definition WideLeafType[] = {MEMBER(Int32Member, "Value", nullptr, 0),
                                                   MEMBER(Int32Member, "Added", nullptr, 0), END_MEMBER};
const granny_data_type_definition BranchType[] = {MEMBER(ReferenceMember, "First", LeafType, 0),
                                                 MEMBER(ReferenceMember, "Second", LeafType, 0),
                                                 MEMBER(Int32Member, "Extra", nullptr, 0), END_MEMBER};
const granny_data_type_definition WideBranchType[] = {MEMBER(ReferenceMember, "First", WideLeafType, 0),
                                                     MEMBER(ReferenceMember, "Second", WideLeafType, 0),
                                                     MEMBER(Int32Member, "Extra", nullptr, 0), END_MEMBER};

TEST(TreeConversion, UnchangedSubtreesAreSharedAndChangedOnesCopiedOnce) {
  leaf shared{41};
  branch root{&shared, &shared, 9};
  // Same types below the root: only the root is copied.
  void* same = ConvertTree(BranchType, &root, BranchType, nullptr);
  ASSERT_NE(same, nullptr);
  // The new root still points at the original leaf, so the result borrows from its source and must
  // not outlive it.
  EXPECT_EQ(LoadAt<leaf*>(same), &shared);
  ANIM_FREE(same);
  // A changed leaf type: one copy for both references.
  int64_t size = 0;
  uint8_t* wide = static_cast<uint8_t*>(ConvertTree(BranchType, &root, WideBranchType, &size));
  ASSERT_NE(wide, nullptr);
  // The root takes 20 bytes and a widened leaf 8. Two separate leaf copies would have given 36.
  EXPECT_EQ(size, 20 + 8);
  auto* first = LoadAt<int32_t*>(wide);
  // References that shared an object before the conversion share its copy afterwards, so identity
  // between pointers survives.
  EXPECT_EQ(first, LoadAt<int32_t*>(wide + 8));
  EXPECT_NE(static_cast<void*>(first), static_cast<void*>(&shared));
  EXPECT_EQ(first[0], 41);
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(LoadAt<int32_t>(wide + 16), 9);
  ANIM_FREE(wide);
}

TEST(TreeConversion, OneObjectReferredToAsTwoTypesIsRefused) {
  // Both references reach one leaf; the destination reads the second one as a record of a pointer, which
  // the converted leaf is not.
  const granny_data_type_definition holderType[] = {MEMBER(ReferenceMember, "Inner", WideBranchType, 0), END_MEMBER};
  // Both members have the same source type, so the conflict comes only from the destination, which
  // asks for one leaf in two shapes.
  const granny_data_type_definition from[] = {MEMBER(ReferenceMember, "A", LeafType, 0),
                                              MEMBER(ReferenceMember, "B", LeafType, 0), END_MEMBER};
  const granny_data_type_definition to[] = {MEMBER(ReferenceMember, "A", WideLeafType, 0),
                                            MEMBER(ReferenceMember, "B", holderType, 0), END_MEMBER};
  leaf shared{41};
  leaf* source[2] = {&shared, &shared};
  // The capture has to exist before the conversion runs, because the message is written during
  // that call.
  testing::log_capture log;
  EXPECT_EQ(ConvertTree(from, source, to, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("two different types")) << log.All();
}

#pragma pack(push, 1)
// Packed to 12 bytes with Next at byte 4, to agree with a type list that leaves no gaps.
struct cyclic {
  int32_t Id;
  cyclic* Next;
};
#pragma pack(pop)

TEST(TreeConversion, CyclesConvertEachObjectOnce) {
  granny_data_type_definition from[] = {MEMBER(Int32Member, "Id", nullptr, 0),
                                        MEMBER(ReferenceMember, "Next", nullptr, 0), END_MEMBER};
  // The list refers to itself, so the link is set once the array exists, and the array cannot be
  // const.
  from[1].SubType = from;
  granny_data_type_definition to[] = {MEMBER(ReferenceMember, "Next", nullptr, 0),
                                      MEMBER(Int32Member, "Id", nullptr, 0), END_MEMBER};
  to[0].SubType = to;
  cyclic a{1, nullptr}, b{2, &a};
  a.Next = &b;
  int64_t size = 0;
  uint8_t* out = static_cast<uint8_t*>(ConvertTree(from, &a, to, &size));
  ASSERT_NE(out, nullptr);
  // Two objects of 12 bytes each. A converter that followed Next without remembering visited
  // objects would not come to an end here.
  EXPECT_EQ(size, 24);
  uint8_t* second = LoadAt<uint8_t*>(out);
  EXPECT_EQ(second, out + 12);
  // The destination lists Next first, so Id has moved from byte 0 to byte 8, behind the pointer.
  EXPECT_EQ(LoadAt<int32_t>(second + 8), 2);
  // The second copy points back to the first copy and not to the source object, which closes the
  // cycle inside the new block.
  EXPECT_EQ(LoadAt<uint8_t*>(second), out);
  ANIM_FREE(out);
}

TEST(TreeConversion, ArraysOfChangedElementsAreRebuilt) {
  leaf leaves[3] = {{1}, {2}, {3}};
  // The first slot points into the middle of the Items array and the second is null, so the
  // pointer array covers an object that is also an array element as well as an empty slot.
  leaf* pointers[2] = {&leaves[2], nullptr};
#pragma pack(push, 1)
  // An array member occupies a 32-bit count followed by a pointer, 12 bytes in all. The type lists
  // name only the array, so the counts appear here as fields but not as members there.
  struct holder {
    int32_t Count;
    leaf* Items;
    int32_t PointerCount;
    leaf** Pointers;
  } source{3, leaves, 2, pointers};
#pragma pack(pop)
  const granny_data_type_definition from[] = {MEMBER(ReferenceToArrayMember, "Items", LeafType, 0),
                                              MEMBER(ArrayOfReferencesMember, "Pointers", LeafType, 0), END_MEMBER};
  const granny_data_type_definition to[] = {MEMBER(ReferenceToArrayMember, "Items", WideLeafType, 0),
                                            MEMBER(ArrayOfReferencesMember, "Pointers", WideLeafType, 0), END_MEMBER};
  uint8_t* out = static_cast<uint8_t*>(ConvertTree(from, &source, to, nullptr));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(LoadAt<int32_t>(out), 3);
  auto* items = LoadAt<int32_t*>(out + 4);
  // A widened leaf is two integers, so element 2 begins at index 2 * 2 = 4.
  EXPECT_EQ(items[2 * 2], 3);
  EXPECT_EQ(LoadAt<int32_t>(out + 12), 2);
  // The second member starts at byte 12 with its count, which leaves its pointer at byte 16.
  auto** slots = LoadAt<int32_t**>(out + 16);
  EXPECT_EQ(slots[0][0], 3);
  EXPECT_EQ(slots[1], nullptr);
  ANIM_FREE(out);
}

TEST(TreeConversion, ObjectsAfterOddSizedArraysStayAligned) {
  // Three converted bytes come before the converted leaf, whose 32-bit value is read in place.
  const granny_data_type_definition signedByte[] = {MEMBER(Int8Member, "Value", nullptr, 0), END_MEMBER};
  // Differs from the signed type only in kind, which forces the byte array to be rebuilt instead
  // of shared.
  const granny_data_type_definition unsignedByte[] = {MEMBER(UInt8Member, "Value", nullptr, 0), END_MEMBER};
  int8_t bytes[3] = {1, 2, 3};
  leaf single{7};
#pragma pack(push, 1)
  struct holder {
    int32_t Count;
    int8_t* Items;
    leaf* Leaf;
  } source{3, bytes, &single};
#pragma pack(pop)
  const granny_data_type_definition from[] = {MEMBER(ReferenceToArrayMember, "Bytes", signedByte, 0),
                                              MEMBER(ReferenceMember, "Leaf", LeafType, 0), END_MEMBER};
  const granny_data_type_definition to[] = {MEMBER(ReferenceToArrayMember, "Bytes", unsignedByte, 0),
                                            MEMBER(ReferenceMember, "Leaf", WideLeafType, 0), END_MEMBER};
  uint8_t* out = static_cast<uint8_t*>(ConvertTree(from, &source, to, nullptr));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(LoadAt<uint8_t*>(out + 4)[2], 3);
  auto* converted = LoadAt<int32_t*>(out + 12);
  // The root takes 12 + 8 = 20 bytes, so three bytes placed right behind it end at 23. The leaf
  // has to skip to a multiple of 4 before its integers can be read through an ordinary pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(converted) % 4, 0u);
  EXPECT_EQ(converted[0], 7);
  ANIM_FREE(out);
}

TEST(TreeConversion, OlderCurvesBecomeFloatCurves) {
  const granny_data_type_definition oldCurve[] = {MEMBER(Int32Member, "Degree", nullptr, 0),
                                                  MEMBER(ReferenceToArrayMember, "Knots", GrannyReal32Type, 0),
                                                  MEMBER(ReferenceToArrayMember, "Controls", GrannyReal32Type, 0),
                                                  END_MEMBER};
  // The curve is an inline member, so its fields follow the name pointer directly, as the packed
  // struct below lays them out.
  const granny_data_type_definition oldTrack[] = {MEMBER(StringMember, "Name", nullptr, 0),
                                                  MEMBER(InlineMember, "PositionCurve", oldCurve, 0), END_MEMBER};
#pragma pack(push, 1)
  struct {
    const char* Name;
    int32_t Degree;
    int32_t KnotCount;
    float* Knots;
    int32_t ControlCount;
    float* Controls;
  } track;
#pragma pack(pop)
  float knots[4] = {0, 1, 2, 3};
  float controls[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  // The old form stores no dimension. It follows from the counts: 12 controls over 4 knots make 3
  // values per knot.
  track = {"Bip01", 2, 4, knots, 12, controls};
  auto* converted = static_cast<granny_transform_track*>(ConvertTree(oldTrack, &track, GrannyTransformTrackType, nullptr));
  ASSERT_NE(converted, nullptr);
  EXPECT_STREQ(converted->Name, "Bip01");
  const granny_curve2* curve = &converted->PositionCurve;
  // Passing true also demands that the format byte inside the curve data agrees with the data's
  // type.
  ASSERT_TRUE(GrannyCurveIsFormatValid(curve, true));
  EXPECT_TRUE(GrannyCurveIsFormatDaK32fC32f(curve));
  EXPECT_EQ(GrannyCurveGetDegree(curve), 2);
  EXPECT_EQ(GrannyCurveGetKnotCount(curve), 4);
  EXPECT_EQ(GrannyCurveGetDimension(curve), 3);
  EXPECT_EQ(LoadAt<float*>(&GrannyCurveGetFloatData(curve)->Knots), knots);  // the arrays stay shared
  // The old track has no orientation curve, so that handle stays empty.
  EXPECT_EQ(LoadAt<void*>(&converted->OrientationCurve.CurveData.Object), nullptr);
  ANIM_FREE(converted);
}

TEST(TreeConversion, DeleteMemberShiftsTypeAndObject) {
  granny_data_type_definition type[] = {MEMBER(Int32Member, "A", nullptr, 0), MEMBER(Int16Member, "B", nullptr, 0),
                                        MEMBER(Int32Member, "C", nullptr, 0), END_MEMBER};
  // A, B and C lie at bytes 0, 4 and 6, ten bytes in total without padding.
  uint8_t object[10];
  StoreAt<int32_t>(object, 1);
  StoreAt<int16_t>(object + 4, 2);
  StoreAt<int32_t>(object + 6, 3);
  // Removal edits the type list and the object together. C moves from byte 6 to byte 4, over the
  // place of B, so both must be writable and must belong to each other. The name is matched
  // without regard to case.
  EXPECT_TRUE(GrannyDeleteMemberFromType(type, object, "b"));
  EXPECT_EQ(GrannyTypeMemberCount(type), 2);
  EXPECT_STREQ(type[1].Name, "C");
  EXPECT_EQ(LoadAt<int32_t>(object + 4), 3);
  EXPECT_FALSE(GrannyDeleteMemberFromType(type, object, "B"));
  testing::log_capture log;
  // "A" is still in the list, so it is the null object that gets the call refused.
  EXPECT_FALSE(GrannyDeleteMemberFromType(type, nullptr, "A"));
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(MemberIterator, WalksInlineArraysAndPointerSlots) {
  const granny_data_type_definition vec[] = {MEMBER(Real32Member, "X", nullptr, 0),
                                             MEMBER(Real32Member, "Y", nullptr, 0), END_MEMBER};
  const granny_data_type_definition type[] = {MEMBER(InlineMember, "Points", vec, 3),
                                              MEMBER(ArrayOfReferencesMember, "Refs", vec, 0), END_MEMBER};
  // Three inline points of 8 bytes take 24, and the count and pointer of Refs take 12 more.
  uint8_t object[24 + 12];
  float point[2] = {1, 2};
  void* slots[2] = {point, nullptr};
  StoreAt<int32_t>(object + 24, 2);
  StoreAt<void*>(object + 28, slots);
  granny_member_iterator it, inner;
  IterateOverObject(type, object, &it);
  ASSERT_TRUE(IteratorIsValid(&it));
  IterateIntoMember(&it, &inner);
  EXPECT_EQ(inner.Mode, IterateArrayOfObjects);
  int elements = 0;
  // Walking an inline array moves the address by the element size, here two floats.
  for (; IteratorIsValid(&inner); AdvanceIterator(&inner), ++elements) EXPECT_EQ(inner.Address, object + 8 * elements);
  EXPECT_EQ(elements, 3);
  AdvanceIterator(&it);
  // The outer iterator steps over the whole inline array at once. Walking the inner iterator has
  // not moved it.
  EXPECT_EQ(it.Address, object + 24);
  IterateOverSubMembers(&it, &inner);
  EXPECT_EQ(inner.Mode, IterateArrayOfPointers);
  granny_member_iterator element;
  IterateOverElement(&inner, &element);
  EXPECT_TRUE(IteratorIsValid(&element));
  EXPECT_EQ(element.Address, reinterpret_cast<uint8_t*>(point));
  AdvanceIterator(&inner);
  // In this mode the address is that of the slot and not of the object it points to, so a step is
  // one pointer wide.
  EXPECT_EQ(inner.Address, reinterpret_cast<uint8_t*>(slots) + 8);
  IterateOverElement(&inner, &element);
  // A null slot yields an element iterator that is invalid from the start, so callers must test it
  // before use.
  EXPECT_FALSE(IteratorIsValid(&element));
  AdvanceIterator(&it);
  EXPECT_FALSE(IteratorIsValid(&it));
  testing::log_capture log;
  // The iterator passed here walks pointer slots and not members, so it has no sub-members to
  // offer and the call reports it.
  IterateOverSubMembers(&inner, &element);
  EXPECT_TRUE(log.Contains("Illegal iterator type (0) in IterateOverSubMembers"));
}

const granny_data_type_definition PNU[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                           MEMBER(Real32Member, "Normal", nullptr, 3),
                                           MEMBER(Real32Member, "UV", nullptr, 2), END_MEMBER};
const granny_data_type_definition PU[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                          MEMBER(Real32Member, "UV", nullptr, 2), END_MEMBER};
const granny_data_type_definition PNUC[] = {MEMBER(Real32Member, "Position", nullptr, 3),
                                            MEMBER(Real32Member, "Normal", nullptr, 3),
                                            MEMBER(Real32Member, "UV", nullptr, 2),
                                            MEMBER(UInt8Member, "Color", nullptr, 4), END_MEMBER};

TEST(VertexArrays, CopyPlans) {
  vertex_copy_entry plan[32];
  int32_t entries = 0;
  bool identical = true;
  // The plan takes the destination type first and the source second, the opposite of
  // GrannyConvertVertexArray. It holds one entry per destination member, and 32 is the room in the
  // array.
  ASSERT_TRUE(GrannyBuildVertexCopyPlan(PU, PNU, plan, 32, &entries, &identical));
  EXPECT_EQ(entries, 2);
  EXPECT_FALSE(identical);
  EXPECT_EQ(plan[0].SourceOffset, 0);
  EXPECT_EQ(plan[0].CopyBytes, 12);
  // UV starts at byte 24 in the source because the skipped Normal still takes its 12 bytes there.
  EXPECT_EQ(plan[1].SourceOffset, 24);
  EXPECT_EQ(plan[1].CopyBytes, 8);
  ASSERT_TRUE(GrannyBuildVertexCopyPlan(PNUC, PNU, plan, 32, &entries, &identical));
  // Color is missing from the source: nothing is copied, but the entry keeps its 4 destination
  // bytes so that they can be cleared.
  EXPECT_EQ(plan[3].CopyBytes, 0);
  EXPECT_EQ(plan[3].DestinationSize, 4);
  ASSERT_TRUE(GrannyBuildVertexCopyPlan(PNU, PNU, plan, 32, &entries, &identical));
  EXPECT_TRUE(identical);
  const granny_data_type_definition withString[] = {MEMBER(StringMember, "Position", nullptr, 0), END_MEMBER};
  EXPECT_FALSE(GrannyBuildVertexCopyPlan(withString, PNU, plan, 32, &entries, &identical));

  float source[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
  uint8_t destination[2][36];
  // The filler makes sure that the zero colour checked below was written by the conversion and was
  // not there before.
  std::memset(destination, 0xEE, sizeof(destination));
  GrannyConvertVertexArray(2, PNU, source, PNUC, destination);
  // Looking at the second vertex also checks the strides, 32 bytes in the source and 36 in the
  // destination.
  EXPECT_EQ(std::memcmp(destination[1], source[1], 32), 0);
  EXPECT_EQ(LoadAt<uint32_t>(destination[1] + 32), 0u);
  float narrow[2][5];
  GrannyConvertVertexArray(2, PNU, source, PU, narrow);
  EXPECT_EQ(narrow[1][3], 15.0f);
  // Kinds that differ take the general converter.
  const granny_data_type_definition halfPosition[] = {MEMBER(Real16Member, "Position", nullptr, 3), END_MEMBER};
  uint16_t halves[2][3];
  GrannyConvertVertexArray(2, PNU, source, halfPosition, halves);
  EXPECT_EQ(halves[0][0], 0x3C00);
}

// Directions change between three floats and one packed word when the layouts differ in kind; only members
// whose names say they are directions are packed.
TEST(VertexArrays, DirectionMembersArePackedAndUnpacked) {
  const granny_data_type_definition floats[] = {
      MEMBER(Real32Member, "Position", nullptr, 3), MEMBER(Real32Member, "Normal", nullptr, 3),
      MEMBER(Real32Member, "Binormal", nullptr, 3), MEMBER(Real32Member, "Tangent", nullptr, 3),
      MEMBER(Real32Member, "Colour", nullptr, 3), END_MEMBER};
  const granny_data_type_definition packed[] = {
      MEMBER(Real32Member, "Position", nullptr, 3), MEMBER(UInt32Member, "normal", nullptr, 0),
      MEMBER(UInt32Member, "Binormal", nullptr, 0), MEMBER(UInt32Member, "TANGENT", nullptr, 0),
      MEMBER(UInt32Member, "Colour", nullptr, 0), END_MEMBER};
  int32_t entries = 0;
  bool identical = false;
  vertex_copy_entry plan[32];
  // Floats and packed words cannot be copied byte for byte, so no plan exists and the conversions
  // below go through the general path.
  ASSERT_FALSE(GrannyBuildVertexCopyPlan(packed, floats, plan, 32, &entries, &identical));

  const float source[2][15] = {{1, 2, 3, 0, 0, 1, 1, 0, 0, 0, -1, 0, 7.9f, 0, 0},
                               {4, 5, 6, 1, -1, 0, 0, 1, 0, 0, 0, -1, 3, 0, 0}};
  struct packed_vertex {
    float Position[3];
    uint32_t Normal, Binormal, Tangent, Colour;
  } out[2];
  GrannyConvertVertexArray(2, floats, source, packed, out);
  // Ten bits per component, with x in the lowest. A component c is stored as (c + 1) * 511.5 with
  // the fraction cut: -1 gives 0, 0 gives 511 and 1 gives 1023.
  auto word = [](uint32_t x, uint32_t y, uint32_t z) { return x | y << 10 | z << 20; };
  EXPECT_EQ(out[0].Position[2], 3.0f);
  EXPECT_EQ(out[0].Normal, word(511, 511, 1023));
  EXPECT_EQ(out[0].Binormal, word(1023, 511, 511));
  EXPECT_EQ(out[0].Tangent, word(511, 0, 511));
  EXPECT_EQ(out[1].Normal, word(1023, 0, 511));
  // Not a direction: the general conversion turns the first float into an integer.
  EXPECT_EQ(out[0].Colour, 8u);
  EXPECT_EQ(out[1].Colour, 3u);

  float back[2][15];
  GrannyConvertVertexArray(2, packed, out, floats, back);
  for (int v = 0; v < 2; ++v) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back[v][c], source[v][c]);
    // Zero has no exact code. It is stored as 511 and comes back as 511 / 511.5 - 1, about -0.001,
    // which the tolerance allows.
    for (int c = 3; c < 12; ++c) EXPECT_NEAR(back[v][c], source[v][c], 0.002f) << "vertex " << v << " value " << c;
  }
  EXPECT_EQ(back[1][12], 3.0f);
  EXPECT_EQ(back[1][13], 0.0f);  // a single integer fills only the first float
}

TEST(VertexArrays, PackedUnitVectors) {
  // The input is not of unit length; components are packed one by one, so only their range from -1
  // to 1 matters.
  const float in[3] = {1, -1, 0};
  uint32_t word = 0;
  GrannyPackUnitVector10(in, &word);
  EXPECT_EQ(word & 1023, 1023u);
  EXPECT_EQ((word >> 10) & 1023, 0u);
  EXPECT_EQ((word >> 20) & 1023, 511u);
  EXPECT_EQ(word >> 30, 0u);
  float out[3];
  GrannyUnpackUnitVector10(word, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
  EXPECT_NEAR(out[2], -0.00098f, 1e-5f);
}

}  // namespace
}  // namespace animation
