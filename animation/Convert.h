// Member iteration, object-tree conversion and vertex array conversion.
#pragma once

#include "animation/DataType.h"
#include "animation/PointerHash.h"

namespace animation {

enum member_iterator_mode : int32_t {
  IterateArrayOfPointers = 0,
  IterateObjectMembers = 1,
  IterateArrayOfObjects = 2,
};

// Per its own note on fallback values, the field addresses can point into this same struct. A
// plain copy would therefore keep aiming at the original's fallbacks, so an iterator should be
// passed by pointer, as the functions below do, and must outlive any address taken from it.
struct granny_member_iterator {
  // Holds a member_iterator_mode value, kept as a plain int32_t.
  int32_t Mode;
  const granny_data_type_definition* Member;
  uint8_t* Address;
  int32_t Count;
  int32_t Kind;
  int32_t ElementSize;
  uint8_t* ObjectPointerField;
  uint8_t* CountField;
  uint8_t* TypeField;
  uint8_t* ArrayPointerField;
  // Fallback values the field addresses point at when the member has no such field.
  void* FallbackObject;
  int32_t FallbackCount;
  const granny_data_type_definition* FallbackType;
  void* FallbackArray;
};

void IterateOverObject(const granny_data_type_definition* type, void* address, granny_member_iterator* iterator);
bool IteratorIsValid(const granny_member_iterator* iterator);
void AdvanceIterator(granny_member_iterator* iterator);
void IterateIntoMember(const granny_member_iterator* current, granny_member_iterator* iterator);
void IterateOverSubMembers(const granny_member_iterator* current, granny_member_iterator* iterator);
void IterateOverElement(const granny_member_iterator* current, granny_member_iterator* iterator);
void* IteratorObjectPointer(const granny_member_iterator* iterator);
void SetIteratorObjectPointer(granny_member_iterator* iterator, void* pointer);
int32_t IteratorCount(const granny_member_iterator* iterator);
const granny_data_type_definition* IteratorType(const granny_member_iterator* iterator);
void* IteratorArrayPointer(const granny_member_iterator* iterator);

using granny_member_converter = bool (*)(const granny_data_type_definition* sourceMember, const void* sourceValue,
                                         const granny_data_type_definition* destinationMember, void* destinationValue);

// The built-in curve type: one variant reference named "CurveData".
extern const granny_data_type_definition GrannyCurve2Type[];

// The size comes back as int32_t here, while ConvertTree reports its own through an int64_t, so a
// caller that mixes the two must watch the narrower range.
int32_t GetConvertedTreeSize(const granny_data_type_definition* sourceType, const void* sourceRoot,
                             const granny_data_type_definition* destinationType);
void* ConvertTree(const granny_data_type_definition* sourceType, const void* sourceRoot,
                  const granny_data_type_definition* destinationType, int64_t* sizeOut);
// The same, refusing trees whose converted size would pass the limit.
int32_t GetConvertedTreeSizeWithin(const granny_data_type_definition* sourceType, const void* sourceRoot,
                                   const granny_data_type_definition* destinationType, int64_t limit);
void* ConvertTreeWithin(const granny_data_type_definition* sourceType, const void* sourceRoot,
                        const granny_data_type_definition* destinationType, int64_t* sizeOut, int64_t limit);
// No size is passed for the buffer, so the call cannot check it. The caller must have sized it
// beforehand for the same source type, root and destination type.
void* ConvertTreeInPlace(const granny_data_type_definition* sourceType, const void* sourceRoot,
                         const granny_data_type_definition* destinationType, void* buffer);
void GrannyConvertObjectLayout(const granny_data_type_definition* sourceType, const void* sourceObject,
                               const granny_data_type_definition* destinationType, void* destinationObject,
                               granny_member_converter converter);
// Both the type and the object are taken as writable, so a caller holding a const member table
// such as GrannyCurve2Type has to work on its own copy.
bool GrannyDeleteMemberFromType(granny_data_type_definition* type, void* object, const char* name);

int64_t ReadMemberAsInteger(const granny_data_type_definition* member, const void* value);
double ReadMemberAsFloat(const granny_data_type_definition* member, const void* value);

// Half floats (binary16), rounding half away from zero on the magnitude.
uint16_t GrannyRealToReal16(float value);
// Rounding happened when the half was made: 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and is
// stored as 0x3C01, so it comes back as 1 + 2^-10, not as 1.
float GrannyReal16ToReal(uint16_t value);

struct vertex_copy_entry {
  int32_t SourceOffset;
  int32_t CopyBytes;
  int32_t DestinationSize;
};
// The caller owns the plan array and states its length in capacity. The number of entries and the
// identical flag come back through pointers, apart from the bool result.
bool GrannyBuildVertexCopyPlan(const granny_data_type_definition* destinationLayout,
                               const granny_data_type_definition* sourceLayout, vertex_copy_entry* plan,
                               int32_t capacity, int32_t* entryCount, bool* identical);
void GrannyConvertVertexArray(int32_t count, const granny_data_type_definition* sourceLayout, const void* source,
                              const granny_data_type_definition* destinationLayout, void* destination);
void GrannyUnpackUnitVector10(uint32_t word, float* out);
void GrannyPackUnitVector10(const float* in, uint32_t* word);

}  // namespace animation
