// Member records that describe every record of a file and every vertex layout.
#pragma once

#include "animation/Base.h"

namespace animation {

// Type definitions are read in place from loaded file sections, so these numbers are part of the
// file format. Renumbering or inserting a value would change what existing files mean.
enum granny_member_kind : uint32_t {
  GrannyEndMember = 0,
  GrannyInlineMember = 1,
  GrannyReferenceMember = 2,
  GrannyReferenceToArrayMember = 3,
  GrannyArrayOfReferencesMember = 4,
  GrannyVariantReferenceMember = 5,
  GrannyUnsupportedMemberType_Remove = 6,
  GrannyReferenceToVariantArrayMember = 7,
  GrannyStringMember = 8,
  GrannyTransformMember = 9,
  GrannyReal32Member = 10,
  GrannyInt8Member = 11,
  GrannyUInt8Member = 12,
  GrannyBinormalInt8Member = 13,
  GrannyNormalUInt8Member = 14,
  GrannyInt16Member = 15,
  GrannyUInt16Member = 16,
  GrannyBinormalInt16Member = 17,
  GrannyNormalUInt16Member = 18,
  GrannyInt32Member = 19,
  GrannyUInt32Member = 20,
  GrannyReal16Member = 21,
  GrannyEmptyReferenceMember = 22,
  GrannyOnePastLastMemberType = 23,
};

#pragma pack(push, 1)
// A loaded section is cast straight to this struct, so field order and packing are fixed. The
// bytes add up as 4 + 8 + 8 + 4 + 12 + 8 = 44, which puts Name at offset 4 and SubType at 12. In a
// file the two pointers become usable only after the fix-ups have been applied.
struct granny_data_type_definition {
  uint32_t Kind;
  const char* Name;
  const granny_data_type_definition* SubType;
  int32_t Width;
  uint32_t Reserved[3];
  uint64_t ReservedWord;
};

// Value layouts of the reference-like kinds (64-bit pointers, packed).
template <typename T>
struct granny_array_ref {
  int32_t Count;
  // Packing puts this pointer at offset 4, directly behind Count, so its address may not be a
  // multiple of 8. Read it with LoadAt when only raw bytes are at hand.
  T* Items;
};
struct granny_variant {
  const granny_data_type_definition* Type;
  void* Object;
};
struct granny_variant_array {
  const granny_data_type_definition* Type;
  int32_t Count;
  void* Items;
};
#pragma pack(pop)
// Without the packing, padding would make these records 48, 16, 16 and 24 bytes on a 64-bit
// target, and overlaying them on file bytes would read the wrong fields. A failure here means a
// field or the pointer size changed.
static_assert(sizeof(granny_data_type_definition) == 44);
static_assert(sizeof(granny_array_ref<int>) == 12);
static_assert(sizeof(granny_variant) == 16);
static_assert(sizeof(granny_variant_array) == 20);

struct granny_member_kind_info {
  const char* KindName;
  int32_t Size32;
  int32_t Size64;
  int32_t SwapUnit;
  const char* CTypeName;
};
const granny_member_kind_info* GrannyMemberKindInfo(uint32_t kind);

constexpr int32_t MaximumInlineDepth = 64;

bool IsReferenceLikeKind(uint32_t kind);
int32_t GrannyMemberElementCount(const granny_data_type_definition* member);
int32_t GrannyMemberUnitSize(const granny_data_type_definition* member);
int32_t GrannyMemberStorageSize(const granny_data_type_definition* member);
int32_t GrannyMemberKindSize(uint32_t kind, int32_t pointerBits);
int32_t GrannyTypeStorageSize(const granny_data_type_definition* type);
int32_t GrannyTypeDefinitionBytes(const granny_data_type_definition* type);
int32_t GrannyTypeMemberCount(const granny_data_type_definition* type);
const char* GrannyMemberKindName(uint32_t kind);
const char* GrannyMemberKindCTypeName(uint32_t kind);
int32_t GrannyMemberSwapUnits(const granny_data_type_definition* member);
int32_t GrannyTypeSwapUnits(const granny_data_type_definition* type);
bool GrannyIsNotPowerOfTwo(uint64_t value);

int32_t GrannyWriteMemberDefault(const granny_data_type_definition* member, void* destination);
int32_t GrannyWriteObjectDefaults(const granny_data_type_definition* type, void* object);
bool GrannyMemberHoldsReferences(const granny_data_type_definition* member);
bool GrannyTypeHoldsReferences(const granny_data_type_definition* type);

using granny_name_comparer = int32_t (*)(const char* a, const char* b);
// A node belongs to whoever creates it, and the list frees nothing. The const links let each level
// of a recursion put its own node in front of its caller's.
struct type_compare_chain {
  const granny_data_type_definition* A;
  const granny_data_type_definition* B;
  const type_compare_chain* Next;
};
bool GrannyCompareTypesRecursive(const granny_data_type_definition* a, const granny_data_type_definition* b,
                                 granny_name_comparer comparer, const granny_data_type_definition* excluded,
                                 const type_compare_chain* chain);
bool GrannyTypesMatchStructurally(const granny_data_type_definition* a, const granny_data_type_definition* b);
bool GrannyTypesMatchExcept(const granny_data_type_definition* a, const granny_data_type_definition* b,
                            const granny_data_type_definition* excluded);
bool GrannyDataTypesMatch(const granny_data_type_definition* a, const granny_data_type_definition* b);
bool GrannyTypesMatchUsing(const granny_data_type_definition* a, const granny_data_type_definition* b,
                           granny_name_comparer comparer);
const granny_data_type_definition* GrannyMatchTypePrefix(const granny_data_type_definition* a,
                                                         const granny_data_type_definition* b, bool allowPartial);

struct granny_variant_member {
  const granny_data_type_definition* Member;
  void* Value;
};
bool GrannyFindMemberOfType(const granny_data_type_definition* type, void* object, const char* name,
                            granny_variant_member* result);

// Swaps in place, so the caller must know whether a record has been swapped already. For file
// sections, GrannyMarshallFileSection tracks this with the Marshalled flags.
void GrannyReverseObjectByteOrder(const granny_data_type_definition* type, int32_t objectCount, void* objects);

// Unaligned access to packed values.
template <typename T>
inline T LoadAt(const void* p) {
  // Copying bytes avoids a misaligned or wrongly typed access, which dereferencing a cast pointer
  // would risk. T must be trivially copyable.
  T v;
  __builtin_memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void StoreAt(void* p, T v) {
  // The number of bytes written follows from the type deduced for v: a void* writes 8, an int32_t
  // writes 4. Cast the argument when the slot has another width.
  __builtin_memcpy(p, &v, sizeof(T));
}

}  // namespace animation
