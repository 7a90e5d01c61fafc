// Rebuilds a file written with another pointer size (and possibly byte order) into sections laid out for
// this platform, with new fix-up and marshalling records.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "animation/AvlTree.h"
#include "animation/File.h"

namespace animation {

// The two arrays hold one entry per section, allocated by the caller's loader. A successful call
// frees the old entries and puts newly allocated ones, or null for a section without records, in
// their place, so the caller still frees them with GrannyFreeFileArray.
bool PlatformConversion(int32_t sourceBits, int32_t sourceLittle, int32_t destinationBits, int32_t destinationLittle,
                        bool writerMode, granny_file* file, granny_file_fixup** fixups,
                        granny_file_marshalling** marshalling);

namespace {

#define CONVERSION_ERROR(...) ANIM_ERROR(FileReadingLogMessage, __VA_ARGS__)

// Bounds the recursion through Traverse, Array and SubObjects. Each reference followed adds a
// level, so a chain of objects linked by references uses one level per object, and a chain that
// goes past this depth fails the conversion.
constexpr int32_t MaximumDepth = 1000;
// Stops the reading of a type description that has no end record within a plausible length.
constexpr uint32_t MaximumTypeRecords = 1u << 16;
// How far the steps of a type may exceed its source size in bytes. An inline member of an empty
// type with width 1000 gives 1000 steps for 0 bytes, and 1000 > 0 + 64, so Size rejects it; a few
// removed members in an ordinary type pass.
constexpr uint64_t MaximumEmptySteps = 64;

// A position in the file as it was loaded. The order, by section and then by offset, serves both
// the type map and the object map.
struct source_location {
  uint32_t Section;
  uint32_t Offset;
  bool operator<(const source_location& o) const {
    return Section != o.Section ? Section < o.Section : Offset < o.Offset;
  }
};

// A position in the output while it is still growing. The offset counts from the start of its
// region, because where regions 1 and 2 begin is known only once the traversal has ended;
// PlatformConversion then turns it into a section offset.
struct destination_location {
  uint32_t Section;
  uint32_t Region;
  uint32_t Offset;
};

// Object map entry, kept in the balanced tree keyed by source location.
struct map_node {
  source_location Key;
  destination_location Value;
  map_node* Left;
  uintptr_t RightWord;
};
// Compare places a node on insertion and CompareKey finds it again, so both must keep the same
// order of source locations.
struct map_traits {
  static map_node*& Left(map_node* n) { return n->Left; }
  static uintptr_t& RightWord(map_node* n) { return n->RightWord; }
  static int Compare(const map_node* a, const map_node* b) {
    return a->Key < b->Key ? -1 : b->Key < a->Key ? 1 : 0;
  }
  static int CompareKey(const source_location& k, const map_node* n) { return k < n->Key ? -1 : n->Key < k ? 1 : 0; }
};

// One record of a type description, decoded. Name and SubType hold a location only when their
// flags are set, which means that the slot had a fix-up in the source. A width of zero or less
// counts as one element.
struct converted_member {
  uint32_t Kind;
  int32_t Width;
  bool HasName;
  source_location Name;
  bool HasSubType;
  source_location SubType;
};

// Type fills the members and the destination; the sizes, steps and widths are valid only after
// Size has returned true for this entry.
struct converted_type {
  std::vector<converted_member> Members;
  uint64_t SourceSize = 0;
  uint64_t DestinationSize = 0;
  int32_t WidthClass = 0;   // or of the members' swap units
  int32_t ScalarWidth = 0;  // the one width of an all-scalar type, else 0
  uint64_t Steps = 0;       // members visited to copy one object, inline elements included
  bool Sized = false;
  // Set while the members are being sized, so that a type which contains itself inline is caught
  // instead of recursing. A failure leaves it set, and later attempts to size the same type fail
  // as well.
  bool Sizing = false;
  destination_location Destination{};
};

// Both ends stay in region terms until the regions are flattened. From is the pointer slot in the
// output, To is what it must point at.
struct pending_fixup {
  destination_location From;
  destination_location To;
};
struct pending_marshalling {
  destination_location Object;
  destination_location Type;
  uint32_t Count;
};

// Walks the object tree from the root and copies what it reaches into growing regions. Type copies
// descriptions, Traverse and Array reserve room and copy values, and SubObjects follows the
// pointers of what was just copied. The source file is only read; the caller takes the result from
// Regions, FixupsOut and MarshallingOut.
class converter {
 public:
  converter(granny_file* file, int32_t sourceBits, bool sourceLittle, int32_t destinationBits, bool destinationLittle,
            granny_file_fixup* const* fixups)
      : File(file),
        S(sourceBits / 8),
        D(destinationBits / 8),
        SourceLittle(sourceLittle),
        Swap(sourceLittle != destinationLittle),
        DestinationLittle(destinationLittle),
        Regions(static_cast<size_t>(file->SectionCount)) {
    const granny_file_section* records = GrannyGetFileSectionArray(file->Header);
    for (int32_t i = 0; i < file->SectionCount; ++i) {
      std::vector<granny_file_fixup> sorted(fixups[i], fixups[i] + (fixups[i] ? records[i].PointerFixupArrayCount : 0));
      // Target searches these copies by binary search, so they must be ordered by slot offset. The
      // stable sort keeps records with the same offset in file order, and the search then takes
      // the first of them.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const granny_file_fixup& a, const granny_file_fixup& b) { return a.FromOffset < b.FromOffset; });
      Fixups.push_back(std::move(sorted));
    }
  }

  bool Run(source_location rootType, source_location rootObject, destination_location* typeOut,
           destination_location* objectOut) {
    converted_type* type = Type(rootType);
    if (!type) return false;
    // An empty root type describes no members, so there would be no tree to walk.
    if (type->Members.empty()) {
      CONVERSION_ERROR("PlatformConversion: Cannot convert Raw File types (empty type as root object type detected)");
      return false;
    }
    *typeOut = type->Destination;
    return Traverse(rootObject, rootType, objectOut, 0);
  }

  granny_file* File;
  const uint32_t S, D;
  const bool SourceLittle, Swap, DestinationLittle;
  // Three regions per section: 0 for 32-bit data and type descriptions, 1 for 16-bit data, 2 for
  // bytes, strings, pointer tables and objects of mixed widths. The vectors move when they grow,
  // so code that reserves keeps locations rather than pointers.
  std::vector<std::array<std::vector<uint8_t>, 3>> Regions;
  std::vector<pending_fixup> FixupsOut;
  std::vector<pending_marshalling> MarshallingOut;

 private:
  std::vector<std::vector<granny_file_fixup>> Fixups;
  // The tree links nodes by address. A deque does not move its elements on push_back, whereas a
  // vector would leave those links dangling.
  std::deque<map_node> Nodes;
  avl_tree<map_node, map_traits> Map;
  // Pointers to entries are held across recursive calls of Type that add more entries; this relies
  // on std::map not moving its elements.
  std::map<source_location, converted_type> Types;

  uint64_t SectionSize(uint32_t section) const {
    return GrannyGetFileSectionArray(File->Header)[section].ExpandedDataSize;
  }
  uint32_t Alignment(uint32_t section) const {
    uint32_t a = GrannyGetFileSectionArray(File->Header)[section].InternalAlignment;
    return a ? a : 4;
  }
  // Source bytes [location, location + size) when they lie in a loaded section.
  const uint8_t* Bytes(source_location l, uint64_t size) const {
    if (l.Section >= static_cast<uint32_t>(File->SectionCount) || !File->Sections[l.Section]) return nullptr;
    uint64_t total = SectionSize(l.Section);
    // Written as a subtraction so that a huge size cannot wrap round and pass the test. A size of
    // zero exactly at the section's end is accepted.
    if (l.Offset > total || size > total - l.Offset) return nullptr;
    return static_cast<const uint8_t*>(File->Sections[l.Section]) + l.Offset;
  }
  // The host is taken to be little-endian: a little-endian source word is used as loaded and a
  // big-endian one is swapped. Write32 applies the same rule to the destination order.
  uint32_t Read32(const uint8_t* p) const {
    uint32_t v = LoadAt<uint32_t>(p);
    return SourceLittle ? v : Swap32(v);
  }
  void Write32(uint8_t* p, uint32_t v) const { StoreAt(p, DestinationLittle ? v : Swap32(v)); }

  // The target of the pointer slot at a source location, found in the section's sorted fix-ups.
  bool Target(source_location slot, source_location* target) const {
    if (slot.Section >= Fixups.size()) return false;
    const auto& list = Fixups[slot.Section];
    auto it = std::lower_bound(list.begin(), list.end(), slot.Offset,
                               [](const granny_file_fixup& f, uint32_t offset) { return f.FromOffset < offset; });
    // The bytes stored in the slot itself are not consulted: a slot without a fix-up counts as a
    // null pointer, and callers then leave the zero-filled output slot as it is.
    if (it == list.end() || it->FromOffset != slot.Offset) return false;
    *target = {it->To.SectionIndex, it->To.Offset};
    return true;
  }

  map_node* Find(source_location l) { return Map.Find(l); }
  void Remember(source_location l, destination_location d) {
    Nodes.push_back({l, d, nullptr, 0});
    Map.Insert(&Nodes.back());
  }

  // Pads the region to the alignment and appends zeroed bytes. Those zeros are what unfilled
  // pointer slots keep. For example, with 10 bytes present and an alignment of 4, the new block
  // starts at 12.
  destination_location Reserve(uint32_t section, uint32_t region, uint64_t size, uint32_t alignment) {
    std::vector<uint8_t>& r = Regions[section][region];
    while (r.size() % alignment) r.push_back(0);
    destination_location at{section, region, static_cast<uint32_t>(r.size())};
    r.resize(r.size() + size, 0);
    return at;
  }
  // The pointer holds only until the next Reserve in the same region, which may move the bytes.
  // Call it again after anything that can reserve.
  uint8_t* At(const destination_location& l) { return Regions[l.Section][l.Region].data() + l.Offset; }
  // Offset is the distance from an object's start to the pointer slot, in the destination layout.
  void Fixup(destination_location from, uint32_t offset, destination_location to) {
    from.Offset += offset;
    FixupsOut.push_back({from, to});
  }

  // Size of one member in a layout with the given pointer size, without padding. Going from 32 to
  // 64 bits, an array reference grows from 4 + 4 = 8 to 4 + 8 = 12 bytes, and a variant array
  // reference from 12 to 20. Kinds without pointers have the same size on both sides.
  uint64_t PointerSize(uint32_t kind, uint32_t pointer) const {
    switch (kind) {
      case GrannyReferenceMember:
      case GrannyStringMember:
      case GrannyEmptyReferenceMember:
        return pointer;
      case GrannyReferenceToArrayMember:
      case GrannyArrayOfReferencesMember:
        return 4 + pointer;
      case GrannyVariantReferenceMember:
        return 2 * pointer;
      case GrannyReferenceToVariantArrayMember:
        return 2 * pointer + 4;
      default:
        return static_cast<uint64_t>(GrannyMemberKindInfo(kind)->Size64);
    }
  }

  // Reads a source type description once; its destination copy lands in region 0 of its section.
  converted_type* Type(source_location l) {
    auto found = Types.find(l);
    if (found != Types.end()) return &found->second;
    converted_type info;
    uint32_t recordSize = 4 * 4 + 12 + S * 3 - S;  // kind, name, sub-type, width, reserved words, reserved pointer
    // A record is 20 bytes of 32-bit fields plus three pointers, without padding: 20 + 3 * 4 = 32
    // or 20 + 3 * 8 = 44.
    recordSize = S == 4 ? 32 : 44;
    for (uint32_t i = 0;; ++i) {
      if (i > MaximumTypeRecords) return nullptr;
      const uint8_t* r = Bytes({l.Section, l.Offset + i * recordSize}, recordSize);
      if (!r) return nullptr;
      converted_member m{};
      m.Kind = Read32(r);
      // Checked before the kind is used for lookups with GrannyMemberKindInfo.
      if (m.Kind >= GrannyOnePastLastMemberType) return nullptr;
      if (m.Kind == GrannyEndMember) break;
      m.Width = static_cast<int32_t>(Read32(r + 4 + 2 * S));
      m.HasName = Target({l.Section, l.Offset + i * recordSize + 4}, &m.Name);
      m.HasSubType = Target({l.Section, l.Offset + i * recordSize + 4 + S}, &m.SubType);
      // An inline member's size comes from its sub-type. Size and CopyData look that type up
      // without testing HasSubType again, so a missing one must be refused here.
      if (m.Kind == GrannyInlineMember && !m.HasSubType) return nullptr;
      info.Members.push_back(m);
    }
    uint32_t destinationRecord = D == 4 ? 32 : 44;
    // One record more than there are members is reserved and stays zero, for the end of the list.
    info.Destination = Reserve(l.Section, 0, static_cast<uint64_t>(destinationRecord) * (info.Members.size() + 1),
                               Alignment(l.Section));
    // Stored before its names and sub-types are followed. A node type with a reference to its own
    // type finds this entry and its destination on the inner call; otherwise the recursion would
    // not end.
    converted_type& stored = Types.emplace(l, std::move(info)).first->second;
    for (size_t i = 0; i < stored.Members.size(); ++i) {
      const converted_member m = stored.Members[i];
      destination_location record = stored.Destination;
      record.Offset += static_cast<uint32_t>(destinationRecord * i);
      // At is called anew for each write, because copying a name or another type between members
      // can move the region.
      Write32(At(record), m.Kind);
      Write32(At(record) + 4 + 2 * D, static_cast<uint32_t>(m.Width));
      if (m.HasName) {
        destination_location name;
        if (!String(m.Name, &name)) return nullptr;
        Fixup(record, 4, name);
      }
      // Only these kinds have their sub-type followed. For the others the sub-type slot of the
      // copied record stays null.
      bool typed = m.Kind == GrannyInlineMember || m.Kind == GrannyReferenceMember ||
                   m.Kind == GrannyReferenceToArrayMember || m.Kind == GrannyArrayOfReferencesMember;
      if (typed && m.HasSubType) {
        converted_type* sub = Type(m.SubType);
        if (!sub) return nullptr;
        Fixup(record, 4 + D, sub->Destination);
      }
    }
    return &stored;
  }

  // Sizes, width class and scalar width of a type, inline members included.
  bool Size(converted_type* t, int32_t depth) {
    if (t->Sized) return true;
    if (t->Sizing || depth > MaximumInlineDepth) return false;
    t->Sizing = true;
    uint64_t s = 0, d = 0, steps = 0;
    int32_t widthClass = 0;
    int32_t scalar = -1;
    // Adds up source and destination sizes side by side. A record of a reference and an int32 is 4
    // + 4 = 8 bytes in a 32-bit source and 8 + 4 = 12 in a 64-bit destination.
    for (const converted_member& m : t->Members) {
      uint64_t n = m.Width > 0 ? static_cast<uint64_t>(m.Width) : 1;
      if (m.Kind == GrannyInlineMember) {
        converted_type* sub = Type(m.SubType);
        if (!sub || !Size(sub, depth + 1)) return false;
        s += n * sub->SourceSize;
        d += n * sub->DestinationSize;
        steps += n * std::max<uint64_t>(sub->Steps, 1);  // an element of an empty type is a step too
        widthClass |= sub->WidthClass;
        scalar = 0;
        if (steps > MaximumSectionSize) return false;
        continue;
      }
      // The width does not repeat members that are pointers; CopyData and SubObjects apply the
      // same rule when they step over them.
      if (IsReferenceLikeKind(m.Kind)) n = 1;
      ++steps;
      s += n * PointerSize(m.Kind, S);
      d += n * PointerSize(m.Kind, D);
      int32_t unit = GrannyMemberKindInfo(m.Kind)->SwapUnit;
      widthClass |= unit;
      bool isScalar = m.Kind >= GrannyTransformMember && m.Kind <= GrannyReal16Member;
      // A transform is a block of 32-bit values, so it counts as width 4 whatever its full size.
      int32_t width = isScalar ? (m.Kind == GrannyTransformMember ? 4 : GrannyMemberKindInfo(m.Kind)->Size64) : 0;
      // Minus one means no member seen yet, and zero, once set, stays. Two 32-bit members give 4;
      // a 32-bit and a 16-bit member give 0, as does an inline member or a pointer.
      if (!isScalar || (scalar > 0 && scalar != width)) scalar = 0;
      else if (scalar < 0) scalar = width;
      // Tested after each member, so the running sum stays small enough for the next addition.
      if (s > MaximumSectionSize) return false;
    }
    // Every member a writer stores takes bytes: members of no size repeated by an inline width would have
    // copying loop far longer than the object is.
    if (steps > s + MaximumEmptySteps) return false;
    t->SourceSize = s;
    t->DestinationSize = d;
    t->Steps = steps;
    t->WidthClass = widthClass;
    t->ScalarWidth = scalar > 0 ? scalar : 0;
    t->Sized = true;
    t->Sizing = false;
    return true;
  }

  // Regions 0 and 1 can be byte-swapped as whole blocks of 32-bit and 16-bit values. Everything
  // else goes to region 2, including mixed types: units 4 and 2 combine to 6, which is neither.
  static uint32_t RegionOf(int32_t widthClass) { return widthClass == 4 ? 0 : widthClass == 2 ? 1 : 2; }
  // True when more than one width bit is set: 4 | 2 = 6 and 6 & 5 = 4, but 4 & 3 = 0. A type
  // without any swap unit gives 0 and is not mixed.
  static bool Mixed(int32_t widthClass) { return (widthClass & (widthClass - 1)) != 0; }

  bool String(source_location l, destination_location* out) {
    if (map_node* n = Find(l)) {
      *out = n->Value;
      return true;
    }
    if (l.Section >= static_cast<uint32_t>(File->SectionCount) || !File->Sections[l.Section]) return false;
    uint64_t total = SectionSize(l.Section);
    if (l.Offset >= total) return false;
    const uint8_t* p = static_cast<const uint8_t*>(File->Sections[l.Section]) + l.Offset;
    // The search stops at the section's end, so a string with no terminator before it fails
    // instead of being read beyond.
    const void* end = std::memchr(p, 0, total - l.Offset);
    if (!end) return false;
    uint64_t length = static_cast<const uint8_t*>(end) - p + 1;
    *out = Reserve(l.Section, 2, length, 1);
    std::memcpy(At(*out), p, length);
    Remember(l, *out);
    return true;
  }

  // Copies one object's values into the destination layout.
  bool CopyData(const uint8_t* src, converted_type* t, destination_location dst, source_location srcLocation) {
    // Source and destination offsets advance separately, because a pointer slot may differ in
    // size. After a reference, the next member is read at 4 but written at 8 when going from 32 to
    // 64 bits.
    uint64_t so = 0, doff = 0;
    for (const converted_member& m : t->Members) {
      uint64_t n = m.Width > 0 ? static_cast<uint64_t>(m.Width) : 1;
      // Stays valid for the whole step: nothing is reserved while values are copied, since Size
      // has already read the inline types that Type returns here.
      uint8_t* d = At(dst) + doff;
      switch (m.Kind) {
        case GrannyInlineMember: {
          converted_type* sub = Type(m.SubType);
          for (uint64_t i = 0; i < n; ++i) {
            destination_location element{dst.Section, dst.Region,
                                         static_cast<uint32_t>(dst.Offset + doff + i * sub->DestinationSize)};
            if (!CopyData(src + so + i * sub->SourceSize, sub, element,
                          {srcLocation.Section, static_cast<uint32_t>(srcLocation.Offset + so + i * sub->SourceSize)}))
              return false;
          }
          so += n * sub->SourceSize;
          doff += n * sub->DestinationSize;
          continue;
        }
        // The count comes before the pointer. It is converted here, and the pointer is left for a
        // fix-up from SubObjects.
        case GrannyReferenceToArrayMember:
        case GrannyArrayOfReferencesMember:
          Write32(d, Read32(src + so));
          break;
        // The layout is type pointer, count, array pointer, so from 32 to 64 bits the count moves
        // from offset 4 to offset 8.
        case GrannyReferenceToVariantArrayMember:
          Write32(d + D, Read32(src + so + S));
          break;
        case GrannyStringMember:
        case GrannyReferenceMember:
        case GrannyEmptyReferenceMember:
        case GrannyVariantReferenceMember:
          // Filled by fix-ups; a string slot without one stays null.
          break;
        default: {
          // A member of no size (a removed kind) may sit in an object with nothing reserved yet.
          uint64_t size = n * GrannyMemberKindInfo(m.Kind)->Size64;
          if (size == 0) break;
          std::memcpy(d, src + so, size);
          int32_t unit = GrannyMemberKindInfo(m.Kind)->SwapUnit;
          if (Swap && unit == 4) ReverseBytes32(size, d);
          if (Swap && unit == 2) ReverseBytes16(size, d);
          break;
        }
      }
      uint64_t count = IsReferenceLikeKind(m.Kind) ? 1 : n;
      so += count * PointerSize(m.Kind, S);
      doff += count * PointerSize(m.Kind, D);
    }
    return true;
  }

  // Second pass over an object whose values are already in place: converts what its pointers lead
  // to and queues the fix-ups. It must step through both layouts exactly as CopyData does, or the
  // fix-ups would land on the wrong bytes.
  bool SubObjects(source_location src, converted_type* t, destination_location dst, int32_t depth) {
    if (depth > MaximumDepth) return false;
    uint64_t so = 0, doff = 0;
    for (const converted_member& m : t->Members) {
      uint64_t n = m.Width > 0 ? static_cast<uint64_t>(m.Width) : 1;
      source_location slot{src.Section, static_cast<uint32_t>(src.Offset + so)};
      destination_location here{dst.Section, dst.Region, static_cast<uint32_t>(dst.Offset + doff)};
      source_location target;
      switch (m.Kind) {
        case GrannyInlineMember: {
          converted_type* sub = Type(m.SubType);
          for (uint64_t i = 0; i < n; ++i) {
            source_location element{src.Section, static_cast<uint32_t>(src.Offset + so + i * sub->SourceSize)};
            destination_location out{dst.Section, dst.Region,
                                     static_cast<uint32_t>(dst.Offset + doff + i * sub->DestinationSize)};
            if (!SubObjects(element, sub, out, depth + 1)) return false;
          }
          so += n * sub->SourceSize;
          doff += n * sub->DestinationSize;
          continue;
        }
        case GrannyReferenceMember:
          if (m.HasSubType && Target(slot, &target)) {
            destination_location object;
            if (!Traverse(target, m.SubType, &object, depth + 1)) return false;
            Fixup(here, 0, object);
          }
          break;
        case GrannyReferenceToArrayMember: {
          const uint8_t* count = Bytes(slot, 4);
          if (m.HasSubType && count && Read32(count) > 0 && Target({slot.Section, slot.Offset + 4}, &target)) {
            destination_location array;
            // Passes the depth unchanged because Array adds one itself when it goes into the
            // elements.
            if (!Array(target, m.SubType, Read32(count), &array, depth)) return false;
            Fixup(here, 4, array);
          }
          break;
        }
        case GrannyArrayOfReferencesMember: {
          const uint8_t* countBytes = Bytes(slot, 4);
          uint32_t count = countBytes ? Read32(countBytes) : 0;
          if (count > 0 && Target({slot.Section, slot.Offset + 4}, &target)) {
            // The whole source table must exist before room is reserved for it, so a false count
            // cannot ask for more than the section could hold.
            if (!Bytes(target, static_cast<uint64_t>(count) * S)) return false;
            destination_location array;
            if (map_node* known = Find(target)) {
              array = known->Value;
            } else {
              array = Reserve(target.Section, 2, static_cast<uint64_t>(count) * D, Alignment(target.Section));
              // Remembered before its elements are followed, so that an element leading back to
              // this table finds it and does not start a second copy.
              Remember(target, array);
              for (uint32_t i = 0; i < count; ++i) {
                source_location element;
                // A null entry in the table has no fix-up and remains null in the copy.
                if (m.HasSubType && Target({target.Section, target.Offset + i * S}, &element)) {
                  destination_location object;
                  if (!Traverse(element, m.SubType, &object, depth + 1)) return false;
                  Fixup(array, i * D, object);
                }
              }
            }
            Fixup(here, 4, array);
          }
          break;
        }
        case GrannyVariantReferenceMember: {
          source_location typeTarget;
          // A variant is converted only when both its type and its object are present; otherwise
          // both slots stay null.
          if (Target(slot, &typeTarget) && Target({slot.Section, slot.Offset + S}, &target)) {
            converted_type* variantType = Type(typeTarget);
            if (!variantType) return false;
            destination_location object;
            if (!Traverse(target, typeTarget, &object, depth + 1)) return false;
            Fixup(here, 0, variantType->Destination);
            Fixup(here, D, object);
          }
          break;
        }
        case GrannyReferenceToVariantArrayMember: {
          source_location typeTarget;
          // Unlike a single variant, an array keeps its type even when the count is zero and there
          // is no data to point at.
          if (Target(slot, &typeTarget)) {
            converted_type* variantType = Type(typeTarget);
            if (!variantType) return false;
            Fixup(here, 0, variantType->Destination);
            const uint8_t* count = Bytes({slot.Section, slot.Offset + S}, 4);
            if (count && Read32(count) > 0 && Target({slot.Section, slot.Offset + S + 4}, &target)) {
              destination_location array;
              if (!Array(target, typeTarget, Read32(count), &array, depth)) return false;
              Fixup(here, D + 4, array);
            }
          }
          break;
        }
        case GrannyStringMember:
          if (Target(slot, &target)) {
            destination_location text;
            if (!String(target, &text)) return false;
            Fixup(here, 0, text);
          }
          break;
        default:
          break;
      }
      uint64_t count = IsReferenceLikeKind(m.Kind) ? 1 : n;
      so += count * PointerSize(m.Kind, S);
      doff += count * PointerSize(m.Kind, D);
    }
    return true;
  }

  bool Array(source_location target, source_location typeLocation, uint32_t count, destination_location* out,
             int32_t depth) {
    if (map_node* known = Find(target)) {
      *out = known->Value;
      return true;
    }
    converted_type* t = Type(typeLocation);
    if (!t || !Size(t, 0)) return false;
    // An empty element type is refused, which also keeps the division defined. Dividing the limit
    // instead of multiplying by the count avoids overflow in the products below.
    if (t->SourceSize == 0 || static_cast<uint64_t>(count) > MaximumSectionSize / t->SourceSize) return false;
    const uint8_t* src = Bytes(target, t->SourceSize * count);
    if (!src) return false;
    if (t->ScalarWidth > 0) {
      // Plain values of one width: one block, swapped by that width.
      uint32_t region = RegionOf(t->ScalarWidth == 1 ? 1 : t->ScalarWidth);
      *out = Reserve(target.Section, region, t->SourceSize * count, Alignment(target.Section));
      // A type made only of scalars contains no pointers, so its source and destination sizes are
      // equal and the block can be copied whole.
      std::memcpy(At(*out), src, t->SourceSize * count);
      if (Swap && t->ScalarWidth == 4) ReverseBytes32(t->SourceSize * count, At(*out));
      if (Swap && t->ScalarWidth == 2) ReverseBytes16(t->SourceSize * count, At(*out));
      Remember(target, *out);
      return true;
    }
    *out = Reserve(target.Section, RegionOf(t->WidthClass), t->DestinationSize * count, Alignment(target.Section));
    // Remembered before the elements' pointers are followed, so a pointer back to the start of the
    // array ends there.
    Remember(target, *out);
    // One record covers the whole array through its count.
    if (Mixed(t->WidthClass)) MarshallingOut.push_back({*out, t->Destination, count});
    for (uint32_t i = 0; i < count; ++i) {
      destination_location element{out->Section, out->Region,
                                   static_cast<uint32_t>(out->Offset + i * t->DestinationSize)};
      if (!CopyData(src + i * t->SourceSize, t, element,
                    {target.Section, static_cast<uint32_t>(target.Offset + i * t->SourceSize)}))
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      destination_location element{out->Section, out->Region,
                                   static_cast<uint32_t>(out->Offset + i * t->DestinationSize)};
      if (!SubObjects({target.Section, static_cast<uint32_t>(target.Offset + i * t->SourceSize)}, t, element, depth + 1))
        return false;
    }
    return true;
  }

 public:
  // Converts one object and returns where its copy lies. An object reached a second time gives the
  // location of the first copy, so shared objects remain shared in the output.
  bool Traverse(source_location object, source_location typeLocation, destination_location* out, int32_t depth) {
    if (depth > MaximumDepth) return false;
    converted_type* t = Type(typeLocation);
    if (!t || !Size(t, 0)) {
      CONVERSION_ERROR("PlatformConversion::TraverseTree: Failed to copy type");
      return false;
    }
    if (map_node* known = Find(object)) {
      *out = known->Value;
      return true;
    }
    const uint8_t* src = Bytes(object, t->SourceSize);
    if (!src) {
      CONVERSION_ERROR("PlatformConversion::TraverseTree: Failed to ObjectData");
      return false;
    }
    *out = Reserve(object.Section, RegionOf(t->WidthClass), t->DestinationSize, Alignment(object.Section));
    if (!CopyData(src, t, *out, object)) {
      CONVERSION_ERROR("PlatformConversion::TraverseTree: Failed to ObjectData");
      return false;
    }
    // Must come before SubObjects. With a parent that points to a child and a child that points
    // back, the inner call finds the parent here and returns; otherwise the two would convert each
    // other until the depth limit.
    Remember(object, *out);
    // Mixed objects lie in region 2, where no swap of a whole region reaches them. The record
    // names the type, so that their members can be handled one by one.
    if (Mixed(t->WidthClass)) MarshallingOut.push_back({*out, t->Destination, 1});
    if (!SubObjects(object, t, *out, depth)) {
      CONVERSION_ERROR("PlatformConversion::TraverseTree: Failed to CopySubObjects");
      return false;
    }
    return true;
  }
};

}  // namespace

// Works in stages: traverse the tree, lay the regions out in one block per section, build the new
// records, and only then change the header and the section pointers. The caller's file therefore
// still describes the old sections when an earlier stage fails.
bool PlatformConversion(int32_t sourceBits, int32_t sourceLittle, int32_t destinationBits, int32_t destinationLittle,
                        bool, granny_file* file, granny_file_fixup** fixups, granny_file_marshalling** marshalling) {
  if ((sourceBits != 32 && sourceBits != 64) || (destinationBits != 32 && destinationBits != 64) || !file) {
    CONVERSION_ERROR("PlatformConversion unable to initialize conversion state");
    return false;
  }
  converter c(file, sourceBits, sourceLittle != 0, destinationBits, destinationLittle != 0, fixups);
  granny_file_header* header = file->Header;
  destination_location rootType{}, rootObject{};
  if (!c.Run({header->RootObjectTypeDefinition.SectionIndex, header->RootObjectTypeDefinition.Offset},
             {header->RootObject.SectionIndex, header->RootObject.Offset}, &rootType, &rootObject)) {
    CONVERSION_ERROR("PlatformConversion: Initial tree traversal failed");
    return false;
  }
  // Flatten: regions one after another, each starting on the section's alignment.
  const int32_t n = file->SectionCount;
  granny_file_section* records = GrannyGetFileSectionArray(header);
  std::vector<std::array<uint32_t, 3>> starts(static_cast<size_t>(n));
  std::vector<void*> flattened(static_cast<size_t>(n), nullptr);
  std::vector<uint64_t> totals(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t alignment = records[i].InternalAlignment ? records[i].InternalAlignment : 4;
    uint64_t at = 0;
    for (int r = 0; r < 3; ++r) {
      // Rounds up to the alignment. With alignment 16 and regions of 20, 6 and 5 bytes, the starts
      // are 0, 32 and 48 and the total is 53.
      at = (at + alignment - 1) / alignment * alignment;
      starts[i][r] = static_cast<uint32_t>(at);
      at += c.Regions[i][r].size();
    }
    totals[i] = at;
    // A section that received no data keeps a null block and a size of zero.
    if (at == 0) continue;
    if (at > MaximumSectionSize) return false;
    // The 16 spare bytes are zeroed with the rest but are not counted in the section's size.
    flattened[i] = ANIM_ALLOCATE(alignment, at + 16, GrannyAllocationFileData);
    if (!flattened[i]) {
      CONVERSION_ERROR("WriteFixupsAndFlattenSections: Failed to create flattened array (attempting: %d",
                       static_cast<int32_t>(at + 16));
      for (void* p : flattened) ANIM_FREE(p);
      return false;
    }
    std::memset(flattened[i], 0, at + 16);
    for (int r = 0; r < 3; ++r)
      if (!c.Regions[i][r].empty())
        std::memcpy(static_cast<uint8_t*>(flattened[i]) + starts[i][r], c.Regions[i][r].data(), c.Regions[i][r].size());
  }
  // Gives the final offset within the section. With starts of 0, 32 and 48, offset 4 in region 1
  // becomes 36.
  auto resolve = [&](const auto& l) { return starts[l.Section][l.Region] + l.Offset; };
  std::vector<std::vector<granny_file_fixup>> newFixups(static_cast<size_t>(n));
  // A fix-up is filed under the section that contains the slot, which need not be the one it
  // points to.
  for (const pending_fixup& f : c.FixupsOut)
    newFixups[f.From.Section].push_back({resolve(f.From), {f.To.Section, resolve(f.To)}});
  std::vector<std::vector<granny_file_marshalling>> newMarshalling(static_cast<size_t>(n));
  for (const pending_marshalling& m : c.MarshallingOut)
    newMarshalling[m.Object.Section].push_back({m.Count, resolve(m.Object), {m.Type.Section, resolve(m.Type)}});
  for (int32_t i = 0; i < n; ++i) {
    // The old records can go now, because the converter worked from its own sorted copies.
    GrannyFreeFileArray(fixups[i]);
    GrannyFreeFileArray(marshalling[i]);
    // Cleared right after freeing, so that if an allocation below fails the caller finds either
    // null or a live array in each entry and can free them all.
    fixups[i] = nullptr;
    marshalling[i] = nullptr;
    if (!newFixups[i].empty()) {
      fixups[i] = static_cast<granny_file_fixup*>(
          ANIM_ALLOCATE(4, newFixups[i].size() * sizeof(granny_file_fixup), GrannyAllocationTemporary));
      if (fixups[i]) std::memcpy(fixups[i], newFixups[i].data(), newFixups[i].size() * sizeof(granny_file_fixup));
    }
    if (!newMarshalling[i].empty()) {
      marshalling[i] = static_cast<granny_file_marshalling*>(
          ANIM_ALLOCATE(4, newMarshalling[i].size() * sizeof(granny_file_marshalling), GrannyAllocationTemporary));
      if (marshalling[i])
        std::memcpy(marshalling[i], newMarshalling[i].data(), newMarshalling[i].size() * sizeof(granny_file_marshalling));
    }
    if ((!newFixups[i].empty() && !fixups[i]) || (!newMarshalling[i].empty() && !marshalling[i])) {
      for (void* p : flattened) ANIM_FREE(p);
      return false;
    }
  }
  // The file now describes the converted sections, with the counts of the records just written.
  for (int32_t i = 0; i < n; ++i) {
    granny_file_section& r = records[i];
    r.ExpandedDataSize = static_cast<uint32_t>(totals[i]);
    // The region starts become the section's boundaries between 32-bit, 16-bit and byte data,
    // which later swapping depends on.
    r.First16Bit = starts[i][1];
    r.First8Bit = starts[i][2];
    r.PointerFixupArrayCount = static_cast<uint32_t>(newFixups[i].size());
    r.MixedMarshallingFixupArrayCount = static_cast<uint32_t>(newMarshalling[i].size());
    // Memory supplied by the user is not freed here. The replacement was allocated above, so the
    // flag is cleared to let the file own it.
    if (file->Sections[i] && !file->IsUserMemory[i]) ANIM_FREE(file->Sections[i]);
    file->Sections[i] = flattened[i];
    file->IsUserMemory[i] = 0;
  }
  header->RootObjectTypeDefinition = {rootType.Section, resolve(rootType)};
  header->RootObject = {rootObject.Section, resolve(rootObject)};
  // Output in big-endian order still has to be swapped before use on this platform, so its
  // sections are not marked as marshalled.
  file->IsByteReversed = destinationLittle ? 0 : 1;
  for (int32_t i = 0; i < n; ++i) file->Marshalled[i] = file->IsByteReversed ? 0 : 1;
  return true;
}

// Loads the sections and their records, converts them to 64-bit little-endian and then resolves
// the pointers. Each failure path releases the file and returns null, so the caller must not use
// or release it afterwards.
granny_file* ReadRestOfFileFromReaderPointerSize(granny_file_reader* reader, granny_file* file,
                                                 const granny_file_magic* magic) {
  if (!reader || !file || !magic) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    GrannyReleaseFile(file);
    return nullptr;
  }
  granny_file_section* records = GrannyGetFileSectionArray(file->Header);
  for (int32_t i = 0; i < file->SectionCount; ++i) {
    if (!GrannyReadFileSectionInPlace(reader, file, i, nullptr)) {
      CONVERSION_ERROR("ReadEntireFileFromReader: Failed to load section: %d", i);
      GrannyReleaseFile(file);
      return nullptr;
    }
    // The conversion reads the file in its own byte order: undo the reversal made on loading.
    if (file->IsByteReversed && file->Sections[i]) {
      uint64_t size = records[i].ExpandedDataSize;
      // Both boundaries are clamped to the size, and the second is kept at or above the first so
      // that the difference below cannot go negative. With size 100 and boundaries 60 and 200, the
      // splits are 60 and 100, and 40 bytes are treated as 16-bit data.
      uint64_t split1 = std::min<uint64_t>(records[i].First16Bit, size);
      uint64_t split2 = std::max(split1, std::min<uint64_t>(records[i].First8Bit, size));
      // The masks drop a partial value at the end of a range; the byte region needs no reversal.
      ReverseBytes32(split1 & ~uint64_t(3), file->Sections[i]);
      ReverseBytes16((split2 - split1) & ~uint64_t(1), static_cast<uint8_t*>(file->Sections[i]) + split1);
    }
  }
  size_t n = static_cast<size_t>(file->SectionCount);
  std::vector<granny_file_fixup*> fixups(n, nullptr);
  std::vector<granny_file_marshalling*> marshalling(n, nullptr);
  // For failures once the record arrays exist. Its null result lets a caller clean up and leave in
  // one statement.
  auto release = [&]() {
    for (size_t i = 0; i < n; ++i) {
      GrannyFreeFileArray(fixups[i]);
      GrannyFreeFileArray(marshalling[i]);
    }
    GrannyReleaseFile(file);
    return nullptr;
  };
  bool byteReversed = file->IsByteReversed != 0;
  for (size_t i = 0; i < n; ++i) {
    if (!GrannyLoadFixupArray(reader, &records[i], byteReversed, &fixups[i]) ||
        !GrannyLoadMarshallingArray(reader, &records[i], byteReversed, &marshalling[i]))
      return release();
    // Rejects a target section that does not exist and a slot that runs past its own section,
    // using 4 bytes as the smallest pointer size. The sum is made in 64 bits so it cannot wrap.
    // The target's offset is checked later, when the conversion reads from it.
    for (uint32_t k = 0; fixups[i] && k < records[i].PointerFixupArrayCount; ++k) {
      const granny_file_fixup& f = fixups[i][k];
      if (f.To.SectionIndex >= static_cast<uint32_t>(file->SectionCount) ||
          static_cast<uint64_t>(f.FromOffset) + 4 > records[i].ExpandedDataSize) {
        CONVERSION_ERROR("Section %d has a pointer fix-up outside the file's sections", static_cast<int32_t>(i));
        return release();
      }
    }
  }
  int32_t bits = 0, little = 0;
  // The magic value tells which pointer size and byte order the file was written with.
  GrannyGetMagicValueProperties(magic->MagicValue, &bits, &little);
  if (!PlatformConversion(bits, little, 64, 1, false, file, fixups.data(), marshalling.data())) {
    CONVERSION_ERROR("ReadRestOfFileFromReaderPointerSize: PlatformConversion failed");
    return release();
  }
  // A marshalling record can name a type in another section, so the pointers of all sections are
  // fixed up before the first one is marshalled.
  for (int32_t i = 0; i < file->SectionCount; ++i) GrannyFixupFileSection(file, i, fixups[i]);
  for (int32_t i = 0; i < file->SectionCount; ++i)
    GrannyMarshallFileSection(file, i, fixups[i], marshalling[i]);
  // Both record arrays are temporary and have now been used for the last time. The release helper
  // does not fit here, because it would free the file as well.
  for (size_t i = 0; i < n; ++i) {
    GrannyFreeFileArray(fixups[i]);
    GrannyFreeFileArray(marshalling[i]);
  }
  return file;
}

}  // namespace animation
