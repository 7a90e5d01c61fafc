/*
 * Walks type definitions, which are arrays of member records closed by GrannyEndMember, to size,
 * default, search, compare and byte-swap the objects they describe. A table supplies the facts for
 * each kind; member functions multiply them by the element count, and type functions combine the
 * members. An inline member leads from a member function back into a type function, so the two
 * groups recurse into each other under one thread-local depth limit. Objects are laid out without
 * padding, so a member's offset is the sum of the storage sizes before it. Type comparison follows
 * references too and ends cycles with a chain of the pairs still open.
 */
#include "animation/DataType.h"

#include <cstring>

namespace animation {

namespace {

// Indexed directly by kind, so the rows must keep the order of the enum. The numbers are the size
// with 32-bit pointers, the size with 64-bit pointers and the swap unit: an array reference is a
// 4-byte count plus a pointer, hence 8 and 12. InlineMember has size 0 because its size comes from
// its SubType.
const granny_member_kind_info KindTable[GrannyOnePastLastMemberType] = {
    {"EndMember", 0, 0, 0, ""},
    {"InlineMember", 0, 0, 0, ""},
    {"ReferenceMember", 4, 8, 0, "void *"},
    {"ReferenceToArrayMember", 8, 12, 4, "void *"},
    {"ArrayOfReferencesMember", 8, 12, 4, "void **"},
    {"VariantReferenceMember", 8, 16, 0, "void *"},
    {"__REMOVED", 0, 0, 0, "unsupported"},
    {"ReferenceToVariantArrayMember", 12, 20, 4, "void *"},
    {"StringMember", 4, 8, 4, "char *"},
    {"TransformMember", 68, 68, 4, "granny_transform"},
    {"Real32Member", 4, 4, 4, "granny_real32"},
    {"Int8Member", 1, 1, 1, "granny_int8"},
    {"UInt8Member", 1, 1, 1, "granny_uint8"},
    {"BinormalInt8Member", 1, 1, 1, "granny_int8"},
    {"NormalUInt8Member", 1, 1, 1, "granny_uint8"},
    {"Int16Member", 2, 2, 2, "granny_int16"},
    {"UInt16Member", 2, 2, 2, "granny_uint16"},
    {"BinormalInt16Member", 2, 2, 2, "granny_int16"},
    {"NormalUInt16Member", 2, 2, 2, "granny_uint16"},
    {"Int32Member", 4, 4, 4, "granny_int32"},
    {"UInt32Member", 4, 4, 4, "granny_uint32"},
    {"Real16Member", 2, 2, 2, "granny_real16"},
    {"EmptyReferenceMember", 4, 8, 0, "void *"},
};

const granny_member_kind_info UnknownKind = {"", 0, 0, 0, ""};

// Inline recursion is bounded so that a type inlining itself ends instead of overflowing the stack.
thread_local int32_t t_inlineDepth = 0;
// The counter rises before the test and falls in the destructor even when Ok is false, so a
// refused level leaves the count balanced. Keep the guard a named local that lives across the
// recursive call.
struct depth_guard {
  bool Ok;
  depth_guard() : Ok(++t_inlineDepth <= MaximumInlineDepth) {}
  ~depth_guard() { --t_inlineDepth; }
};

}  // namespace

// The result is never null: an out-of-range kind gets a row of zeros and empty strings, which lets
// callers dereference it unchecked.
const granny_member_kind_info* GrannyMemberKindInfo(uint32_t kind) {
  return kind < GrannyOnePastLastMemberType ? &KindTable[kind] : &UnknownKind;
}

bool IsReferenceLikeKind(uint32_t kind) {
  switch (kind) {
    case GrannyReferenceMember:
    case GrannyReferenceToArrayMember:
    case GrannyArrayOfReferencesMember:
    case GrannyVariantReferenceMember:
    case GrannyReferenceToVariantArrayMember:
    case GrannyStringMember:
    case GrannyEmptyReferenceMember:
      return true;
    default:
      return false;
  }
}

// A width of 0 or less means a single element, and a width of 3 means three. Reference kinds count
// as one whatever their width; a nonzero width there is reported and then ignored.
int32_t GrannyMemberElementCount(const granny_data_type_definition* member) {
  if (IsReferenceLikeKind(member->Kind)) {
    if (member->Width != 0) ANIM_PARAMETER_CHECK(DataTypeLogMessage);
    return 1;
  }
  return member->Width > 0 ? member->Width : 1;
}

// Size of one element in the 64-bit layout. An inline member with no SubType, or one nested too
// deeply, is reported and takes no space.
int32_t GrannyMemberUnitSize(const granny_data_type_definition* member) {
  if (member->Kind == GrannyInlineMember) {
    if (!member->SubType) {
      ANIM_PARAMETER_CHECK(DataTypeLogMessage);
      return 0;
    }
    depth_guard guard;
    if (!guard.Ok) {
      ANIM_PARAMETER_CHECK(DataTypeLogMessage);
      return 0;
    }
    return GrannyTypeStorageSize(member->SubType);
  }
  return GrannyMemberKindInfo(member->Kind)->Size64;
}

int32_t GrannyMemberStorageSize(const granny_data_type_definition* member) {
  // The product is formed in 64 bits so it can be clamped: 40,000,000 transforms of 68 bytes come
  // to 2,720,000,000, which would not fit in int32_t.
  int64_t size = static_cast<int64_t>(GrannyMemberUnitSize(member)) * GrannyMemberElementCount(member);
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

// Sizes a kind without a member record, for either pointer width; a string gives 4 or 8. Inline
// members are refused because their size depends on a SubType that is not available here.
int32_t GrannyMemberKindSize(uint32_t kind, int32_t pointerBits) {
  if (kind == GrannyInlineMember) {
    ANIM_PARAMETER_CHECK(DataTypeLogMessage);
    return 0;
  }
  if (pointerBits == 32) return GrannyMemberKindInfo(kind)->Size32;
  if (pointerBits == 64) return GrannyMemberKindInfo(kind)->Size64;
  return 0;
}

// Adds up members with no alignment gaps: three floats followed by a string take 12 + 8 = 20
// bytes. Structs described by a type must be packed to match. Null gives 0, and the sum stops at
// the int32_t maximum.
int32_t GrannyTypeStorageSize(const granny_data_type_definition* type) {
  if (!type) return 0;
  int64_t size = 0;
  for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
    size += GrannyMemberStorageSize(m);
    if (size > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int32_t>(size);
}

int32_t GrannyTypeMemberCount(const granny_data_type_definition* type) {
  int32_t n = 0;
  if (type)
    while (type[n].Kind != GrannyEndMember) ++n;
  return n;
}

// Counts 44 bytes per member record and includes the end marker, so three members give 44 * 4 =
// 176.
int32_t GrannyTypeDefinitionBytes(const granny_data_type_definition* type) {
  return type ? 44 * (GrannyTypeMemberCount(type) + 1) : 0;
}

const char* GrannyMemberKindName(uint32_t kind) { return GrannyMemberKindInfo(kind)->KindName; }
const char* GrannyMemberKindCTypeName(uint32_t kind) { return GrannyMemberKindInfo(kind)->CTypeName; }

int32_t GrannyMemberSwapUnits(const granny_data_type_definition* member) {
  if (member->Kind == GrannyInlineMember) {
    depth_guard guard;
    return guard.Ok ? GrannyTypeSwapUnits(member->SubType) : 0;
  }
  return GrannyMemberKindInfo(member->Kind)->SwapUnit;
}

// Swap units are 0, 1, 2 or 4, so they combine as bits. A type with an int16 and a float yields 2
// | 4 = 6, which is a mask of the units present and not a unit to swap by.
int32_t GrannyTypeSwapUnits(const granny_data_type_definition* type) {
  int32_t units = 0;
  if (type)
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) units |= GrannyMemberSwapUnits(m);
  return units;
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND clears that bit: 12 & 11
// leaves 8, giving true, while 8 & 7 leaves 0. Zero also returns false.
bool GrannyIsNotPowerOfTwo(uint64_t value) { return (value & (value - 1)) != 0; }

// Returns the bytes written, which callers use as the offset of the next member. The destination
// needs room for GrannyMemberStorageSize bytes.
int32_t GrannyWriteMemberDefault(const granny_data_type_definition* member, void* destination) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  if (member->Kind == GrannyInlineMember) {
    depth_guard guard;
    if (!guard.Ok || !member->SubType) return 0;
    int32_t written = 0;
    for (int32_t i = 0; i < GrannyMemberElementCount(member); ++i)
      written += GrannyWriteObjectDefaults(member->SubType, d + written);
    return written;
  }
  if (member->Kind == GrannyTransformMember) {
    // After the flags come a zero position, the quaternion 0, 0, 0, 1 and a 3x3 identity matrix.
    // Zero filling would give a transform that collapses everything, so this kind cannot use the
    // general path below.
    const float identity[17] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t written = 0;
    for (int32_t i = 0; i < GrannyMemberElementCount(member); ++i, written += 68) {
      std::memcpy(d + written, identity, 68);
      std::memset(d + written, 0, 4);  // flags
    }
    return written;
  }
  int32_t size = GrannyMemberStorageSize(member);
  std::memset(d, 0, size);
  return size;
}

int32_t GrannyWriteObjectDefaults(const granny_data_type_definition* type, void* object) {
  int32_t written = 0;
  if (type)
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m)
      written += GrannyWriteMemberDefault(m, static_cast<uint8_t*>(object) + written);
  return written;
}

// Plain references count only when they have a SubType describing the target. Strings and variants
// need none and count regardless, and an inline member counts if its own type does.
bool GrannyMemberHoldsReferences(const granny_data_type_definition* member) {
  switch (member->Kind) {
    case GrannyVariantReferenceMember:
    case GrannyReferenceToVariantArrayMember:
    case GrannyStringMember:
      return true;
    case GrannyReferenceMember:
    case GrannyReferenceToArrayMember:
    case GrannyArrayOfReferencesMember:
      return member->SubType != nullptr;
    case GrannyInlineMember: {
      depth_guard guard;
      return guard.Ok && GrannyTypeHoldsReferences(member->SubType);
    }
    default:
      return false;
  }
}

bool GrannyTypeHoldsReferences(const granny_data_type_definition* type) {
  if (type)
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m)
      if (GrannyMemberHoldsReferences(m)) return true;
  return false;
}

bool GrannyCompareTypesRecursive(const granny_data_type_definition* a, const granny_data_type_definition* b,
                                 granny_name_comparer comparer, const granny_data_type_definition* excluded,
                                 const type_compare_chain* chain) {
  // Tested before pointer equality, so the excluded type is refused even when both sides are that
  // same type.
  if (excluded && b == excluded) return false;
  if (a == b) return true;
  if (!a || !b) return false;
  // A pair already being compared further up the stack is taken as equal, which ends the recursion
  // for a type that refers to itself. A real difference is still found by the outer comparison of
  // that pair.
  for (const type_compare_chain* c = chain; c; c = c->Next)
    if ((c->A == a && c->B == b) || (c->A == b && c->B == a)) return true;
  // Records the starts of both types before the loop advances a and b, since a SubType that loops
  // back points to a start. The link lives on the stack and is passed only to deeper calls.
  type_compare_chain link{a, b, chain};
  for (;; ++a, ++b) {
    if (a->Kind == GrannyEndMember || b->Kind == GrannyEndMember)
      return a->Kind == GrannyEndMember && b->Kind == GrannyEndMember;
    if (a->Kind != b->Kind || a->Width != b->Width) return false;
    if (comparer && comparer(a->Name, b->Name) != 0) return false;
    // The continue still advances both sides, but skips the SubType comparison for this kind.
    if (a->Kind == GrannyUnsupportedMemberType_Remove) {
      ANIM_WARNING(NotImplementedLogMessage, "Switchable types no longer supported in Granny 2.7+");
      continue;
    }
    if (!GrannyCompareTypesRecursive(a->SubType, b->SubType, comparer, excluded, &link)) return false;
  }
}

// strcmp cannot take null, so null is handled first and equals only null.
static int32_t ExactNames(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : 1;
  return std::strcmp(a, b);
}

bool GrannyTypesMatchStructurally(const granny_data_type_definition* a, const granny_data_type_definition* b) {
  return GrannyCompareTypesRecursive(a, b, nullptr, nullptr, nullptr);
}

// Only the b side is tested against the excluded type, at every level reached, so swapping a and b
// can change the answer.
bool GrannyTypesMatchExcept(const granny_data_type_definition* a, const granny_data_type_definition* b,
                            const granny_data_type_definition* excluded) {
  return GrannyCompareTypesRecursive(a, b, nullptr, excluded, nullptr);
}

bool GrannyDataTypesMatch(const granny_data_type_definition* a, const granny_data_type_definition* b) {
  return GrannyCompareTypesRecursive(a, b, ExactNames, nullptr, nullptr);
}

bool GrannyTypesMatchUsing(const granny_data_type_definition* a, const granny_data_type_definition* b,
                           granny_name_comparer comparer) {
  return GrannyCompareTypesRecursive(a, b, comparer, nullptr, nullptr);
}

// Checks that a begins with the members of b, ignoring names, and returns the position in a where
// matching stopped. With a as float, int, string and b as float, int, that is the string member.
// If a ends first the result is null, unless allowPartial is set, and then it is a's end marker.
const granny_data_type_definition* GrannyMatchTypePrefix(const granny_data_type_definition* a,
                                                         const granny_data_type_definition* b, bool allowPartial) {
  if (!a || !b) return nullptr;
  while (a->Kind != GrannyEndMember && b->Kind != GrannyEndMember) {
    if (a->Kind != b->Kind || a->Width != b->Width) return nullptr;
    if (a->SubType != b->SubType &&
        (!a->SubType || !b->SubType || !GrannyTypesMatchStructurally(a->SubType, b->SubType)))
      return nullptr;
    ++a;
    ++b;
  }
  if (allowPartial || b->Kind == GrannyEndMember) return a;
  return nullptr;
}

// Looks at the top level only, without entering inline members, and the first of several equal
// names wins. A null result pointer just tests for presence; otherwise a failed search clears both
// fields.
bool GrannyFindMemberOfType(const granny_data_type_definition* type, void* object, const char* name,
                            granny_variant_member* result) {
  uint8_t* address = static_cast<uint8_t*>(object);
  if (type) {
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      if (NamesEqual(m->Name, name)) {
        if (result) {
          result->Member = m;
          result->Value = address;
        }
        return true;
      }
      address += GrannyMemberStorageSize(m);
    }
  }
  if (result) {
    result->Member = nullptr;
    result->Value = nullptr;
  }
  return false;
}

// Swaps in place, so a second call restores the original order. The type definition itself must
// already be in native order, because its kinds and widths are read while walking.
void GrannyReverseObjectByteOrder(const granny_data_type_definition* type, int32_t objectCount, void* objects) {
  if (!type) return;
  uint8_t* p = static_cast<uint8_t*>(objects);
  for (int32_t i = 0; i < objectCount; ++i) {
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      int32_t size = GrannyMemberStorageSize(m);
      if (m->Kind == GrannyInlineMember) {
        depth_guard guard;
        // The width is passed on as the object count, so one call covers the whole inline array; p
        // then moves past all of it by size.
        if (guard.Ok) GrannyReverseObjectByteOrder(m->SubType, m->Width > 0 ? m->Width : 1, p);
      } else {
        // Single-byte kinds and units of 0 fall through both tests and stay unchanged. Four uint16
        // values have size 8 and are swapped as four separate pairs.
        int32_t unit = GrannyMemberKindInfo(m->Kind)->SwapUnit;
        if (unit == 2) ReverseBytes16(size, p);
        if (unit == 4) ReverseBytes32(size, p);
      }
      p += size;
    }
  }
}

}  // namespace animation
