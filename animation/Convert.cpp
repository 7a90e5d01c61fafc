/*
 * Converts trees of objects described by member tables into another layout, matching members by
 * name. A tree is walked once to measure it and again to write it; each run has its own
 * conversion_context with the pointer hashes, running size and failure flag. Each object gets its
 * values first and its references second, and a last walk with the member iterators redirects
 * pointers still aimed at converted source objects. Subtrees whose types already agree stay
 * shared, so the source must outlive the result. Single objects use the value rules alone, as do
 * vertex arrays when plain copies won't do.
 */
#include "animation/Convert.h"

#include "animation/Curve.h"
#include "animation/Mesh.h"

#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

namespace animation {

// Also serves as a pattern: where the rest of a destination type looks like this table, a curve
// belongs there. The variant reference keeps the type of the curve data beside its pointer.
const granny_data_type_definition GrannyCurve2Type[] = {
    {GrannyVariantReferenceMember, "CurveData", nullptr, 0, {0, 0, 0}, 0},
    {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0},
};

// ---- Member iterator ----

static void SetFields(granny_member_iterator* it) {
  // Every field pointer starts at a fallback inside the iterator, so the accessors have something
  // to read for any kind of member: a null object, a count of 1, a null array. The pointers lead
  // into this very struct, so a plain copy of an iterator would still read the fallbacks of the
  // original.
  it->FallbackObject = nullptr;
  it->FallbackCount = 1;
  it->FallbackArray = nullptr;
  it->FallbackType = nullptr;
  it->ObjectPointerField = reinterpret_cast<uint8_t*>(&it->FallbackObject);
  it->CountField = reinterpret_cast<uint8_t*>(&it->FallbackCount);
  it->TypeField = reinterpret_cast<uint8_t*>(&it->FallbackType);
  it->ArrayPointerField = reinterpret_cast<uint8_t*>(&it->FallbackArray);
  if (!it->Member || !it->Address) {
    it->Kind = 0;
    return;
  }
  it->Kind = static_cast<int32_t>(it->Member->Kind);
  it->FallbackType = it->Member->SubType;
  if (it->Mode == IterateArrayOfPointers) {
    it->ObjectPointerField = it->Address;
    return;
  }
  uint8_t* a = it->Address;
  switch (it->Member->Kind) {
    case GrannyReferenceMember:
    case GrannyStringMember:
    case GrannyEmptyReferenceMember:
      it->ObjectPointerField = a;
      break;
    case GrannyReferenceToArrayMember:
    case GrannyArrayOfReferencesMember:
      // The layout is packed: a 4-byte count, then the pointer at offset 4, which need not be
      // 8-aligned and is therefore read through LoadAt.
      it->CountField = a;
      it->ArrayPointerField = a + 4;
      break;
    case GrannyVariantReferenceMember:
      it->TypeField = a;
      it->ObjectPointerField = a + 8;
      break;
    case GrannyReferenceToVariantArrayMember:
      it->TypeField = a;
      it->CountField = a + 8;
      it->ArrayPointerField = a + 12;
      break;
    default:
      break;
  }
}

static void Invalidate(granny_member_iterator* it) {
  std::memset(static_cast<void*>(it), 0, sizeof(*it));
  SetFields(it);
}

// Starts at the first member of one object. A null type, a null address or a table with just its
// end marker gives an invalid iterator, so a loop over it runs zero times.
void IterateOverObject(const granny_data_type_definition* type, void* address, granny_member_iterator* it) {
  it->Mode = IterateObjectMembers;
  it->Member = type;
  it->Address = static_cast<uint8_t*>(address);
  it->Count = 1;
  it->ElementSize = 0;
  if (type && type->Kind == GrannyEndMember) it->Member = nullptr;
  SetFields(it);
}

bool IteratorIsValid(const granny_member_iterator* it) {
  // An object walk keeps Count at 1 and ends on a null Member; an array walk keeps Member and ends
  // when Count reaches 0. This test covers both.
  return it->Member && it->Kind != 0 && it->Address && it->Count > 0;
}

void AdvanceIterator(granny_member_iterator* it) {
  switch (it->Mode) {
    case IterateArrayOfPointers:
      it->Address += 8;
      --it->Count;
      break;
    case IterateObjectMembers:
      // The size comes from the member being left, so Address must move before Member does.
      // Members lie back to back without padding.
      it->Address += GrannyMemberStorageSize(it->Member);
      ++it->Member;
      if (it->Member->Kind == GrannyEndMember) it->Member = nullptr;
      break;
    default:
      it->Address += it->ElementSize;
      --it->Count;
      break;
  }
  SetFields(it);
}

void* IteratorObjectPointer(const granny_member_iterator* it) { return LoadAt<void*>(it->ObjectPointerField); }
void SetIteratorObjectPointer(granny_member_iterator* it, void* pointer) { StoreAt(it->ObjectPointerField, pointer); }
int32_t IteratorCount(const granny_member_iterator* it) { return LoadAt<int32_t>(it->CountField); }
const granny_data_type_definition* IteratorType(const granny_member_iterator* it) {
  return LoadAt<const granny_data_type_definition*>(it->TypeField);
}
void* IteratorArrayPointer(const granny_member_iterator* it) { return LoadAt<void*>(it->ArrayPointerField); }

static void IllegalIterator(const granny_member_iterator* current, granny_member_iterator* it) {
  ANIM_ERROR(DataTypeLogMessage, "Illegal iterator type (%d) in IterateOverSubMembers", current->Mode);
  Invalidate(it);
}

// Enters inline storage at the member's own address, or the target of a reference. Array members
// have no object pointer, so the null fallback yields an invalid iterator; IterateOverSubMembers
// is the way into those.
void IterateIntoMember(const granny_member_iterator* current, granny_member_iterator* it) {
  if (current->Mode != IterateObjectMembers || !current->Member) return IllegalIterator(current, it);
  if (current->Member->Kind == GrannyInlineMember) {
    int32_t count = GrannyMemberElementCount(current->Member);
    if (count <= 1) {
      IterateOverObject(current->Member->SubType, current->Address, it);
    } else {
      it->Mode = IterateArrayOfObjects;
      it->Member = current->Member->SubType;
      it->Address = current->Address;
      it->Count = count;
      it->ElementSize = GrannyTypeStorageSize(current->Member->SubType);
      SetFields(it);
    }
    return;
  }
  IterateOverObject(IteratorType(current), IteratorObjectPointer(current), it);
}

void IterateOverSubMembers(const granny_member_iterator* current, granny_member_iterator* it) {
  if (current->Mode != IterateObjectMembers || !current->Member) return IllegalIterator(current, it);
  uint32_t kind = current->Member->Kind;
  if (kind != GrannyReferenceToArrayMember && kind != GrannyReferenceToVariantArrayMember &&
      kind != GrannyArrayOfReferencesMember)
    return IllegalIterator(current, it);
  const granny_data_type_definition* type = IteratorType(current);
  it->Mode = kind == GrannyArrayOfReferencesMember ? IterateArrayOfPointers : IterateArrayOfObjects;
  // A missing or empty element type leaves Member null, which makes the iterator invalid whatever
  // the count says.
  it->Member = type && type->Kind != GrannyEndMember ? type : nullptr;
  it->Address = static_cast<uint8_t*>(IteratorArrayPointer(current));
  it->Count = IteratorCount(current);
  it->ElementSize = kind == GrannyArrayOfReferencesMember ? 8 : GrannyTypeStorageSize(type);
  SetFields(it);
}

void IterateOverElement(const granny_member_iterator* current, granny_member_iterator* it) {
  if (current->Mode == IterateArrayOfObjects) return IterateOverObject(current->Member, current->Address, it);
  // The slot is read first, and a null slot gives an invalid iterator.
  if (current->Mode == IterateArrayOfPointers)
    return IterateOverObject(current->Member, LoadAt<void*>(current->Address), it);
  IllegalIterator(current, it);
}

// ---- Half floats ----

uint16_t GrannyRealToReal16(float value) {
  // Packs sign, 5 exponent bits and 10 mantissa bits, rounding the magnitude half up. For 1.0,
  // frexp gives 0.5 and exponent 1, the mantissa is 1024, the exponent field is 1 - 1 + 15 = 15,
  // and the result is 0x3C00.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  float magnitude = std::fabs(value);
  // NaN fails every ordered comparison, so it must leave here before it reaches frexp and the
  // integer cast.
  if (std::isnan(value)) return sign | 0x7E00;
  // 65520 lies halfway between 65504, the largest finite half, and 65536, so from there on the
  // value becomes infinity.
  if (magnitude >= 65520.0f) return sign | 0x7C00;
  if (magnitude < 0.00006103515625f) {  // below the smallest normal: multiples of 2^-24
    // If rounding gives 1024, the carry lands in the lowest exponent bit, which is exactly the
    // encoding of the smallest normal number.
    uint32_t m = static_cast<uint32_t>(magnitude * 16777216.0f + 0.5f);
    return static_cast<uint16_t>(sign | m);
  }
  int exponent;
  float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent, fraction in [0.5,1)
  uint32_t mantissa = static_cast<uint32_t>(fraction * 2048.0f + 0.5f);  // 11 bits with the leading one
  if (mantissa == 2048) {
    // A fraction just under 1 can round up to 2048, which needs 12 bits; 1024 with the next
    // exponent is the same value.
    mantissa = 1024;
    ++exponent;
  }
  uint32_t e = static_cast<uint32_t>(exponent - 1 + 15);
  if (e >= 31) return sign | 0x7C00;
  return static_cast<uint16_t>(sign | (e << 10) | (mantissa & 0x3FF));
}

// Exponent field 0 means zero or a subnormal counted in units of 2^-24. Otherwise the hidden bit
// is put back and 25 is taken off the exponent, the bias of 15 plus 10 mantissa bits: 0x3C00 gives
// 1024 * 2^-10 = 1.
float GrannyReal16ToReal(uint16_t h) {
  float sign = (h & 0x8000) ? -1.0f : 1.0f;
  uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
  if (e == 0) return sign * std::ldexp(static_cast<float>(m), -24);
  if (e == 31) return m ? NAN : sign * INFINITY;
  return sign * std::ldexp(static_cast<float>(m | 0x400), static_cast<int>(e) - 25);
}

// ---- Value readings ----

static int32_t Round(double v) { return static_cast<int32_t>(static_cast<int64_t>(v + 0.5)); }

// Reads one element; callers step through arrays themselves. Kinds with no numeric reading give 0.
// The 64-bit result keeps unsigned 32-bit values above 2^31 positive.
int64_t ReadMemberAsInteger(const granny_data_type_definition* member, const void* value) {
  const uint8_t* p = static_cast<const uint8_t*>(value);
  switch (member->Kind) {
    case GrannyStringMember:
      return ParseInteger(LoadAt<const char*>(p));
    case GrannyReal32Member: {
      float f = LoadAt<float>(p);
      // The bound keeps the result within 32 bits, and the negated comparison sends NaN to 0 as
      // well.
      if (!(std::fabs(f) < 2.1e9f)) return 0;
      return Round(f);
    }
    case GrannyInt8Member:
      return LoadAt<int8_t>(p);
    case GrannyUInt8Member:
      return LoadAt<uint8_t>(p);
    case GrannyBinormalInt8Member: {
      int8_t v = LoadAt<int8_t>(p);
      // The byte stands for v / 127, so the reading switches at one half: 64 is about 0.504 and
      // reads as 1, 63 is about 0.496 and reads as 0.
      return v > 63 ? 1 : v < -63 ? -1 : 0;
    }
    case GrannyNormalUInt8Member:
      return LoadAt<uint8_t>(p) > 127 ? 1 : 0;
    case GrannyInt16Member:
      return LoadAt<int16_t>(p);
    case GrannyUInt16Member:
      return LoadAt<uint16_t>(p);
    case GrannyBinormalInt16Member: {
      int16_t v = LoadAt<int16_t>(p);
      return v > 16383 ? 1 : v < -16383 ? -1 : 0;
    }
    case GrannyNormalUInt16Member:
      return LoadAt<uint16_t>(p) > 32767 ? 1 : 0;
    case GrannyInt32Member:
      return LoadAt<int32_t>(p);
    case GrannyUInt32Member:
      return LoadAt<uint32_t>(p);
    case GrannyReal16Member: {
      float f = GrannyReal16ToReal(LoadAt<uint16_t>(p));
      if (!(std::fabs(f) < 2.1e9f)) return 0;
      return Round(f);
    }
    default:
      return 0;
  }
}

// Normalized kinds are scaled to fractions by 1/127, 1/255, 1/32767 and 1/65535. The signed ones
// are not clamped, so a stored -128 reads as about -1.008.
double ReadMemberAsFloat(const granny_data_type_definition* member, const void* value) {
  const uint8_t* p = static_cast<const uint8_t*>(value);
  switch (member->Kind) {
    case GrannyStringMember:
      return ParseReal(LoadAt<const char*>(p), true);
    case GrannyReal32Member:
      return LoadAt<float>(p);
    case GrannyInt8Member:
      return LoadAt<int8_t>(p);
    case GrannyUInt8Member:
      return LoadAt<uint8_t>(p);
    case GrannyBinormalInt8Member:
      return LoadAt<int8_t>(p) * 0.007874016f;
    case GrannyNormalUInt8Member:
      return LoadAt<uint8_t>(p) * 0.003921569f;
    case GrannyInt16Member:
      return LoadAt<int16_t>(p);
    case GrannyUInt16Member:
      return LoadAt<uint16_t>(p);
    case GrannyBinormalInt16Member:
      return LoadAt<int16_t>(p) * 0.00003051851f;
    case GrannyNormalUInt16Member:
      return LoadAt<uint16_t>(p) * 0.000015259022f;
    case GrannyInt32Member:
      return LoadAt<int32_t>(p);
    case GrannyUInt32Member:
      return LoadAt<uint32_t>(p);
    case GrannyReal16Member:
      return GrannyReal16ToReal(LoadAt<uint16_t>(p));
    default:
      return 0;
  }
}

// Float to integer by adding 0.5 and truncating; values outside the 64-bit range give 0.
static int64_t ScaleRound(double v, double scale) {
  double x = v * scale + 0.5;
  if (!(std::fabs(x) < 9.2e18)) return 0;
  return static_cast<int64_t>(x);
}

// ---- Tree conversion ----

namespace {

// Tree sizes are returned as int32_t with -1 for failure, so a tree may not grow past the largest
// int32_t.
constexpr int64_t MaximumTreeSize = 0x7FFFFFFF;

// State of one run. Map leads from a source object to its destination address, or to a placeholder
// while measuring; ReferencePass holds the source objects whose references were handled, and Remap
// the member addresses already visited by the remapping. Failed is never cleared, and Depth counts
// reference and inline nesting together.
struct conversion_context {
  granny_pointer_hash* Map = nullptr;
  granny_pointer_hash* ReferencePass = nullptr;
  granny_pointer_hash* Remap = nullptr;
  bool Writing = false;
  int64_t RunningSize = 0;
  uint8_t* Base = nullptr;
  granny_member_converter Converter = nullptr;
  bool Failed = false;
  int32_t Depth = 0;
  int64_t Limit = MaximumTreeSize;
  // Objects and arrays the pointer remapping has walked, so that shared ones are walked once.
  std::set<std::pair<const void*, const void*>> Walked;
  // The type each referenced object was converted to, by its address in the destination.
  std::unordered_map<uintptr_t, const granny_data_type_definition*> ConvertedType;
};

// An object converted once may be referred to again only as the same type: a file that refers to one
// object as two different types would otherwise have one layout read as another.
bool ConvertedAs(const conversion_context& c, uintptr_t address, const granny_data_type_definition* type) {
  // An address with no recorded type passes, since nothing contradicts it. Separate tables with
  // the same structure count as one type.
  auto found = c.ConvertedType.find(address);
  if (found == c.ConvertedType.end() || found->second == type) return true;
  return found->second && type && GrannyTypesMatchStructurally(found->second, type);
}

// Reserves bytes in the destination block; in the size pass the address is a placeholder. Every object
// starts 4-aligned, as in a file, whatever odd-sized byte arrays came before it.
uintptr_t Reserve(conversion_context& c, int64_t size) {
  // Rounds up to a multiple of 4: after 5 bytes the next object starts at 8.
  c.RunningSize = (c.RunningSize + 3) & ~int64_t(3);
  uintptr_t offset = static_cast<uintptr_t>(c.RunningSize);
  c.RunningSize += size;
  if (c.RunningSize > c.Limit) {
    c.Failed = true;
    ANIM_PARAMETER_CHECK(DataTypeLogMessage);
  }
  // The first object lies at offset 0, and ConvertReferencedObject returns 0 for failure, so the
  // placeholder is the offset plus 1.
  return c.Writing ? reinterpret_cast<uintptr_t>(c.Base) + offset : offset + 1;
}

// Finds the first member with this name and adds up the storage of the members before it to get
// its offset. On a miss the offset is left as it was; a null type holds no members.
const granny_data_type_definition* FindMember(const granny_data_type_definition* type, const char* name,
                                              int32_t* offset) {
  int32_t at = 0;
  if (type)
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      if (NamesEqual(m->Name, name)) {
        if (offset) *offset = at;
        return m;
      }
      at += GrannyMemberStorageSize(m);
    }
  return nullptr;
}

// Matched by name against the source. It has to agree byte for byte with the packed old_curve
// struct in ConvertObjectReferences: 4 bytes for the degree, then a 4-byte count and an 8-byte
// pointer for each array.
const granny_data_type_definition OldCurveType[] = {
    {GrannyInt32Member, "Degree", nullptr, 0, {0, 0, 0}, 0},
    {GrannyReferenceToArrayMember, "Knots", GrannyReal32Type, 0, {0, 0, 0}, 0},
    {GrannyReferenceToArrayMember, "Controls", GrannyReal32Type, 0, {0, 0, 0}, 0},
    {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0},
};

// Treats the member as the start of a table, so it tests everything from there to the end marker,
// not the single member.
bool RestIsCurveType(const granny_data_type_definition* member) { return GrannyDataTypesMatch(member, GrannyCurve2Type); }

bool IsFloatLike(uint32_t kind) {
  return kind == GrannyReal32Member || kind == GrannyBinormalInt8Member || kind == GrannyNormalUInt8Member ||
         kind == GrannyBinormalInt16Member || kind == GrannyNormalUInt16Member || kind == GrannyReal16Member;
}

// Formats a number and points the string member at the text in the destination block. Only the
// first element of an array member is written. Reserve runs in the size pass as well, which is how
// the text gets its room.
void WriteMemberAsText(conversion_context& c, const granny_data_type_definition* source, const void* value,
                       void* destination) {
  char scratch[256];
  int32_t length = 0;
  if (IsFloatLike(source->Kind)) {
    length = RealToText(sizeof(scratch), scratch, ReadMemberAsFloat(source, value), 10, 6, LowerDigits);
  } else if (source->Kind != GrannyTransformMember && source->Kind >= GrannyInt8Member &&
             source->Kind <= GrannyUInt32Member) {
    length = IntegerToText(sizeof(scratch), scratch, ReadMemberAsInteger(source, value), 10, LowerDigits);
  }
  scratch[length] = 0;
  // Counts the terminator and rounds up to 4: three characters take 4 bytes, four take 8.
  int64_t reserved = (static_cast<int64_t>(length) + 1 + 3) & ~int64_t(3);
  uintptr_t address = Reserve(c, reserved);
  if (c.Writing && !c.Failed && destination) {
    std::memcpy(reinterpret_cast<void*>(address), scratch, length + 1);
    StoreAt(destination, reinterpret_cast<char*>(address));
  }
}

// The destination already holds its default when this runs, so each return without a store keeps
// that default.
void ConvertMemberValue(conversion_context& c, const granny_data_type_definition* sm, const uint8_t* sv,
                        const granny_data_type_definition* dm, uint8_t* dv) {
  if (!dv) {
    // Size pass: only the text of numbers converted into strings takes room.
    if (dm->Kind == GrannyStringMember && sm->Kind != dm->Kind) WriteMemberAsText(c, sm, sv, nullptr);
    return;
  }
  // The converter is asked first, even for equal kinds; true means it has dealt with the member.
  if (c.Converter && c.Converter(sm, sv, dm, dv)) return;
  if (sm->Kind == dm->Kind) {
    int32_t a = GrannyMemberStorageSize(sm), b = GrannyMemberStorageSize(dm);
    // Pointers are copied as they stand and still lead to source data until a later stage replaces
    // them. With unequal sizes the shorter wins: float[4] into float[3] copies 12 bytes.
    std::memcpy(dv, sv, a < b ? a : b);
    return;
  }
  switch (dm->Kind) {
    case GrannyReferenceMember:
    case GrannyReferenceToArrayMember:
    case GrannyArrayOfReferencesMember:
    case GrannyVariantReferenceMember:
    case GrannyReferenceToVariantArrayMember:
    case GrannyTransformMember:
    case GrannyEmptyReferenceMember:
    case GrannyInlineMember:
      return;
    case GrannyStringMember:
      WriteMemberAsText(c, sm, sv, dv);
      return;
    default:
      break;
  }
  int32_t sCount = GrannyMemberElementCount(sm), dCount = GrannyMemberElementCount(dm);
  int32_t sUnit = GrannyMemberUnitSize(sm), dUnit = GrannyMemberUnitSize(dm);
  // Surplus source elements are dropped, and surplus destination elements keep their default.
  int32_t n = sCount < dCount ? sCount : dCount;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* s = sv + static_cast<int64_t>(i) * sUnit;
    uint8_t* d = dv + static_cast<int64_t>(i) * dUnit;
    switch (dm->Kind) {
      case GrannyReal32Member:
        StoreAt(d, static_cast<float>(ReadMemberAsFloat(sm, s)));
        break;
      case GrannyInt8Member:
      case GrannyUInt8Member:
        StoreAt(d, static_cast<uint8_t>(ReadMemberAsInteger(sm, s)));
        break;
      case GrannyBinormalInt8Member:
        // For 0.5 this stores 0.5 * 127 + 0.5 = 64, and 1.0 gives 127.
        StoreAt(d, static_cast<uint8_t>(ScaleRound(ReadMemberAsFloat(sm, s), 127)));
        break;
      case GrannyNormalUInt8Member:
        StoreAt(d, static_cast<uint8_t>(ScaleRound(ReadMemberAsFloat(sm, s), 255)));
        break;
      case GrannyInt16Member:
      case GrannyUInt16Member:
        StoreAt(d, static_cast<uint16_t>(ReadMemberAsInteger(sm, s)));
        break;
      case GrannyBinormalInt16Member:
        StoreAt(d, static_cast<uint16_t>(ScaleRound(ReadMemberAsFloat(sm, s), 32767)));
        break;
      case GrannyNormalUInt16Member:
        StoreAt(d, static_cast<uint16_t>(ScaleRound(ReadMemberAsFloat(sm, s), 65535)));
        break;
      case GrannyInt32Member:
      case GrannyUInt32Member:
        StoreAt(d, static_cast<uint32_t>(ReadMemberAsInteger(sm, s)));
        break;
      case GrannyReal16Member:
        StoreAt(d, sm->Kind == GrannyReal16Member
                       ? LoadAt<uint16_t>(s)
                       : GrannyRealToReal16(static_cast<float>(ReadMemberAsFloat(sm, s))));
        break;
      default:
        break;
    }
  }
}

// First stage for an object: writes each member's default, then overrides it from the source
// member of the same name. With a null d nothing is written but text is still measured; with a
// null source only defaults are written.
void ConvertObjectValues(conversion_context& c, const granny_data_type_definition* st, const uint8_t* so,
                         const granny_data_type_definition* dt, uint8_t* d) {
  if (!dt) return;
  // Depth is already raised by the references that led here, so inline nesting is bounded on top
  // of that chain. A type that contains itself inline ends in failure instead of endless
  // recursion.
  if (++c.Depth > MaximumInlineDepth) {
    --c.Depth;
    c.Failed = true;
    return;
  }
  for (const granny_data_type_definition* dm = dt; dm->Kind != GrannyEndMember; ++dm) {
    int32_t dSize = GrannyMemberStorageSize(dm);
    if (d) GrannyWriteMemberDefault(dm, d);
    int32_t sOffset = 0;
    const granny_data_type_definition* sm = so ? FindMember(st, dm->Name, &sOffset) : nullptr;
    if (!sm) {
      // A curve belongs here but the source has no member of that name, so the older layout is
      // left to ConvertObjectReferences.
      if (RestIsCurveType(dm)) break;
    } else if (sm->Kind == GrannyInlineMember) {
      if (dm->Kind == GrannyInlineMember) {
        int32_t n = GrannyMemberElementCount(sm) < GrannyMemberElementCount(dm) ? GrannyMemberElementCount(sm)
                                                                                 : GrannyMemberElementCount(dm);
        int32_t sUnit = GrannyMemberUnitSize(sm), dUnit = GrannyMemberUnitSize(dm);
        for (int32_t i = 0; i < n; ++i)
          ConvertObjectValues(c, sm->SubType, so + sOffset + static_cast<int64_t>(i) * sUnit, dm->SubType,
                              d ? d + static_cast<int64_t>(i) * dUnit : nullptr);
      }
    } else {
      ConvertMemberValue(c, sm, so + sOffset, dm, d);
    }
    if (d) d += dSize;
  }
  --c.Depth;
}

uintptr_t ConvertReferencedObject(conversion_context& c, const granny_data_type_definition* st, const void* source,
                                  const granny_data_type_definition* dt, uint8_t* slot);

// Decides whether a referenced subtree may stay in the source. If so, the pointer copied by
// ConvertMemberValue is left alone and nothing is reserved for it.
bool SameForSharing(const granny_data_type_definition* s, const granny_data_type_definition* d) {
  return GrannyTypesMatchExcept(s, d, GrannyCurve2Type);
}

// Second stage for an object: converts what its members refer to and overwrites the pointers
// copied in the first stage. It also runs while measuring, with d null, so that the reservations
// are counted.
void ConvertObjectReferences(conversion_context& c, const granny_data_type_definition* st, const uint8_t* so,
                             const granny_data_type_definition* dt, uint8_t* d, bool track) {
  if (!so || !dt || c.Failed) return;
  // Inline objects are not tracked: the first one can share its parent's address, which is already
  // in the hash, and would be skipped.
  if (track) {
    if (PointerHashContains(c.ReferencePass, so)) return;
    if (!PointerHashAdd(c.ReferencePass, so, 1)) {
      c.Failed = true;
      return;
    }
  }
  // Bounds the recursion along references, so a chain of converted objects such as a long linked
  // list fails instead of exhausting the stack.
  if (++c.Depth > 256) {
    --c.Depth;
    c.Failed = true;
    return;
  }
  for (const granny_data_type_definition* dm = dt; dm->Kind != GrannyEndMember && !c.Failed; ++dm) {
    int32_t sOffset = 0;
    const granny_data_type_definition* sm = FindMember(st, dm->Name, &sOffset);
    if (sm && sm->Kind == dm->Kind) {
      const uint8_t* sv = so + sOffset;
      switch (dm->Kind) {
        case GrannyInlineMember:
          if (!SameForSharing(sm->SubType, dm->SubType)) {
            int32_t sc = GrannyMemberElementCount(sm), dc = GrannyMemberElementCount(dm);
            int32_t sUnit = GrannyMemberUnitSize(sm), dUnit = GrannyMemberUnitSize(dm);
            for (int32_t i = 0; i < (sc < dc ? sc : dc); ++i)
              ConvertObjectReferences(c, sm->SubType, sv + static_cast<int64_t>(i) * sUnit, dm->SubType,
                                      d ? d + static_cast<int64_t>(i) * dUnit : nullptr, false);
          }
          break;
        case GrannyReferenceMember:
          if (!SameForSharing(sm->SubType, dm->SubType)) {
            uintptr_t converted = ConvertReferencedObject(c, sm->SubType, LoadAt<void*>(sv), dm->SubType, nullptr);
            if (c.Writing && d) StoreAt(d, reinterpret_cast<void*>(converted));
          }
          break;
        case GrannyReferenceToArrayMember: {
          int32_t count = LoadAt<int32_t>(sv);
          const uint8_t* items = LoadAt<const uint8_t*>(sv + 4);
          if (count > 0 && items && !SameForSharing(sm->SubType, dm->SubType)) {
            int64_t dUnit = GrannyTypeStorageSize(dm->SubType), sUnit = GrannyTypeStorageSize(sm->SubType);
            // The elements lie in one block: when written, three elements of 20 bytes go to
            // offsets 0, 20 and 40.
            uintptr_t array = Reserve(c, dUnit * count);
            if (c.Failed) break;
            if (c.Writing && d) {
              StoreAt(d, count);
              StoreAt(d + 4, reinterpret_cast<void*>(array));
            }
            for (int32_t i = 0; i < count && !c.Failed; ++i)
              ConvertReferencedObject(c, sm->SubType, items + i * sUnit, dm->SubType,
                                      c.Writing ? reinterpret_cast<uint8_t*>(array + i * dUnit) : nullptr);
          }
          break;
        }
        case GrannyArrayOfReferencesMember: {
          int32_t count = LoadAt<int32_t>(sv);
          const uint8_t* items = LoadAt<const uint8_t*>(sv + 4);
          if (count > 0 && items && !SameForSharing(sm->SubType, dm->SubType)) {
            // Only the table of pointers is reserved here, 8 bytes a slot. The objects go through
            // the Map, so slots with the same source object share one copy, and null slots stay
            // null.
            uintptr_t array = Reserve(c, 8LL * count);
            if (c.Failed) break;
            if (c.Writing && d) {
              StoreAt(d, count);
              StoreAt(d + 4, reinterpret_cast<void*>(array));
            }
            for (int32_t i = 0; i < count && !c.Failed; ++i) {
              void* element = LoadAt<void*>(items + 8LL * i);
              uintptr_t converted =
                  element ? ConvertReferencedObject(c, sm->SubType, element, dm->SubType, nullptr) : 0;
              if (c.Writing) StoreAt(reinterpret_cast<uint8_t*>(array + 8LL * i), reinterpret_cast<void*>(converted));
            }
          }
          break;
        }
        // Strings and variant members keep the copied pointer; RemapPointers later redirects a
        // variant reference whose target was converted elsewhere.
        default:
          break;
      }
    } else if (RestIsCurveType(dm)) {
      // A curve of the older three-member layout becomes a float curve whose arrays stay shared.
      uintptr_t header = Reserve(c, sizeof(curve_data_DaK32fC32f));
      if (c.Writing && d && !c.Failed) {
#pragma pack(push, 1)
        // Packing puts Knots at offset 8, ControlCount at 16 and Controls at 20, as the member
        // table has them.
        struct old_curve {
          int32_t Degree;
          int32_t KnotCount;
          float* Knots;
          int32_t ControlCount;
          float* Controls;
        } old{};
#pragma pack(pop)
        ConvertObjectValues(c, st, so, OldCurveType, reinterpret_cast<uint8_t*>(&old));
        // Controls per knot: 12 controls over 4 knots make dimension 3. A curve without knots gets
        // 0 instead of a division by zero.
        int32_t dimension = old.KnotCount > 0 ? old.ControlCount / old.KnotCount : 0;
        granny_curve2 curve{};
        GrannyCurveMakeStaticDaK32fC32f(&curve, reinterpret_cast<curve_data_DaK32fC32f*>(header), old.KnotCount,
                                        old.Degree, dimension, old.Knots, old.Controls);
        std::memcpy(d, &curve, sizeof(curve));
      }
      // The curve takes up the rest of the destination type, so the walk ends here, and Depth must
      // be lowered on this way out too.
      --c.Depth;
      return;
    }
    if (d) d += GrannyMemberStorageSize(dm);
  }
  // A converted curve takes its format byte from its type.
  if (c.Writing && d && GrannyDataTypesMatch(dt, GrannyCurve2Type)) {
    // The loop left d just past the object, so the sizes of its members are taken off again to
    // find the start.
    uint8_t* start = d;
    for (const granny_data_type_definition* m = dt; m->Kind != GrannyEndMember; ++m) start -= GrannyMemberStorageSize(m);
    auto* curve = reinterpret_cast<granny_curve2*>(start);
    if (LoadAt<void*>(&curve->CurveData.Object) && GrannyCurveGetDataType(curve)) GrannyCurveSetFormatFromType(curve);
  }
  --c.Depth;
}

// Returns the object's destination address, or 0 for a null source or a failure. Without a slot
// the object gets its own space and is found again through the Map; with a slot, as for an array
// element being written, it goes to that fixed place and gets no Map entry.
uintptr_t ConvertReferencedObject(conversion_context& c, const granny_data_type_definition* st, const void* source,
                                  const granny_data_type_definition* dt, uint8_t* slot) {
  if (!source || c.Failed) return 0;
  uintptr_t address;
  if (!slot) {
    uintptr_t found;
    if (PointerHashFind(c.Map, source, &found)) {
      if (ConvertedAs(c, found, dt)) return found;
      ANIM_ERROR(DataTypeLogMessage, "ConvertTree: one object is referred to as two different types");
      c.Failed = true;
      return 0;
    }
    address = Reserve(c, GrannyTypeStorageSize(dt));
    if (c.Failed) return 0;
    // Entered before the object's references are followed, so that a cycle such as A to B to A
    // finds A in the Map and ends.
    if (!PointerHashAdd(c.Map, source, address)) {
      c.Failed = true;
      return 0;
    }
    c.ConvertedType[address] = dt;
  } else {
    address = reinterpret_cast<uintptr_t>(slot);
  }
  uint8_t* destination = c.Writing ? reinterpret_cast<uint8_t*>(address) : nullptr;
  // Values come first because they copy the source's raw pointers; in the other order they would
  // overwrite the converted ones.
  ConvertObjectValues(c, st, static_cast<const uint8_t*>(source), dt, destination);
  ConvertObjectReferences(c, st, static_cast<const uint8_t*>(source), dt, destination, slot == nullptr);
  return address;
}

// Redirects pointers that still lead to a source object with a converted copy. The walk also
// enters objects shared with the source and changes their pointers in place. It returns false on
// too great a depth, a type conflict or a hash failure.
bool RemapPointers(conversion_context& c, const granny_data_type_definition* type, void* object, int32_t depth) {
  if (!object || !GrannyTypeHoldsReferences(type)) return true;
  if (depth > 512) return false;
  // The type is part of the key because an object and its first inline member can have the same
  // address.
  if (!c.Walked.insert({object, type}).second) return true;
  granny_member_iterator it;
  for (IterateOverObject(type, object, &it); IteratorIsValid(&it); AdvanceIterator(&it)) {
    if (PointerHashContains(c.Remap, it.Address)) continue;
    if (!PointerHashAdd(c.Remap, it.Address, 1)) {
      ANIM_ERROR(DataTypeLogMessage, "RemapPointers: unable to add pointer to hash");
      return false;
    }
    uintptr_t mapped;
    switch (it.Member->Kind) {
      case GrannyInlineMember: {
        // The first member inside the inline object has this same address, so the mark must come
        // off before descending, or that member would be passed over.
        PointerHashRemove(c.Remap, it.Address);
        int32_t count = GrannyMemberElementCount(it.Member);
        int32_t unit = GrannyMemberUnitSize(it.Member);
        for (int32_t i = 0; i < count; ++i)
          if (!RemapPointers(c, it.Member->SubType, it.Address + static_cast<int64_t>(i) * unit, depth + 1))
            return false;
        PointerHashAdd(c.Remap, it.Address, 1);
        break;
      }
      case GrannyReferenceMember:
      case GrannyVariantReferenceMember: {
        void* target = IteratorObjectPointer(&it);
        if (target && PointerHashFind(c.Map, target, &mapped)) {
          // The copy has the layout it was converted to, so a reference that declares another type
          // can't be aimed at it.
          if (!ConvertedAs(c, mapped, IteratorType(&it))) return false;
          target = reinterpret_cast<void*>(mapped);
          SetIteratorObjectPointer(&it, target);
        }
        if (!RemapPointers(c, IteratorType(&it), target, depth + 1)) return false;
        break;
      }
      case GrannyReferenceToArrayMember:
      case GrannyReferenceToVariantArrayMember: {
        const granny_data_type_definition* elementType = IteratorType(&it);
        if (!GrannyTypeHoldsReferences(elementType)) break;
        uint8_t* items = static_cast<uint8_t*>(IteratorArrayPointer(&it));
        int32_t count = IteratorCount(&it);
        int32_t unit = GrannyTypeStorageSize(elementType);
        // The key is items + 1 because the first element is entered under items with the same
        // type; without the offset that element would count as walked and be skipped.
        if (items && !c.Walked.insert({items + 1, elementType}).second) break;  // this array was walked
        for (int32_t i = 0; items && i < count; ++i)
          if (!RemapPointers(c, elementType, items + static_cast<int64_t>(i) * unit, depth + 1)) return false;
        break;
      }
      case GrannyArrayOfReferencesMember: {
        const granny_data_type_definition* elementType = IteratorType(&it);
        uint8_t* slots = static_cast<uint8_t*>(IteratorArrayPointer(&it));
        int32_t count = IteratorCount(&it);
        if (slots && !c.Walked.insert({slots + 1, elementType}).second) break;
        for (int32_t i = 0; slots && i < count; ++i) {
          void* target = LoadAt<void*>(slots + 8LL * i);
          if (target && PointerHashFind(c.Map, target, &mapped)) {
            if (!ConvertedAs(c, mapped, elementType)) return false;
            target = reinterpret_cast<void*>(mapped);
            StoreAt(slots + 8LL * i, target);
          }
          if (!RemapPointers(c, elementType, target, depth + 1)) return false;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

}  // namespace

int32_t GetConvertedTreeSize(const granny_data_type_definition* sourceType, const void* sourceRoot,
                             const granny_data_type_definition* destinationType) {
  return GetConvertedTreeSizeWithin(sourceType, sourceRoot, destinationType, MaximumTreeSize);
}

// Runs the conversion without writing and returns the bytes reserved, 0 for a null root, or -1 for
// a failure, which includes passing the limit.
int32_t GetConvertedTreeSizeWithin(const granny_data_type_definition* sourceType, const void* sourceRoot,
                                   const granny_data_type_definition* destinationType, int64_t limit) {
  if (!sourceRoot) return 0;
  conversion_context c;
  c.Limit = limit < MaximumTreeSize ? limit : MaximumTreeSize;
  c.Map = PointerHashCreate();
  c.ReferencePass = PointerHashCreate();
  if (!c.Map || !c.ReferencePass) {
    ANIM_ERROR(DataTypeLogMessage, "GetConvertedTreeSize: unable to allocate pointer hash");
    PointerHashDestroy(c.Map);
    PointerHashDestroy(c.ReferencePass);
    return -1;
  }
  ConvertReferencedObject(c, sourceType, sourceRoot, destinationType, nullptr);
  PointerHashDestroy(c.Map);
  PointerHashDestroy(c.ReferencePass);
  return c.Failed ? -1 : static_cast<int32_t>(c.RunningSize);
}

// The buffer must be sized beforehand, as its length isn't known here. On failure the result is
// null, and the buffer, perhaps partly written, still belongs to the caller.
void* ConvertTreeInPlace(const granny_data_type_definition* sourceType, const void* sourceRoot,
                         const granny_data_type_definition* destinationType, void* buffer) {
  conversion_context c;
  c.Map = PointerHashCreate();
  c.ReferencePass = PointerHashCreate();
  c.Remap = PointerHashCreate();
  auto destroy = [&c] {
    PointerHashDestroy(c.Map);
    PointerHashDestroy(c.ReferencePass);
    PointerHashDestroy(c.Remap);
  };
  if (!c.Map || !c.ReferencePass || !c.Remap) {
    ANIM_ERROR(DataTypeLogMessage, "ConvertTreeInPlace: unable to allocate pointer hashes");
    destroy();
    return nullptr;
  }
  c.Writing = true;
  c.Base = static_cast<uint8_t*>(buffer);
  uintptr_t root = ConvertReferencedObject(c, sourceType, sourceRoot, destinationType, nullptr);
  if (c.Failed || !root) {
    destroy();
    return nullptr;
  }
  // Has to wait until the whole tree is written, since only then is the Map complete.
  if (!RemapPointers(c, destinationType, reinterpret_cast<void*>(root), 0)) {
    ANIM_ERROR(DataTypeLogMessage, "ConvertTreeInPlace: pointer remap failed");
    destroy();
    return nullptr;
  }
  destroy();
  return reinterpret_cast<void*>(root);
}

void* ConvertTree(const granny_data_type_definition* sourceType, const void* sourceRoot,
                  const granny_data_type_definition* destinationType, int64_t* sizeOut) {
  return ConvertTreeWithin(sourceType, sourceRoot, destinationType, sizeOut, MaximumTreeSize);
}

// The root is the first thing reserved, so the returned pointer is the start of the allocation.
// The caller owns it, and freeing it frees the converted objects together.
void* ConvertTreeWithin(const granny_data_type_definition* sourceType, const void* sourceRoot,
                        const granny_data_type_definition* destinationType, int64_t* sizeOut, int64_t limit) {
  int32_t size = GetConvertedTreeSizeWithin(sourceType, sourceRoot, destinationType, limit);
  if (size < 0) {
    ANIM_ERROR(DataTypeLogMessage, "ConvertTree: unable to get tree size");
    return nullptr;
  }
  // Set before the allocation, so it holds the measured size even if a later step returns null. A
  // null root gives size 0 and a null result without a message.
  if (sizeOut) *sizeOut = size;
  if (size == 0) return nullptr;
  void* buffer = ANIM_ALLOCATE(4, static_cast<uint64_t>(size), GrannyAllocationFileData);
  if (!buffer) return nullptr;
  void* root = ConvertTreeInPlace(sourceType, sourceRoot, destinationType, buffer);
  if (!root) ANIM_FREE(buffer);
  return root;
}

// Converts a single object: references are copied as they are and not followed, and a null source
// leaves just the defaults. The converter, if given, sees each matched member outside the inline
// kind before the usual rules apply.
void GrannyConvertObjectLayout(const granny_data_type_definition* sourceType, const void* sourceObject,
                               const granny_data_type_definition* destinationType, void* destinationObject,
                               granny_member_converter converter) {
  if (!destinationObject) {
    ANIM_PARAMETER_CHECK(DataTypeLogMessage);
    return;
  }
  conversion_context c;
  c.Converter = converter;
  // Text of numbers converted into strings has no place in a single object; string members stay null.
  c.Writing = false;
  ConvertObjectValues(c, sourceType, static_cast<const uint8_t*>(sourceObject), destinationType,
                      static_cast<uint8_t*>(destinationObject));
}

// Removes a top-level member from the table and from one object, closing the gap in each. For
// int32 A, float[3] B and int32 C, deleting B moves the last 20 - 4 - 12 = 4 bytes down to offset
// 4. Other objects of this type are not touched and no longer fit the table.
bool GrannyDeleteMemberFromType(granny_data_type_definition* type, void* object, const char* name) {
  if (!type || !object || !name) {
    ANIM_PARAMETER_CHECK(DataTypeLogMessage);
    return false;
  }
  int32_t offset = 0;
  const granny_data_type_definition* found = FindMember(type, name, &offset);
  if (!found) return false;
  int64_t objectSize = GrannyTypeStorageSize(type);
  if (objectSize >= 0x7FFFFFFF) {
    ANIM_PARAMETER_CHECK(DataTypeLogMessage);
    return false;
  }
  int32_t size = GrannyMemberStorageSize(found);
  uint8_t* o = static_cast<uint8_t*>(object);
  std::memmove(o + offset, o + offset + size, static_cast<size_t>(objectSize - offset - size));
  granny_data_type_definition* m = type + (found - type);
  // Counting from the removed entry gives the number of entries after it with the end marker
  // included: in the example above 2, for C and the marker.
  int32_t remaining = GrannyTypeMemberCount(m);  // members from the found one to the end
  std::memmove(static_cast<void*>(m), m + 1, sizeof(granny_data_type_definition) * remaining);
  return true;
}

// ---- Vertex arrays ----

bool GrannyBuildVertexCopyPlan(const granny_data_type_definition* destinationLayout,
                               const granny_data_type_definition* sourceLayout, vertex_copy_entry* plan,
                               int32_t capacity, int32_t* entryCount, bool* identical) {
  // Makes one entry per destination member, in destination order: where to copy from, how much,
  // and how far to step. It returns false when plain copies can't do the job or the plan is full,
  // and then leaves entryCount and identical unset.
  int32_t n = 0;
  int32_t destinationOffset = 0;
  bool same = true;
  for (const granny_data_type_definition* dm = destinationLayout; dm && dm->Kind != GrannyEndMember; ++dm) {
    if ((dm->Kind >= GrannyInlineMember && dm->Kind <= GrannyTransformMember) || dm->Kind == GrannyEmptyReferenceMember)
      return false;
    if (n >= capacity) return false;
    int32_t dSize = GrannyMemberStorageSize(dm);
    int32_t sOffset = 0;
    const granny_data_type_definition* sm = FindMember(sourceLayout, dm->Name, &sOffset);
    if (sm && sm->Kind != dm->Kind) return false;
    if (sm) {
      int32_t sSize = GrannyMemberStorageSize(sm);
      // With position float[3] and normal float[3] in the source, and position and uv float[2] in
      // the destination, the plan is {0, 12, 12} and {0, 0, 8}.
      plan[n] = {sOffset, sSize < dSize ? sSize : dSize, dSize};
      if (sOffset != destinationOffset || sSize != dSize) same = false;
    } else {
      plan[n] = {0, 0, dSize};
      same = false;
    }
    destinationOffset += dSize;
    ++n;
  }
  // The members may all line up while the source has extra ones at its end; the strides then
  // differ, and one block copy would be wrong.
  if (GrannyTypeStorageSize(sourceLayout) != GrannyTypeStorageSize(destinationLayout)) same = false;
  if (entryCount) *entryCount = n;
  if (identical) *identical = same;
  return true;
}

void GrannyConvertVertexArray(int32_t count, const granny_data_type_definition* sourceLayout, const void* source,
                              const granny_data_type_definition* destinationLayout, void* destination) {
  // The plan holds up to 32 members; longer layouts and those that need a change of kind are
  // converted vertex by vertex. Source and destination must not overlap, as memcpy is used.
  vertex_copy_entry plan[32];
  int32_t entries = 0;
  bool identical = false;
  int64_t sSize = GrannyTypeStorageSize(sourceLayout), dSize = GrannyTypeStorageSize(destinationLayout);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  if (GrannyBuildVertexCopyPlan(destinationLayout, sourceLayout, plan, 32, &entries, &identical)) {
    if (identical) {
      std::memcpy(d, s, static_cast<size_t>(count * dSize));
      return;
    }
    // Members missing from the source, or shorter there, stay zero, since their entries copy fewer
    // bytes than they step.
    std::memset(d, 0, static_cast<size_t>(count * dSize));
    for (int32_t v = 0; v < count; ++v) {
      const uint8_t* vertex = s + v * sSize;
      for (int32_t e = 0; e < entries; ++e) {
        std::memcpy(d, vertex + plan[e].SourceOffset, plan[e].CopyBytes);
        d += plan[e].DestinationSize;
      }
    }
    return;
  }
  // On this path a member absent from the source gets the value written by
  // GrannyWriteMemberDefault, not the plain zero of the copy plan.
  for (int32_t v = 0; v < count; ++v)
    GrannyConvertObjectLayout(sourceLayout, s + v * sSize, destinationLayout, d + v * dSize,
                              ConvertPackedDirectionMember);
}

void GrannyUnpackUnitVector10(uint32_t word, float* out) {
  // Three 10-bit fields, the first in the lowest bits, map 0..1023 onto -1..1; the factor is
  // 1/1023. The top two bits are ignored.
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>((word >> (10 * k)) & 1023) * 0.0009775171f * 2.0f - 1.0f;
}

// Clamps each component to -1..1 and truncates it to 10 bits. Zero becomes 511.5, is stored as
// 511, and unpacks to about -0.001.
void GrannyPackUnitVector10(const float* in, uint32_t* word) {
  uint32_t w = 0;
  for (int k = 0; k < 3; ++k) {
    float c = in[k] < -1.0f ? -1.0f : in[k] > 1.0f ? 1.0f : in[k];
    w |= (static_cast<uint32_t>((c + 1.0f) * 0.5f * 1023.0f) & 1023) << (10 * k);
  }
  *word = w;
}

}  // namespace animation
