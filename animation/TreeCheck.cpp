// Checks that an object tree and the type descriptions a file carries lie within the file's loaded memory,
// so that walking the tree never reads outside it.
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "animation/FileInfo.h"

namespace animation {

namespace {

// Counts the records of all types reached from one root, end records included.
constexpr uint64_t MaximumTypeRecords = 1u << 16;
// Limits how deep inline types nest, and with it the recursion along inline members.
constexpr int32_t MaximumInlineChain = 48;
// Caps the members visited in one object walk, so that small data with heavy sharing cannot keep
// it running without end.
constexpr uint64_t MaximumVisits = 1u << 26;

// Bytes from p to the end of the loaded block holding it, or 0.
uint64_t BytesAvailable(const granny_file* file, const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  for (int32_t i = 0; i < file->SectionCount; ++i) {
    uintptr_t base = reinterpret_cast<uintptr_t>(file->Sections[i]);
    if (!base) continue;
    uint64_t size = GrannyGetFileSectionArray(file->Header)[i].ExpandedDataSize;
    // Testing a >= base first keeps the unsigned subtraction from wrapping, and comparing the
    // difference avoids computing base + size. For 100 bytes loaded at 1000, address 1040 gives
    // 60, while 1100 is already outside.
    if (a >= base && a - base < size) return size - (a - base);
  }
  if (file->ConversionBuffer) {
    uintptr_t base = reinterpret_cast<uintptr_t>(file->ConversionBuffer);
    if (a >= base && a - base < file->ConversionBufferSize) return file->ConversionBufferSize - (a - base);
  }
  return 0;
}

// The alignment every writer gives an object: that of its widest value (counts and 32-bit values 4,
// 16-bit values 2). Code reads those values in place, so an object placed off it is refused.
uint64_t ObjectAlignment(const granny_data_type_definition* type) {
  int32_t units = GrannyTypeSwapUnits(type);
  return (units & 4) ? 4 : (units & 2) ? 2 : 1;
}

bool StringIsValid(const granny_file* file, const char* s) {
  // Null counts as a valid absent string. Otherwise the terminator must lie in the same block, and
  // the search is bounded by that block's end.
  if (!s) return true;
  uint64_t available = BytesAvailable(file, s);
  return available > 0 && std::memchr(s, 0, available) != nullptr;
}

// Holds the state of one check of a type graph. CheckRecords has to succeed first, because
// CheckInlineChains reads records without any range check of its own.
struct type_checker {
  const granny_file* File;
  std::unordered_map<const granny_data_type_definition*, int> Colour;  // inline walk: 1 open, 2 done
  std::set<const granny_data_type_definition*> Checked;

  // Every record of every reachable type lies in the file and has a known kind and a valid name.
  bool CheckRecords(const granny_data_type_definition* root) {
    // An explicit stack keeps long chains of types from using up the call stack.
    std::vector<const granny_data_type_definition*> pending{root};
    uint64_t records = 0;
    while (!pending.empty()) {
      const granny_data_type_definition* type = pending.back();
      pending.pop_back();
      // Skipping types already seen ends the walk for types that refer to themselves or to each
      // other.
      if (!type || !Checked.insert(type).second) continue;
      for (const granny_data_type_definition* m = type;; ++m) {
        // Counting before the read also stops a type that has no end record.
        if (++records > MaximumTypeRecords) return false;
        // The whole record must be in memory before its Kind, Name and SubType are read.
        if (BytesAvailable(File, m) < sizeof(granny_data_type_definition)) return false;
        uint32_t kind = m->Kind;
        if (kind >= GrannyOnePastLastMemberType) return false;
        if (kind == GrannyEndMember) break;
        if (!StringIsValid(File, m->Name)) return false;
        const granny_data_type_definition* subType = m->SubType;
        // Inline data is described by its sub type, so that one is required; for other kinds a
        // null sub type is allowed.
        if (kind == GrannyInlineMember && !subType) return false;
        if (subType) pending.push_back(subType);
      }
    }
    return true;
  }

  // Inline members must not lead back to their own type, and their nesting stays shallow.
  bool CheckInlineChains(const granny_data_type_definition* type, int32_t depth) {
    if (!type) return true;
    if (depth > MaximumInlineChain) return false;
    // The first lookup inserts 0, meaning not yet visited.
    int& colour = Colour[type];
    if (colour == 2) return true;
    // Meeting a type that is still open means that it contains itself, which would give it endless
    // size.
    if (colour == 1) return false;
    colour = 1;
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      if (m->Kind == GrannyInlineMember && !CheckInlineChains(m->SubType, depth + 1)) return false;
    }
    // Marked done before references are followed, so a list node whose member points to its own
    // node type is accepted.
    Colour[type] = 2;
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      // A reference adds no inline storage, so the depth starts again at 0.
      if (m->Kind != GrannyInlineMember && m->SubType && !CheckInlineChains(m->SubType, 0)) return false;
    }
    return true;
  }
};

}  // namespace

bool ValidateFileTypeDefinition(const granny_file* file, const granny_data_type_definition* type) {
  if (!file || !type) return false;
  type_checker checker{file, {}, {}};
  return checker.CheckRecords(type) && checker.CheckInlineChains(type, 0);
}

bool ValidateFileObjectTree(const granny_file* file, const granny_data_type_definition* type, const void* object,
                            bool typeIsTrusted) {
  if (!file || !type) return false;
  if (!object) return true;
  // The flag skips the check for the given type alone; types found in variant members are still
  // checked below.
  if (!typeIsTrusted && !ValidateFileTypeDefinition(file, type)) return false;
  // One pending run of Count consecutive objects of Type starting at Address.
  struct item {
    const granny_data_type_definition* Type;
    const uint8_t* Address;
    int64_t Count;
  };
  std::vector<item> pending{{type, static_cast<const uint8_t*>(object), 1}};
  // Ends the walk on shared or cyclic objects. The count is part of the key, since a longer run at
  // the same address covers memory not checked before.
  std::set<std::tuple<const void*, const void*, int64_t>> seen;
  std::set<const granny_data_type_definition*> validTypes;
  uint64_t visits = 0;
  // A pointer no walk follows (an empty array, a reference without a type) is still the file's or null.
  auto inFile = [&](const void* p) { return !p || FileRangeIsLoaded(file, p, 0); };
  auto checkType = [&](const granny_data_type_definition* t) {
    if (!t) return true;
    // Many variants can share a type, so a type that passed once is not walked again. Failures
    // need no entry because they end the whole check.
    if (validTypes.count(t)) return true;
    if (!ValidateFileTypeDefinition(file, t)) return false;
    validTypes.insert(t);
    return true;
  };
  while (!pending.empty()) {
    item it = pending.back();
    pending.pop_back();
    if (!it.Address || it.Count <= 0 || !it.Type) continue;
    if (!seen.insert({it.Address, it.Type, it.Count}).second) continue;
    uint64_t size = static_cast<uint64_t>(GrannyTypeStorageSize(it.Type));
    if (size == 0) {
      // Nothing to read, but the address must still be the file's.
      if (!FileRangeIsLoaded(file, it.Address, 0)) return false;
      continue;
    }
    // Dividing the limit avoids an overflow in size * Count on the next line, which would let a
    // huge count look small.
    if (static_cast<uint64_t>(it.Count) > MaximumSectionSize / size) return false;
    // Covers the whole run, so the member reads below need no range checks for the object's own
    // bytes.
    if (!FileRangeIsLoaded(file, it.Address, size * static_cast<uint64_t>(it.Count))) return false;
    if (reinterpret_cast<uintptr_t>(it.Address) % ObjectAlignment(it.Type) != 0) return false;
    // Without references there is nothing further to follow, which spares large plain arrays the
    // per-element walk.
    if (!GrannyTypeHoldsReferences(it.Type)) continue;
    for (int64_t e = 0; e < it.Count; ++e) {
      const uint8_t* p = it.Address + static_cast<uint64_t>(e) * size;
      for (const granny_data_type_definition* m = it.Type; m->Kind != GrannyEndMember; ++m) {
        if (++visits > MaximumVisits) return false;
        switch (m->Kind) {
          case GrannyInlineMember:
            // p already lies inside the checked run; the inline object is queued so that its own
            // references get followed.
            pending.push_back({m->SubType, p, GrannyMemberElementCount(m)});
            break;
          case GrannyReferenceMember:
            if (!inFile(LoadAt<const uint8_t*>(p))) return false;
            // A null reference may be queued, since the test after the pop discards it.
            if (m->SubType) pending.push_back({m->SubType, LoadAt<const uint8_t*>(p), 1});
            break;
          case GrannyReferenceToArrayMember: {
            int32_t count = LoadAt<int32_t>(p);
            // The count takes four bytes and the pointer follows at once, so it sits at offset 4
            // and need not be eight-byte aligned.
            const uint8_t* items = LoadAt<const uint8_t*>(p + 4);
            if (count < 0 || !inFile(items)) return false;
            if (m->SubType && count > 0) {
              if (!items) return false;
              pending.push_back({m->SubType, items, count});
            }
            break;
          }
          case GrannyArrayOfReferencesMember: {
            int32_t count = LoadAt<int32_t>(p);
            const uint8_t* slots = LoadAt<const uint8_t*>(p + 4);
            if (count < 0 || !inFile(slots)) return false;
            if (count == 0) break;
            // The pointer table itself must be loaded before its slots are read; 3 references take
            // 24 bytes.
            if (!slots || !FileRangeIsLoaded(file, slots, 8ull * static_cast<uint64_t>(count))) return false;
            for (int32_t i = 0; i < count; ++i)
              if (m->SubType) pending.push_back({m->SubType, LoadAt<const uint8_t*>(slots + 8ull * i), 1});
            break;
          }
          case GrannyVariantReferenceMember: {
            auto* variantType = LoadAt<const granny_data_type_definition*>(p);
            const uint8_t* object = LoadAt<const uint8_t*>(p + 8);
            // The type comes from the file's data, so it is checked before it is queued and its
            // records are used to measure the object.
            if (!checkType(variantType) || !inFile(object)) return false;
            if (!variantType && object) return false;  // an object nothing describes
            if (variantType) pending.push_back({variantType, object, 1});
            break;
          }
          case GrannyReferenceToVariantArrayMember: {
            auto* variantType = LoadAt<const granny_data_type_definition*>(p);
            int32_t count = LoadAt<int32_t>(p + 8);
            // Type pointer, count and items pointer are packed at offsets 0, 8 and 12.
            const uint8_t* items = LoadAt<const uint8_t*>(p + 12);
            if (count < 0 || !checkType(variantType) || !inFile(items)) return false;
            if (!variantType && items && count > 0) return false;
            if (variantType && count > 0) {
              if (!items) return false;
              pending.push_back({variantType, items, count});
            }
            break;
          }
          case GrannyStringMember:
            if (!StringIsValid(file, LoadAt<const char*>(p))) return false;
            break;
          default:
            break;
        }
        // p must advance past each member, whatever its kind, to stay in step with m.
        p += GrannyMemberStorageSize(m);
      }
    }
  }
  return true;
}

}  // namespace animation
