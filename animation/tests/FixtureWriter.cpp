/*
 * Turns an in-memory object tree into the bytes of a complete Granny file, and supplies the sample
 * model and tree comparison that round-trip tests need. WriteFile has a serializer walk the tree
 * by its type definitions, copying types, strings and objects into per-section buffers and noting
 * each pointer as a pending fix-up. Type descriptions are placed ahead of the other data in a
 * section, so final offsets exist only once the walk is over. Section data comes next, then the
 * fix-up arrays, and the table and header are filled in last. The comparison walks two native
 * trees in step, while sample_tree owns the memory its pointers refer to.
 */
#include "animation/tests/FixtureWriter.h"

#include "animation/Curve.h"
#include "animation/tests/LzRansEncoder.h"
#include "animation/tests/Voded1Encoder.h"
#include "animation/tests/Zodev0Encoder.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace animation::fixture {

// The kind is pasted onto the Granny prefix, so MEMBER(Int32Member, ...) yields GrannyInt32Member.
#define MEMBER(kind, name, sub, width) {Granny##kind, name, sub, width, {0, 0, 0}, 0}
// Closes a type table. The walks here stop only at this kind, so a table without it would be read
// past its end.
#define END_MEMBER {GrannyEndMember, nullptr, nullptr, 0, {0, 0, 0}, 0}

// Describes sample_vertex field by field: 12 + 4 + 4 + 12 + 8 = 40 bytes. Vertices are copied and
// walked by this table, so its order and widths must follow the struct.
const granny_data_type_definition SkinnedVertexType[] = {
    MEMBER(Real32Member, "Position", nullptr, 3),   MEMBER(NormalUInt8Member, "BoneWeights", nullptr, 4),
    MEMBER(UInt8Member, "BoneIndices", nullptr, 4), MEMBER(Real32Member, "Normal", nullptr, 3),
    MEMBER(Real32Member, "TextureCoordinates0", nullptr, 2), END_MEMBER};

// Describes a single int32_t, which is what the sample material attaches as its extended data.
const granny_data_type_definition MaterialExtendedType[] = {MEMBER(Int32Member, "Two-sided", nullptr, 0), END_MEMBER};

namespace {

// A place in the output while the walk is still running. It is no file offset, because the size of
// region 0 can still grow and move whatever follows it.
struct location {
  int32_t Section;
  int32_t Region;  // 0: type descriptions (32-bit words), 1: everything else
  // Counted from the start of the region, not of the section.
  uint32_t Offset;
};

// A pointer slot and what it should point at. Both ends stay unresolved locations until the last
// type description has been added.
struct pending_fixup {
  location From;
  location To;
};

// Notes an array of objects whose values must be byte-reversed in a 64-bit big-endian file. Type
// is the native description used for reversing here, and TypeAt is its copy in the file, which the
// stored record refers to.
struct pending_marshalling {
  location At;
  int64_t Count;
  const granny_data_type_definition* Type;
  location TypeAt;
};

// Collects the contents of a file. Call Type and Objects for the roots first and Resolve only
// afterwards. An item is entered in Seen before its own pointers are followed, so shared items are
// stored once and cycles come to an end. With 8-byte pointers the native bytes are copied whole
// and their pointer slots cleared; with 4-byte pointers Narrow rebuilds each object.
class serializer {
 public:
  // The options are held by reference and must outlive the serializer. Section numbers returned by
  // SectionOf index Buffers directly, so they have to lie between 0 and SectionCount - 1.
  serializer(const write_options& options)
      : Options(options), P(options.PointerBits == 32 ? 4u : 8u), Buffers(options.SectionCount) {}

  // Bytes of a member's value with this file's pointer size.
  uint32_t MemberSize(const granny_data_type_definition* m) const {
    switch (m->Kind) {
      case GrannyInlineMember:
        return static_cast<uint32_t>(GrannyMemberElementCount(m)) * TypeSize(m->SubType);
      case GrannyReferenceMember:
      case GrannyStringMember:
      case GrannyEmptyReferenceMember:
        return P;
      case GrannyReferenceToArrayMember:
      case GrannyArrayOfReferencesMember:
        return 4 + P;
      case GrannyVariantReferenceMember:
        return 2 * P;
      case GrannyReferenceToVariantArrayMember:
        return 2 * P + 4;
      default:
        return static_cast<uint32_t>(GrannyMemberStorageSize(m));
    }
  }
  // Recurses through inline members and leaves out the end record, so a type that inlines itself
  // would never return.
  uint32_t TypeSize(const granny_data_type_definition* type) const {
    uint32_t size = 0;
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) size += MemberSize(m);
    return size;
  }
  // A native object rewritten with 4-byte pointers; values byte-reversed for a big-endian file.
  void Narrow(const granny_data_type_definition* type, const uint8_t* in, uint8_t* out) const {
    bool swap = Options.BigEndian;
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      // The native and the file size differ for members that hold pointers, so both are needed to
      // advance.
      uint32_t nativeSize = static_cast<uint32_t>(GrannyMemberStorageSize(m));
      uint32_t size = MemberSize(m);
      std::memset(out, 0, size);
      switch (m->Kind) {
        case GrannyInlineMember: {
          uint32_t nativeUnit = static_cast<uint32_t>(GrannyTypeStorageSize(m->SubType)), unit = TypeSize(m->SubType);
          for (int32_t i = 0; i < GrannyMemberElementCount(m); ++i) Narrow(m->SubType, in + i * nativeUnit, out + i * unit);
          break;
        }
        case GrannyReferenceToArrayMember:
        case GrannyArrayOfReferencesMember: {
          uint32_t count = LoadAt<uint32_t>(in);
          StoreAt(out, swap ? Swap32(count) : count);
          break;
        }
        case GrannyReferenceToVariantArrayMember: {
          // The native count follows an 8-byte type pointer. In the file it follows one of P
          // bytes.
          uint32_t count = LoadAt<uint32_t>(in + 8);
          StoreAt(out + P, swap ? Swap32(count) : count);
          break;
        }
        case GrannyReferenceMember:
        case GrannyStringMember:
        case GrannyEmptyReferenceMember:
        case GrannyVariantReferenceMember:
          break;
        default: {
          std::memcpy(out, in, size);
          // The swap unit tells how wide the values are. Only units of 4 and 2 are reversed, so
          // byte-sized members stay as they are.
          int32_t unit = GrannyMemberKindInfo(m->Kind)->SwapUnit;
          if (swap && unit == 4) ReverseBytes32(size, out);
          if (swap && unit == 2) ReverseBytes16(size, out);
          break;
        }
      }
      in += nativeSize;
      out += size;
    }
  }

  // Stores a type table, its end record included, in region 0 of section 0, and then adds the
  // names and sub-types it refers to. Returns the earlier location if the table has already been
  // stored.
  location Type(const granny_data_type_definition* type) {
    auto key = std::make_tuple(static_cast<const void*>(type), 0, int64_t(0));
    if (auto it = Seen.find(key); it != Seen.end()) return it->second;
    int32_t n = GrannyTypeMemberCount(type) + 1;
    // A record has a 4-byte kind, a 4-byte width, three further words and three pointer-sized
    // fields: 20 + 3 * 8 = 44 bytes, or 20 + 3 * 4 = 32 with narrow pointers.
    uint32_t recordSize = P == 8 ? 44u : 32u;
    std::vector<uint8_t> records(recordSize * n, 0);
    if (P == 8) {
      std::memcpy(records.data(), type, records.size());
    } else {
      for (int32_t i = 0; i < n; ++i) {
        // Only the kind and the width are filled in; the remaining fields stay zero. They are
        // swapped here for a big-endian file because WriteFile reverses the description region
        // only when pointers are 64-bit.
        uint32_t kind = type[i].Kind, width = static_cast<uint32_t>(type[i].Width);
        StoreAt(&records[32u * i], Options.BigEndian ? Swap32(kind) : kind);
        StoreAt(&records[32u * i + 12], Options.BigEndian ? Swap32(width) : width);
      }
    }
    location at = Append(0, 0, records.data(), records.size(), 4);
    // Entered before the sub-types are followed, so a type that refers to itself finds this entry
    // instead of recursing forever.
    Seen[key] = at;
    for (int32_t i = 0; i < n; ++i) {
      const granny_data_type_definition& m = type[i];
      location record{at.Section, at.Region, at.Offset + recordSize * i};
      // The native copy holds addresses of this process at 4, 12 and 36. They are cleared so that
      // only fix-ups supply pointers.
      if (P == 8) {
        Clear(record, 4, 8);
        Clear(record, 12, 8);
        Clear(record, 36, 8);
      }
      if (m.Name) AddFixup(record, 4, String(m.Name));
      if (m.SubType) AddFixup(record, 4 + P, Type(m.SubType));
    }
    return at;
  }

  // Looked up by address, not by text: equal strings at two addresses are stored twice, while a
  // shared pointer is stored once. The number in the middle of the key keeps types, strings and
  // objects at one address apart.
  location String(const char* text) {
    auto key = std::make_tuple(static_cast<const void*>(text), 1, int64_t(0));
    if (auto it = Seen.find(key); it != Seen.end()) return it->second;
    location at = Append(0, 1, text, std::strlen(text) + 1, 4);
    Seen[key] = at;
    return at;
  }

  // Stores count objects as one array and follows their pointers. The count is part of the key
  // because an array and its first element share an address, and a lone reference to that element
  // must not be taken for the whole array.
  location Objects(const granny_data_type_definition* type, const void* address, int64_t count) {
    auto key = std::make_tuple(address, 2, count);
    if (auto it = Seen.find(key); it != Seen.end()) return it->second;
    uint32_t nativeUnit = static_cast<uint32_t>(GrannyTypeStorageSize(type));
    uint32_t unit = TypeSize(type);
    std::vector<uint8_t> bytes(static_cast<size_t>(unit) * static_cast<size_t>(count));
    if (P == 8) {
      std::memcpy(bytes.data(), address, bytes.size());
    } else {
      for (int64_t e = 0; e < count; ++e)
        Narrow(type, static_cast<const uint8_t*>(address) + e * nativeUnit, bytes.data() + e * unit);
    }
    // The callback sees the native address, so the caller can place individual objects. Without
    // one, everything lands in section 0.
    int32_t section = Options.SectionOf ? Options.SectionOf(address) : 0;
    location at = Append(section, 1, bytes.data(), bytes.size(), 8);
    // Must precede the call to Members, which may come back to this same object through a cycle.
    Seen[key] = at;
    // Narrow has already swapped the values of a 32-bit file, so only the 64-bit form needs an
    // entry. Types that have nothing to swap are left out.
    if (Options.BigEndian && P == 8 && GrannyTypeSwapUnits(type) != 0) Marshalling.push_back({at, count, type, Type(type)});
    for (int64_t e = 0; e < count; ++e)
      Members(type, static_cast<const uint8_t*>(address) + e * nativeUnit,
              location{at.Section, at.Region, at.Offset + static_cast<uint32_t>(e * unit)});
    return at;
  }

  // Turns a location into an offset within its section. Region 1 starts after the descriptions,
  // rounded up to 16: with 88 bytes of them, offset 24 becomes 96 + 24 = 120. The rounding must
  // equal the padding in WriteFile, and no type may be added after the first call.
  uint32_t Resolve(const location& l) const {
    uint32_t types = static_cast<uint32_t>((Buffers[l.Section][0].size() + 15) & ~size_t(15));
    return l.Region == 0 ? l.Offset : types + l.Offset;
  }

  const write_options& Options;
  const uint32_t P;  // pointer bytes
  // Indexed by section, then by region.
  std::vector<std::array<std::vector<uint8_t>, 2>> Buffers;
  std::vector<pending_fixup> Fixups;
  std::vector<pending_marshalling> Marshalling;

 private:
  std::map<std::tuple<const void*, int, int64_t>, location> Seen;

  // Pads the region to the alignment, adds the bytes and returns where they start. The source must
  // not lie in the same buffer, since growing it may move the memory. Callers keep the returned
  // location instead of an address for the same reason.
  location Append(int32_t section, int32_t region, const void* bytes, uint64_t size, uint32_t alignment) {
    std::vector<uint8_t>& data = Buffers[section][region];
    while (data.size() % alignment) data.push_back(0);
    location at{section, region, static_cast<uint32_t>(data.size())};
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), p, p + size);
    return at;
  }

  void Clear(const location& l, uint32_t offset, uint32_t size) {
    std::memset(&Buffers[l.Section][l.Region][l.Offset + offset], 0, size);
  }

  void AddFixup(const location& base, uint32_t offset, location target) {
    Fixups.push_back({{base.Section, base.Region, base.Offset + offset}, target});
  }

  // Clears the slot first, so the native address copied with the object never reaches the file and
  // an absent target stays null. The target is passed as a function so that nothing is stored
  // unless it is present.
  void Pointer(const location& base, uint32_t offset, bool present, const std::function<location()>& target) {
    Clear(base, offset, P);
    if (present) AddFixup(base, offset, target());
  }

  // Follows the pointers of one object that has already been appended. The cursor p moves through
  // the native object and at moves through its copy, each by its own member size.
  void Members(const granny_data_type_definition* type, const uint8_t* p, location at) {
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      switch (m->Kind) {
        case GrannyInlineMember: {
          uint32_t nativeUnit = static_cast<uint32_t>(GrannyTypeStorageSize(m->SubType)), unit = TypeSize(m->SubType);
          // Inline objects lie within their parent's bytes, so nothing is appended; only their
          // pointers are followed.
          for (int32_t i = 0; i < GrannyMemberElementCount(m); ++i)
            Members(m->SubType, p + i * nativeUnit, location{at.Section, at.Region, at.Offset + i * unit});
          break;
        }
        case GrannyReferenceMember: {
          const void* target = LoadAt<const void*>(p);
          Pointer(at, 0, target && m->SubType, [&] { return Objects(m->SubType, target, 1); });
          break;
        }
        case GrannyReferenceToArrayMember: {
          int32_t count = LoadAt<int32_t>(p);
          const void* items = LoadAt<const void*>(p + 4);
          // An array with a count of 0 gets a null pointer even if the native pointer is set.
          Pointer(at, 4, count > 0 && items && m->SubType, [&] { return Objects(m->SubType, items, count); });
          break;
        }
        case GrannyArrayOfReferencesMember: {
          int32_t count = LoadAt<int32_t>(p);
          auto* slots = LoadAt<const void* const*>(p + 4);
          Pointer(at, 4, count > 0 && slots, [&] {
            // The array of pointers is appended as zeros, and each non-null entry then gets its
            // own fix-up, so null entries stay null. It goes to section 0, and the objects follow
            // SectionOf.
            std::vector<uint8_t> zeros(P * count, 0);
            location array = Append(0, 1, zeros.data(), zeros.size(), 8);
            for (int32_t i = 0; i < count; ++i)
              if (slots[i]) AddFixup(array, P * i, Objects(m->SubType, slots[i], 1));
            return array;
          });
          break;
        }
        case GrannyVariantReferenceMember: {
          auto* variantType = LoadAt<const granny_data_type_definition*>(p);
          const void* object = LoadAt<const void*>(p + 8);
          Pointer(at, 0, variantType != nullptr, [&] { return Type(variantType); });
          Pointer(at, P, variantType && object, [&] { return Objects(variantType, object, 1); });
          break;
        }
        case GrannyReferenceToVariantArrayMember: {
          auto* variantType = LoadAt<const granny_data_type_definition*>(p);
          int32_t count = LoadAt<int32_t>(p + 8);
          const void* items = LoadAt<const void*>(p + 12);
          Pointer(at, 0, variantType != nullptr, [&] { return Type(variantType); });
          // The items pointer comes after the type pointer and the count: at 12 with 8-byte
          // pointers, at 8 with 4-byte ones.
          Pointer(at, P + 4, variantType && items && count > 0, [&] { return Objects(variantType, items, count); });
          break;
        }
        case GrannyStringMember: {
          const char* text = LoadAt<const char*>(p);
          Pointer(at, 0, text != nullptr, [&] { return String(text); });
          break;
        }
        case GrannyEmptyReferenceMember:
          // No type describes the target, so there is nothing to store and the slot becomes null.
          Clear(at, 0, P);
          break;
        default:
          break;
      }
      p += GrannyMemberStorageSize(m);
      at.Offset += MemberSize(m);
    }
  }
};

// Aligns by the size of the vector, which equals the file offset because the vector holds the file
// from its first byte.
void PadTo(std::vector<uint8_t>& bytes, size_t alignment) {
  while (bytes.size() % alignment) bytes.push_back(0);
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T* records, size_t count) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(records);
  bytes.insert(bytes.end(), p, p + count * sizeof(T));
}

}  // namespace

// Builds the whole file in memory. The header area is reserved first and filled in last, because
// the table, the total size and the CRC depend on everything behind it.
written_file WriteFile(const granny_data_type_definition* rootType, const void* root, const write_options& options) {
  serializer s(options);
  // Storing the root type first puts it at offset 0 of section 0.
  location rootTypeAt = s.Type(rootType);
  location rootAt = s.Objects(rootType, root, 1);
  const bool reversed = options.BigEndian;
  const uint32_t n = static_cast<uint32_t>(options.SectionCount);

  // Section contents: the type descriptions, then the rest; in a big-endian file the descriptions are
  // stored as reversed 32-bit words and every typed object in its byte-reversed form.
  std::vector<std::vector<uint8_t>> sections(n);
  std::vector<uint32_t> firstOther(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> types = s.Buffers[i][0];
    std::vector<uint8_t> other = s.Buffers[i][1];
    while (types.size() % 16) types.push_back(0);  // the objects after the descriptions stay 8-aligned
    // A 32-bit file was swapped value by value during the walk, so reversing here as well would
    // undo that. In the 64-bit form the descriptions are all 32-bit words and can be reversed in
    // one go, while objects are reversed by type, and strings, which have no entry, stay
    // untouched.
    if (reversed && options.PointerBits == 64) {
      ReverseBytes32(types.size(), types.data());
      for (const pending_marshalling& m : s.Marshalling)
        if (m.At.Section == static_cast<int32_t>(i))
          GrannyReverseObjectByteOrder(m.Type, static_cast<int32_t>(m.Count), other.data() + m.At.Offset);
    }
    // Marks where the descriptions end; it becomes the split point of the section in a big-endian
    // file.
    firstOther[i] = static_cast<uint32_t>(types.size());
    sections[i] = types;
    sections[i].insert(sections[i].end(), other.begin(), other.end());
  }
  // Fix-ups are grouped by the section that holds the pointer, not by the one it points into.
  // Marshalling entries likewise go with the section of the object.
  std::vector<std::vector<granny_file_fixup>> fixups(n);
  for (const pending_fixup& f : s.Fixups)
    fixups[f.From.Section].push_back({s.Resolve(f.From), {static_cast<uint32_t>(f.To.Section), s.Resolve(f.To)}});
  std::vector<std::vector<granny_file_marshalling>> marshalling(n);
  for (const pending_marshalling& m : s.Marshalling)
    marshalling[m.At.Section].push_back({static_cast<uint32_t>(m.Count), s.Resolve(m.At),
                                         {static_cast<uint32_t>(m.TypeAt.Section), s.Resolve(m.TypeAt)}});

  written_file out;
  // 32 bytes of magic, 72 of header and 44 per section record: 192 for two sections.
  out.HeaderSize = 32 + 72 + 44 * n;
  out.SectionTableOffset = 32 + 72;
  out.RootObjectOffset = s.Resolve(rootAt);
  std::vector<uint8_t>& bytes = out.Bytes;
  bytes.assign(out.HeaderSize, 0);

  auto encode = [&options](const uint8_t* data, size_t size) {
    return options.StoredBlocksOnly ? EncodeLzRansStored(data, size) : EncodeLzRans(data, size);
  };
  std::vector<granny_file_section> records(n);
  for (uint32_t i = 0; i < n; ++i) {
    PadTo(bytes, 16);
    granny_file_section& r = records[i];
    std::memset(&r, 0, sizeof(r));
    const std::vector<uint8_t>& data = sections[i];
    // An empty section is stored plainly whatever compression was asked for, so no encoder runs on
    // it here.
    r.Format = data.empty() ? GrannyNoCompression : options.Compression;
    r.DataOffset = static_cast<uint32_t>(bytes.size());
    r.ExpandedDataSize = static_cast<uint32_t>(data.size());
    r.InternalAlignment = options.SectionAlignment;
    // Without byte reversal both split points sit at the end of the section, unless a compressed
    // format below chooses others. With it they mark the end of the descriptions, the only part
    // that is uniformly 32-bit words.
    r.First16Bit = r.First8Bit = reversed ? firstOther[i] : r.ExpandedDataSize;
    std::vector<uint8_t> stored;
    if (r.Format == GrannyLZRansTripleCompression) {
      // Three streams, one per part between the split points.
      if (!reversed) {
        // The splits are rounded down to whole words. For 1000 bytes they are 332 and 664, giving
        // parts of 332, 332 and 336 bytes.
        r.First16Bit = (r.ExpandedDataSize / 3) & ~3u;
        r.First8Bit = (2 * r.ExpandedDataSize / 3) & ~3u;
      }
      // In a big-endian file the first two ends are equal, so the middle part is empty but still
      // passes through the encoder. There are three parts in either case.
      uint32_t ends[3] = {r.First16Bit, r.First8Bit, r.ExpandedDataSize};
      uint32_t start = 0;
      for (uint32_t end : ends) {
        std::vector<uint8_t> part = encode(data.data() + start, end - start);
        stored.insert(stored.end(), part.begin(), part.end());
        start = end;
      }
    } else if (r.Format == GrannyVoded1Compression || r.Format == GrannyZodev0Compression) {
      if (!reversed) {
        r.First16Bit = (r.ExpandedDataSize / 3) & ~3u;
        r.First8Bit = (2 * r.ExpandedDataSize / 3) & ~3u;
      }
      // These encoders take the whole section together with the end of each part, instead of one
      // call per part.
      std::vector<uint32_t> ends = {r.First16Bit, r.First8Bit, r.ExpandedDataSize};
      stored = r.Format == GrannyVoded1Compression ? EncodeVoded1Literals(data.data(), ends, reversed)
                                                   : EncodeZodev0Literals(data.data(), ends, reversed);
    } else if (r.Format == GrannyLZRansCompression) {
      stored = encode(data.data(), data.size());
    } else {
      stored = data;
    }
    // The size as stored, after compression; ExpandedDataSize above keeps the size of the
    // contents.
    r.DataSize = static_cast<uint32_t>(stored.size());
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    out.SectionDataOffsets.push_back(r.DataOffset);
  }
  // Record arrays, stored as words in the writer's byte order (compressed in type-4 sections).
  auto writeArray = [&](const granny_file_section& r, const uint8_t* records, size_t size) {
    std::vector<uint8_t> words(records, records + size);
    // Fix-up and marshalling records consist of 32-bit words only, so a whole array can be
    // reversed at once.
    if (reversed) ReverseBytes32(words.size(), words.data());
    // An empty array writes nothing, not even the size word that precedes a compressed stream.
    if (r.Format == GrannyLZRansCompression && !words.empty()) {
      std::vector<uint8_t> stream = encode(words.data(), words.size());
      uint32_t streamSize = static_cast<uint32_t>(stream.size());
      // The size word is not part of the reversed array, so it needs a swap of its own.
      if (reversed) streamSize = Swap32(streamSize);
      Append(bytes, &streamSize, 1);
      bytes.insert(bytes.end(), stream.begin(), stream.end());
    } else {
      bytes.insert(bytes.end(), words.begin(), words.end());
    }
  };
  // The arrays of all sections follow the data of all sections. An offset is recorded even when
  // the count is 0.
  for (uint32_t i = 0; i < n; ++i) {
    PadTo(bytes, 4);
    granny_file_section& r = records[i];
    r.PointerFixupArrayOffset = static_cast<uint32_t>(bytes.size());
    r.PointerFixupArrayCount = static_cast<uint32_t>(fixups[i].size());
    writeArray(r, reinterpret_cast<const uint8_t*>(fixups[i].data()), fixups[i].size() * sizeof(granny_file_fixup));
    PadTo(bytes, 4);
    r.MixedMarshallingFixupArrayOffset = static_cast<uint32_t>(bytes.size());
    r.MixedMarshallingFixupArrayCount = static_cast<uint32_t>(marshalling[i].size());
    writeArray(r, reinterpret_cast<const uint8_t*>(marshalling[i].data()),
               marshalling[i].size() * sizeof(granny_file_marshalling));
    // Reported as file offsets so that a caller can patch single records. That works only where
    // writeArray stored the array uncompressed.
    out.FixupArrayOffsets.push_back(r.PointerFixupArrayOffset);
    out.FixupCounts.push_back(r.PointerFixupArrayCount);
  }
  // The records are copied only now, because the loop above was still filling in their array
  // offsets and counts.
  std::memcpy(&bytes[out.SectionTableOffset], records.data(), records.size() * sizeof(granny_file_section));

  granny_file_magic magic;
  GrannyGetMagicValue(options.PointerBits == 32 ? 32 : 64, reversed ? 0 : 1, &magic);
  if (options.ReverseMagicWords) ReverseBytes32(16, magic.MagicValue);
  // Swapped by hand because the reversal at the end starts behind the 32 bytes of the magic block.
  magic.HeaderSize = reversed ? Swap32(out.HeaderSize) : out.HeaderSize;
  std::memcpy(&bytes[0], &magic, sizeof(magic));

  granny_file_header header;
  std::memset(&header, 0, sizeof(header));
  header.Version = options.Version;
  header.TotalSize = static_cast<uint32_t>(bytes.size());
  // Covers what lies behind the header and the section table, so all data must be in place by now,
  // while changes to the table do not affect it.
  uint32_t crc;
  Crc32Begin(&crc);
  Crc32Update(&crc, bytes.size() - out.HeaderSize, bytes.data() + out.HeaderSize);
  header.CRC = Crc32End(&crc);
  // Counted from the start of the header; in the file the table begins at 32 + 72 = 104.
  header.SectionArrayOffset = 72;
  header.SectionArrayCount = n;
  header.RootObjectTypeDefinition = {static_cast<uint32_t>(rootTypeAt.Section), s.Resolve(rootTypeAt)};
  header.RootObject = {static_cast<uint32_t>(rootAt.Section), s.Resolve(rootAt)};
  header.TypeTag = options.TypeTag;
  header.StringDatabaseCRC = options.StringDatabaseCRC;
  std::memcpy(&bytes[32], &header, sizeof(header));
  // Reverses the header and the table together, both made of 32-bit words. It must stay last,
  // since everything above writes them in native order.
  if (reversed) ReverseBytes32(out.HeaderSize - 32, &bytes[32]);
  return out;
}

namespace {

// Compares two native trees member by member under one type. It stops at the first difference and
// keeps the path to it.
struct comparer {
  // Pairs already visited under a type. A pair counts as equal as soon as its comparison has
  // begun, which ends cycles; a real difference still makes that first comparison fail.
  std::set<std::tuple<const void*, const void*, const void*>> Seen;
  std::string* Difference;

  // Returns false so that a caller can record the place and give up in one statement. The path
  // grows with each step, so a member called Name of the root is reported as root[0].Name.
  bool Fail(const std::string& where) {
    if (Difference) *Difference = where;
    return false;
  }

  bool Objects(const granny_data_type_definition* type, const uint8_t* a, const uint8_t* b, int64_t count,
               const std::string& where) {
    // Two null pointers are equal, and one null pointer is a difference.
    if (!a || !b) return a == b ? true : Fail(where + ": one side is null");
    if (!Seen.insert({type, a, b}).second) return true;
    int32_t unit = GrannyTypeStorageSize(type);
    for (int64_t e = 0; e < count; ++e)
      if (!Members(type, a + e * unit, b + e * unit, where + "[" + std::to_string(e) + "]")) return false;
    return true;
  }

  // Both objects are read with the native layout of the one type given, so the caller has to make
  // sure it fits both.
  bool Members(const granny_data_type_definition* type, const uint8_t* a, const uint8_t* b, const std::string& where) {
    for (const granny_data_type_definition* m = type; m->Kind != GrannyEndMember; ++m) {
      std::string at = where + "." + (m->Name ? m->Name : "?");
      int32_t size = GrannyMemberStorageSize(m);
      switch (m->Kind) {
        case GrannyInlineMember: {
          int32_t unit = GrannyTypeStorageSize(m->SubType);
          for (int32_t i = 0; i < GrannyMemberElementCount(m); ++i)
            if (!Members(m->SubType, a + i * unit, b + i * unit, at)) return false;
          break;
        }
        case GrannyReferenceMember:
          if (m->SubType && !Objects(m->SubType, LoadAt<const uint8_t*>(a), LoadAt<const uint8_t*>(b), 1, at))
            return false;
          break;
        case GrannyReferenceToArrayMember: {
          int32_t ca = LoadAt<int32_t>(a), cb = LoadAt<int32_t>(b);
          if (ca != cb) return Fail(at + ": counts differ");
          // When both counts are 0 the pointers are not looked at, so a null and a stray pointer
          // compare as equal.
          if (ca > 0 && m->SubType &&
              !Objects(m->SubType, LoadAt<const uint8_t*>(a + 4), LoadAt<const uint8_t*>(b + 4), ca, at))
            return false;
          break;
        }
        case GrannyArrayOfReferencesMember: {
          int32_t ca = LoadAt<int32_t>(a), cb = LoadAt<int32_t>(b);
          if (ca != cb) return Fail(at + ": counts differ");
          auto* sa = LoadAt<const uint8_t* const*>(a + 4);
          auto* sb = LoadAt<const uint8_t* const*>(b + 4);
          for (int32_t i = 0; i < ca; ++i)
            if (!Objects(m->SubType, LoadAt<const uint8_t*>(&sa[i]), LoadAt<const uint8_t*>(&sb[i]), 1,
                         at + "[" + std::to_string(i) + "]"))
              return false;
          break;
        }
        case GrannyVariantReferenceMember: {
          auto* ta = LoadAt<const granny_data_type_definition*>(a);
          auto* tb = LoadAt<const granny_data_type_definition*>(b);
          if (!ta || !tb) {
            if (ta != tb) return Fail(at + ": one variant type is null");
            break;
          }
          // Checked before going on, because the first tree's type is then used to read the
          // objects of both.
          if (!GrannyDataTypesMatch(ta, tb)) return Fail(at + ": variant types differ");
          if (!Objects(ta, LoadAt<const uint8_t*>(a + 8), LoadAt<const uint8_t*>(b + 8), 1, at)) return false;
          break;
        }
        case GrannyReferenceToVariantArrayMember: {
          auto* ta = LoadAt<const granny_data_type_definition*>(a);
          auto* tb = LoadAt<const granny_data_type_definition*>(b);
          int32_t ca = LoadAt<int32_t>(a + 8), cb = LoadAt<int32_t>(b + 8);
          if (ca != cb) return Fail(at + ": counts differ");
          if (!ta || !tb) {
            if (ta != tb) return Fail(at + ": one variant type is null");
            break;
          }
          if (!GrannyDataTypesMatch(ta, tb)) return Fail(at + ": variant types differ");
          if (ca > 0 && !Objects(ta, LoadAt<const uint8_t*>(a + 12), LoadAt<const uint8_t*>(b + 12), ca, at))
            return false;
          break;
        }
        case GrannyStringMember:
          if (!StringsEqual(LoadAt<const char*>(a), LoadAt<const char*>(b))) return Fail(at + ": texts differ");
          break;
        // Nothing describes the target, and the writer stores null here, so a difference is not
        // reported.
        case GrannyEmptyReferenceMember:
          break;
        default:
          // Plain values are compared bit by bit: 0.0 and -0.0 differ, while two NaNs with the
          // same bits are equal.
          if (std::memcmp(a, b, size) != 0) return Fail(at + ": values differ");
          break;
      }
      a += size;
      b += size;
    }
    return true;
  }
};

}  // namespace

// Returns true when the trees match. The text is written only on a difference, and the pointer for
// it may be null.
bool TreesEqual(const granny_data_type_definition* type, const void* a, const void* b, std::string* difference) {
  comparer c{{}, difference};
  return c.Objects(type, static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), 1, "root");
}

// ---- The sample model ----

void* sample_tree::Keep(const void* bytes, size_t size) {
  // The copy belongs to the tree, so the caller's data may go away. The returned pointer is good
  // for as long as Blocks holds the copy.
  Blocks.emplace_back(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  return Blocks.back().data();
}

char* sample_tree::Text(const char* text) { return static_cast<char*>(Keep(text, std::strlen(text) + 1)); }

namespace {

granny_transform Identity() {
  granny_transform t;
  MakeIdentityTransform(&t);
  return t;
}

#pragma pack(push, 1)
// Packed so that its bytes can be copied exactly as SkinnedVertexType describes them. A change to
// one needs the same change to the other, and the size check below catches only differences in
// length.
struct sample_vertex {
  float Position[3];
  uint8_t BoneWeights[4];
  uint8_t BoneIndices[4];
  float Normal[3];
  float UV[2];
};
#pragma pack(pop)
static_assert(sizeof(sample_vertex) == 40);

// Copies the elements into the tree, so the vector passed in may be a local or a temporary.
template <typename T>
T* Array(sample_tree& tree, const std::vector<T>& values) {
  return static_cast<T*>(tree.Keep(values.data(), values.size() * sizeof(T)));
}

// Copies only the pointers; the objects they refer to must already be kept by the tree.
template <typename T>
T** Pointers(sample_tree& tree, const std::vector<T*>& values) {
  return static_cast<T**>(tree.Keep(values.data(), values.size() * sizeof(T*)));
}

}  // namespace

// Builds the model from the leaves up. Each record is filled in before it goes to Make, and later
// records link to the pointer Make returns, so the order of the blocks below matters. Several
// objects are reachable by more than one path, which exercises the sharing that the writer and the
// comparison must handle.
sample_tree::sample_tree() {
  // Room for the blocks is set aside up front, so adding them does not move the list while
  // pointers into it are being handed out.
  Blocks.reserve(4096);
  // Leaves the arrays that are not filled in below with a count of 0 and a null pointer.
  std::memset(&Root, 0, sizeof(Root));

  granny_art_tool_info art{};
  art.FromArtToolName = Text("Modeller");
  art.ArtToolMajorRevision = 3;
  art.UnitsPerMeter = 100.0f;
  art.RightVector[0] = art.UpVector[1] = 1.0f;
  art.BackVector[2] = -1.0f;
  Root.ArtToolInfo = Make(art);
  granny_exporter_info exporter{};
  exporter.ExporterName = Text("Exporter");
  exporter.ExporterMajorRevision = 2;
  exporter.ExporterBuildNumber = 42;
  Root.ExporterInfo = Make(exporter);
  Root.FromFileName = Text("character/warrior.gr2");

  // Texture and material.
  std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The image is 2 by 2 pixels of 4 bytes: 8 bytes a row and 16 in all, which matches the pixel
  // list above.
  granny_texture_mip_level mip{8, 16, Array(*this, pixels)};
  granny_texture_image image{1, Make(mip)};
  granny_texture texture{};
  texture.FromFileName = Text("warrior.dds");
  texture.TextureType = 0;
  texture.Width = texture.Height = 2;
  texture.Layout.BytesPerPixel = 4;
  for (int i = 0; i < 4; ++i) {
    texture.Layout.ShiftForComponent[i] = 8 * i;
    texture.Layout.BitsForComponent[i] = 8;
  }
  texture.ImageCount = 1;
  texture.Images = Make(image);
  granny_texture* texturePointer = Make(texture);
  int32_t twoSided = 1;
  granny_material diffuse{};
  diffuse.Name = Text("warrior diffuse");
  diffuse.Texture = texturePointer;
  granny_material* diffusePointer = Make(diffuse);
  granny_material_map map{Text("Diffuse Color"), diffusePointer};
  granny_material material{};
  material.Name = Text("warrior");
  material.MapCount = 1;
  material.Maps = Make(map);
  // A variant reference carries its own type, so the file must store MaterialExtendedType along
  // with the value.
  material.ExtendedData = {MaterialExtendedType, Make(twoSided)};
  granny_material* materialPointer = Make(material);
  Root.TextureCount = 1;
  // The same texture is also reached through the diffuse material, and that material through the
  // map of the other one. The writer has to store each of them once.
  Root.Textures = Pointers(*this, std::vector<granny_texture*>{texturePointer});
  Root.MaterialCount = 2;
  Root.Materials = Pointers(*this, std::vector<granny_material*>{materialPointer, diffusePointer});

  // Skeleton of three bones.
  std::vector<granny_bone> bones(3);
  const char* boneNames[3] = {"Bip01", "Bip01 Spine", "Bip01 Head"};
  for (int i = 0; i < 3; ++i) {
    std::memset(&bones[i], 0, sizeof(granny_bone));
    bones[i].Name = Text(boneNames[i]);
    // Makes a chain: the first bone gets -1 for no parent, and the others hang from the bone
    // before them.
    bones[i].ParentIndex = i - 1;
    bones[i].LocalTransform = Identity();
    bones[i].LocalTransform.Flags = GrannyHasPosition;
    bones[i].LocalTransform.Position[1] = static_cast<float>(i);
    for (int k = 0; k < 4; ++k) bones[i].InverseWorld4x4[k][k] = 1.0f;
    bones[i].InverseWorld4x4[3][1] = -static_cast<float>(i);
    bones[i].LODError = 1.0f / (i + 1);
  }
  granny_skeleton skeleton{};
  skeleton.Name = Text("warrior");
  skeleton.BoneCount = 3;
  skeleton.Bones = Array(*this, bones);
  granny_skeleton* skeletonPointer = Make(skeleton);
  Root.SkeletonCount = 1;
  Root.Skeletons = Pointers(*this, std::vector<granny_skeleton*>{skeletonPointer});

  // Mesh: a quad of four skinned vertices.
  std::vector<sample_vertex> vertices(4);
  for (int v = 0; v < 4; ++v) {
    sample_vertex& x = vertices[v];
    // The two bits of v give the corners (0,0), (1,0), (0,1) and (1,1).
    x.Position[0] = static_cast<float>(v & 1);
    x.Position[1] = static_cast<float>(v >> 1);
    x.Position[2] = 0.0f;
    // The two weights add up to 255 for each vertex; vertex 3, for example, has 75 and 180. The
    // formula stays within a byte only up to v = 4.
    x.BoneWeights[0] = static_cast<uint8_t>(255 - 60 * v);
    x.BoneWeights[1] = static_cast<uint8_t>(60 * v);
    x.BoneWeights[2] = x.BoneWeights[3] = 0;
    x.BoneIndices[0] = 0;
    // The second influence alternates between bones 1 and 2, which keeps the index within the
    // three bone bindings of the mesh.
    x.BoneIndices[1] = static_cast<uint8_t>(1 + (v & 1));
    x.BoneIndices[2] = x.BoneIndices[3] = 0;
    x.Normal[0] = x.Normal[1] = 0.0f;
    x.Normal[2] = 1.0f;
    x.UV[0] = x.Position[0];
    x.UV[1] = x.Position[1];
  }
  granny_vertex_data vertexData{};
  vertexData.Vertices = {SkinnedVertexType, 4, Array(*this, vertices)};
  // Listed in the order of the members in SkinnedVertexType.
  std::vector<char*> componentNames = {Text("Position"), Text("BoneWeights"), Text("BoneIndices"), Text("Normal"),
                                       Text("TextureCoordinates0")};
  vertexData.VertexComponentNameCount = 5;
  vertexData.VertexComponentNames = Array(*this, componentNames);
  granny_vertex_data* vertexDataPointer = Make(vertexData);
  granny_tri_topology topology{};
  granny_tri_material_group group{0, 0, 2};
  topology.GroupCount = 1;
  topology.Groups = Make(group);
  // Two triangles, (0,1,2) and (2,1,3), that share the edge between vertices 1 and 2.
  std::vector<uint16_t> indices16 = {0, 1, 2, 2, 1, 3};
  topology.Index16Count = 6;
  topology.Indices16 = Array(*this, indices16);
  granny_tri_topology* topologyPointer = Make(topology);
  granny_material_binding materialBinding{materialPointer};
  std::vector<granny_bone_binding> boneBindings(3);
  for (int i = 0; i < 3; ++i) {
    std::memset(&boneBindings[i], 0, sizeof(granny_bone_binding));
    // Reuses the bone's own string pointer, so the file holds each of these names once.
    boneBindings[i].BoneName = bones[i].Name;
    boneBindings[i].OBBMin[0] = -1.0f;
    boneBindings[i].OBBMax[0] = 1.0f;
  }
  granny_mesh mesh{};
  mesh.Name = Text("warrior body");
  mesh.PrimaryVertexData = vertexDataPointer;
  mesh.PrimaryTopology = topologyPointer;
  mesh.MaterialBindingCount = 1;
  mesh.MaterialBindings = Make(materialBinding);
  mesh.BoneBindingCount = 3;
  mesh.BoneBindings = Array(*this, boneBindings);
  granny_mesh* meshPointer = Make(mesh);
  Root.VertexDataCount = 1;
  Root.VertexDatas = Pointers(*this, std::vector<granny_vertex_data*>{vertexDataPointer});
  Root.TriTopologyCount = 1;
  Root.TriTopologies = Pointers(*this, std::vector<granny_tri_topology*>{topologyPointer});
  Root.MeshCount = 1;
  Root.Meshes = Pointers(*this, std::vector<granny_mesh*>{meshPointer});

  granny_model_mesh_binding meshBinding{meshPointer};
  granny_model model{};
  model.Name = Text("warrior");
  model.Skeleton = skeletonPointer;
  model.InitialPlacement = Identity();
  model.MeshBindingCount = 1;
  model.MeshBindings = Make(meshBinding);
  Root.ModelCount = 1;
  Root.Models = Pointers(*this, std::vector<granny_model*>{Make(model)});

  // Animation: one track group with a curve per bone, in several of the stored formats.
  std::vector<float> knots = {0.0f, 0.5f, 1.0f};
  std::vector<float> positions = {0, 0, 0, 0, 1, 0, 0, 2, 0};
  // Three quaternions with w last: turns of 0, 45 and 90 degrees about the y axis.
  std::vector<float> orientations = {0, 0, 0, 1, 0, 0.38268343f, 0, 0.9238795f, 0, 0.70710677f, 0, 0.70710677f};
  // Three 3x3 matrices, one for each knot: identity, a uniform scale of 2, and identity again.
  std::vector<float> scales = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<granny_transform_track> tracks(3);
  // Tracks sorted by name, as the track group's flags say: Bip01, Bip01 Head, Bip01 Spine.
  for (int i = 0; i < 3; ++i) {
    std::memset(&tracks[i], 0, sizeof(granny_transform_track));
    // The index 3 - i swaps the last two bones: track 1 takes bone 2 and track 2 takes bone 1.
    tracks[i].Name = bones[i == 0 ? 0 : 3 - i].Name;
  }
  // The arguments are format, degree, dimension, knots and controls. The number of controls must
  // be knots times dimension: 9 for positions, 12 for orientations and 27 for scales.
  tracks[0].PositionCurve = Curve(CurveDaK32fC32f, 1, 3, knots, positions);
  tracks[0].OrientationCurve = Curve(CurveDaK32fC32f, 1, 4, knots, orientations);
  tracks[1].PositionCurve = Curve(CurveD3K16uC16u, 2, 3, knots, positions);
  tracks[1].OrientationCurve = Curve(CurveD4nK16uC15u, 2, 4, knots, orientations);
  tracks[1].ScaleShearCurve = Curve(CurveD9I1K8uC8u, 1, 9, knots, scales);
  tracks[2].PositionCurve = Curve(CurveD3I1K16uC16u, 1, 3, knots, positions);
  tracks[2].OrientationCurve = Curve(CurveD4nK8uC7u, 1, 4, knots, orientations);
  // An identity curve is described by its dimension alone, so it gets no knots and no controls.
  tracks[2].ScaleShearCurve = Curve(CurveDaIdentity, 0, 9, {}, {});
  granny_vector_track vectorTrack{};
  vectorTrack.Name = Text("fade");
  vectorTrack.TrackKey = 7;
  vectorTrack.Dimension = 1;
  vectorTrack.ValueCurve = Curve(CurveDaK8uC8u, 1, 1, knots, {0.0f, 0.5f, 1.0f});
  // One value for each of the three transform tracks.
  std::vector<float> lodErrors = {0.5f, 0.25f, 0.125f};
  std::vector<granny_text_track_entry> entries = {{0.25f, Text("step")}, {0.75f, Text("swing")}};
  granny_text_track textTrack{Text("events"), 2, Array(*this, entries)};
  granny_periodic_loop loop{1.0f, 0.5f, 0.25f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  granny_track_group trackGroup{};
  trackGroup.Name = Text("warrior");
  trackGroup.VectorTrackCount = 1;
  trackGroup.VectorTracks = Make(vectorTrack);
  trackGroup.TransformTrackCount = 3;
  trackGroup.TransformTracks = Array(*this, tracks);
  trackGroup.TransformLODErrorCount = 3;
  trackGroup.TransformLODErrors = Array(*this, lodErrors);
  trackGroup.TextTrackCount = 1;
  trackGroup.TextTracks = Make(textTrack);
  trackGroup.InitialPlacement = Identity();
  trackGroup.AccumulationFlags = 2;
  trackGroup.PeriodicLoop = Make(loop);
  granny_track_group* trackGroupPointer = Make(trackGroup);
  granny_animation animation{};
  animation.Name = Text("walk");
  animation.Duration = 1.0f;
  animation.TimeStep = 1.0f / 30.0f;
  animation.Oversampling = 1.0f;
  animation.TrackGroupCount = 1;
  animation.TrackGroups = Pointers(*this, std::vector<granny_track_group*>{trackGroupPointer});
  animation.DefaultLoopCount = 1;
  Root.TrackGroupCount = 1;
  // The animation refers to this same track group, another shared object for the writer to store
  // once.
  Root.TrackGroups = Pointers(*this, std::vector<granny_track_group*>{trackGroupPointer});
  Root.AnimationCount = 1;
  Root.Animations = Pointers(*this, std::vector<granny_animation*>{Make(animation)});
}

// Builds a curve record in two passes: the first only measures the layout, the second places it in
// a block kept by the tree. Both passes must push the same layout, or the measured size would not
// fit. The controls must hold one value per knot and dimension.
granny_curve2 sample_tree::Curve(uint8_t format, uint8_t degree, int32_t dimension, const std::vector<float>& knots,
                                 const std::vector<float>& controls) {
  int32_t n = static_cast<int32_t>(knots.size());
  curve_layout layout{format, degree, dimension, n};
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  void* record = nullptr;
  CurvePushLayout(&aggregate, layout, &record);
  AggregateZeroFill(&aggregate);
  uint64_t size = AggregateMeasure(&aggregate, __FILE__, __LINE__);
  std::vector<uint8_t> zeros(size + 16, 0);
  void* buffer = Keep(zeros.data(), zeros.size());
  // The aggregate is started afresh, since the first pass served only to find the size.
  AggregateInit(&aggregate, __FILE__, __LINE__);
  CurvePushLayout(&aggregate, layout, &record);
  AggregateZeroFill(&aggregate);
  // Places the record in the kept buffer, so it lives as long as the tree and is not freed
  // separately. The record pointer is used only after this call.
  AggregateAllocateIn(&aggregate, __FILE__, __LINE__, GrannyAllocationTemporary, zeros.size(), buffer);
  // The record is set up for its layout before the knots are encoded into it.
  CurveInitializeRecord(record, layout);
  granny_curve2 curve{};
  curve.CurveData.Type = CurveFormatTable[format].Type;
  curve.CurveData.Object = record;
  CurveEncodeKnots(&curve, n, dimension, knots.data(), controls.data());
  return curve;
}

// Adds a mesh of any chosen size, for files larger than the sample gives. Its vertex data and
// topology are reachable only through the mesh, since Root's own lists of them are not extended.
// The count must not be negative.
void sample_tree::AddLargeMesh(int32_t vertexCount) {
  std::vector<sample_vertex> vertices(static_cast<size_t>(vertexCount));
  for (int32_t v = 0; v < vertexCount; ++v) {
    sample_vertex& x = vertices[v];
    std::memset(&x, 0, sizeof(x));
    // Gives each vertex a position of its own, so a misplaced vertex shows up in a comparison.
    // Whole numbers stay exact in a float up to 16777216.
    x.Position[0] = static_cast<float>(v);
    x.BoneWeights[0] = 255;
    x.Normal[2] = 1.0f;
  }
  // Uses the 32-bit index array, so the count is not bound by the 65536 vertices that 16-bit
  // indices can reach.
  std::vector<int32_t> indices(static_cast<size_t>(vertexCount));
  for (int32_t v = 0; v < vertexCount; ++v) indices[v] = v;
  granny_vertex_data vertexData{};
  vertexData.Vertices = {SkinnedVertexType, vertexCount, Array(*this, vertices)};
  granny_tri_topology topology{};
  topology.IndexCount = vertexCount;
  topology.Indices = Array(*this, indices);
  granny_mesh mesh{};
  mesh.Name = Text("large");
  mesh.PrimaryVertexData = Make(vertexData);
  mesh.PrimaryTopology = Make(topology);
  // The kept pointer array has no room to grow, so a longer copy replaces it. The old array stays
  // in the tree's blocks, but Root no longer refers to it.
  std::vector<granny_mesh*> meshes(Root.Meshes, Root.Meshes + Root.MeshCount);
  meshes.push_back(Make(mesh));
  Root.MeshCount = static_cast<int32_t>(meshes.size());
  Root.Meshes = Pointers(*this, meshes);
}

}  // namespace animation::fixture
