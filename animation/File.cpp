/*
 * Loads Granny files through a reader and turns their stored section references into live
 * pointers. The header and section table are read and bounded first, then the sections are loaded,
 * then the pointer fix-ups of the whole file are checked before the first is applied.
 * Byte-reversed files get a last pass that swaps typed records, which needs the type definitions
 * to be loaded and linked. Files with another pointer width leave this path for a conversion. A
 * granny_file owns its header and section blocks, except memory the caller supplied, and one
 * release call frees them.
 */
#include "animation/File.h"

#include <algorithm>
#include <cstring>

#include "animation/Allocators.h"

namespace animation {

namespace {

// Kept out of MagicTable so that GrannyGetMagicValue never returns it. A file that carries it is
// recorded under the matching 32-bit table entry instead.
const uint8_t OlderMagic[16] = {0xb8, 0x67, 0xb0, 0xca, 0xf8, 0x6d, 0xb1, 0x0f,
                                0x84, 0x72, 0x8c, 0x7e, 0x5e, 0x19, 0x00, 0x1e};

struct magic_entry {
  uint8_t Value[16];
  int32_t PointerBits;
  int32_t LittleEndian;
};

// Covers both pointer widths in both byte orders. It is searched by value when a file is
// recognized and by properties when a magic value is wanted.
const magic_entry MagicTable[4] = {
    {{0x29, 0xde, 0x6c, 0xc0, 0xba, 0xa4, 0x53, 0x2b, 0x25, 0xf5, 0xb7, 0xa5, 0xf6, 0x66, 0xe2, 0xee}, 32, 1},
    {{0x0e, 0x11, 0x95, 0xb5, 0x6a, 0xa5, 0xb5, 0x4b, 0xeb, 0x28, 0x28, 0x50, 0x25, 0x78, 0xb3, 0x04}, 32, 0},
    {{0xe5, 0x9b, 0x49, 0x5e, 0x6f, 0x63, 0x1f, 0x14, 0x1e, 0x13, 0xeb, 0xa9, 0x90, 0xbe, 0xed, 0xc4}, 64, 1},
    {{0x31, 0x95, 0xd4, 0xe3, 0x20, 0xdc, 0x4f, 0x62, 0xcc, 0x36, 0xd0, 0x3a, 0xb1, 0x82, 0xff, 0x89}, 64, 0},
};

uint32_t SwapIf(uint32_t v, bool reversed) { return reversed ? Swap32(v) : v; }

const char* const StandardSectionNames[GrannyStandardSectionCount] = {
    "0 - StandardMainSection",           "1 - StandardRigidVertexSection",
    "2 - StandardRigidIndexSection",     "3 - StandardDeformableVertexSection",
    "4 - StandardDeformableIndexSection", "5 - StandardTextureSection",
    "6 - StandardDiscardableSection",    "7 - StandardUnloadedSection"};

#define FILE_ERROR(...) ANIM_ERROR(FileReadingLogMessage, __VA_ARGS__)

// A short read counts as failure. Both operands are limited before they are added, and the
// reader's signed 32-bit interface sets the upper bound.
bool ReadExactly(granny_file_reader* reader, uint64_t offset, uint64_t count, void* destination) {
  if (offset > 0x7FFFFFFF || count > 0x7FFFFFFF || offset + count > 0x7FFFFFFF) return false;
  return GrannyReadAtMost(reader, static_cast<int32_t>(offset), static_cast<int32_t>(count), destination) ==
         static_cast<int32_t>(count);
}

// An unknown size becomes 0, which makes the range checks built on it refuse data instead of
// accepting it.
uint64_t ReaderSize(granny_file_reader* reader) {
  int32_t size = 0;
  if (!GrannyGetReaderSize(reader, &size) || size < 0) return 0;
  return static_cast<uint64_t>(size);
}

bool IsValidAlignment(uint32_t alignment) {
  return alignment != 0 && !GrannyIsNotPowerOfTwo(alignment) && alignment <= MaximumSectionAlignment;
}

// Gives the size from the table, without the padding to a multiple of 4 that the allocation may
// have. The index must already be in range.
uint64_t SectionSize(const granny_file* file, int32_t index) {
  return GrannyGetFileSectionArray(file->Header)[index].ExpandedDataSize;
}

}  // namespace

bool GrannyBlocksEqual(const void* a, const void* b, int32_t length) {
  return BytesEqual(static_cast<size_t>(length), a, b);
}

// The second attempt reverses the bytes within each 32-bit word but keeps the order of the words:
// b8 67 b0 ca becomes ca b0 67 b8. The flag is left untouched when neither form matches.
bool MagicMatchesEitherOrder(const uint8_t* magic, const uint8_t* reference, bool* reversed) {
  if (BytesEqual(16, magic, reference)) {
    if (reversed) *reversed = false;
    return true;
  }
  uint8_t swapped[16];
  std::memcpy(swapped, reference, 16);
  ReverseBytes32(16, swapped);
  if (BytesEqual(16, magic, swapped)) {
    if (reversed) *reversed = true;
    return true;
  }
  return false;
}

// Each output may be null, and none is written when the magic is unknown. The magic must have 16
// readable bytes.
bool GrannyGetMagicValueProperties(const uint8_t* magic, int32_t* pointerBits, int32_t* littleEndian) {
  bool reversed = false;
  int32_t bits = 0, little = 0;
  if (MagicMatchesEitherOrder(magic, OlderMagic, &reversed)) {
    bits = 32;
    // For this value the byte order of the match itself tells the endianness.
    little = reversed ? 0 : 1;
  } else {
    bool found = false;
    for (const magic_entry& entry : MagicTable) {
      // The orientation is ignored here because each table entry names its own endianness.
      if (MagicMatchesEitherOrder(magic, entry.Value, nullptr)) {
        bits = entry.PointerBits;
        little = entry.LittleEndian;
        found = true;
        break;
      }
    }
    if (!found) {
      ANIM_WARNING(FileReadingLogMessage, "Magic value (0x%x, 0x%x, 0x%x, 0x%x) doesn't match any known file format",
                   LoadAt<uint32_t>(magic), LoadAt<uint32_t>(magic + 4), LoadAt<uint32_t>(magic + 8),
                   LoadAt<uint32_t>(magic + 12));
      return false;
    }
  }
  if (pointerBits) *pointerBits = bits;
  if (littleEndian) *littleEndian = little;
  return true;
}

// Fixed at 64-bit little-endian, in line with the packed record sizes asserted in DataType.h. Code
// elsewhere in this file also assumes 8-byte pointers.
void GrannyGetThisPlatformProperties(int32_t* pointerBits, int32_t* littleEndian) {
  if (pointerBits) *pointerBits = 64;
  if (littleEndian) *littleEndian = 1;
}

bool GrannyGetMagicValue(int32_t pointerBits, int32_t littleEndian, granny_file_magic* out) {
  for (const magic_entry& entry : MagicTable) {
    // Any nonzero littleEndian argument counts as 1, since the table holds only 0 and 1.
    if (entry.PointerBits == pointerBits && entry.LittleEndian == (littleEndian ? 1 : 0)) {
      // The other fields of the magic block are cleared, so the caller has to fill in the header
      // size. On failure nothing is written.
      std::memset(out, 0, sizeof(*out));
      std::memcpy(out->MagicValue, entry.Value, 16);
      return true;
    }
  }
  return false;
}

bool GrannyCheckMagicBlock(const granny_file_magic* magic, uint32_t* headerSize, bool* byteReversed,
                           bool* pointerSizeDiffers) {
  int32_t bits = 0, little = 0;
  if (!GrannyGetMagicValueProperties(magic->MagicValue, &bits, &little)) return false;
  // The platform is little-endian, so a big-endian file is exactly one that needs swapping. The
  // header size is returned in native order, but the block itself is left as read.
  bool reversed = little == 0;
  if (byteReversed) *byteReversed = reversed;
  if (pointerSizeDiffers) *pointerSizeDiffers = bits != 64;
  if (headerSize) *headerSize = SwapIf(magic->HeaderSize, reversed);
  return true;
}

const char* GrannyGetStandardSectionName(int32_t index) {
  if (index >= 0 && index < GrannyStandardSectionCount) return StandardSectionNames[index];
  ANIM_PARAMETER_CHECK(FileReadingLogMessage);
  return "(non-standard section)";
}

// The offset counts from the header, not from the start of the file, which has 32 bytes of magic
// block before it. The header must already be in native byte order with its table offset checked.
granny_file_section* GrannyGetFileSectionArray(const granny_file_header* header) {
  return reinterpret_cast<granny_file_section*>(reinterpret_cast<uint8_t*>(const_cast<granny_file_header*>(header)) +
                                                header->SectionArrayOffset);
}

// Reads the header-size bytes at offset 32 (the header and the section table), then checks that the table
// lies inside them. Files that fail are refused before anything reads the table.
static granny_file_header* ReadFileMagicAndHeader(granny_file_reader* reader, granny_file_magic* magic,
                                                  bool* byteReversed, bool* pointerSizeDiffers) {
  if (!ReadExactly(reader, 0, sizeof(granny_file_magic), magic)) {
    FILE_ERROR("Unable to read magic value");
    return nullptr;
  }
  uint32_t headerSize = 0;
  if (!GrannyCheckMagicBlock(magic, &headerSize, byteReversed, pointerSizeDiffers)) {
    FILE_ERROR("File is not a Granny file");
    return nullptr;
  }
  // Replaces the magic by the table's own form, so later lookups see one spelling per kind of
  // file. A reversed older magic, for example, becomes the 32-bit big-endian entry.
  int32_t bits = 0, little = 0;
  GrannyGetMagicValueProperties(magic->MagicValue, &bits, &little);
  granny_file_magic canonical;
  GrannyGetMagicValue(bits, little, &canonical);
  std::memcpy(magic->MagicValue, canonical.MagicValue, 16);
  uint32_t headerFormat = SwapIf(magic->HeaderFormat, *byteReversed);
  if (headerFormat != 0) {
    FILE_ERROR("File has an unrecognized header format (%d)", static_cast<int32_t>(headerFormat));
    return nullptr;
  }
  uint64_t size64 = headerSize;
  // The stored size includes the 32-byte magic block, and 20 bytes is the shortest header
  // accepted, so 52 is the minimum.
  if (size64 < 32 + 20 || size64 > MaximumHeaderSize) {
    FILE_ERROR("File header size %u is out of range", headerSize);
    return nullptr;
  }
  // Leaves 64 bytes beyond what is read, enough for moving the table of an older header up by at
  // most 52. With a header size of 140, 108 bytes are read; a table at offset 20 holds two 44-byte
  // entries, moves to 72 and ends at 160, inside the 172 allocated.
  uint64_t bufferSize = size64 + 32 < 104 ? 104 : size64 + 32;
  auto* header = static_cast<uint8_t*>(ANIM_ALLOCATE(4, bufferSize, GrannyAllocationFileData));
  if (!header) {
    FILE_ERROR("Unable to read file header");
    return nullptr;
  }
  std::memset(header, 0, bufferSize);
  uint64_t readBytes = size64 - 32;
  if (!ReadExactly(reader, 32, readBytes, header)) {
    FILE_ERROR("Unable to read file header");
    ANIM_FREE(header);
    return nullptr;
  }
  // Must come before any field is used. Rounding up to whole words stays inside the buffer because
  // of its spare bytes.
  if (*byteReversed) ReverseBytes32((readBytes + 3) & ~uint64_t(3), header);
  auto* h = reinterpret_cast<granny_file_header*>(header);
  uint64_t tableOffset = h->SectionArrayOffset;
  if (tableOffset < 72) {
    // An older, shorter header: its table follows it and moves to offset 72.
    if (tableOffset < 20 || tableOffset > readBytes || (readBytes - tableOffset) % 44 != 0) {
      ANIM_PARAMETER_CHECK(FileReadingLogMessage);
      ANIM_FREE(header);
      return nullptr;
    }
    uint64_t tableBytes = readBytes - tableOffset;
    // Source and target can overlap, and the old place is cleared only after the move. Clearing
    // makes the fields that the shorter header lacked read as zero.
    MoveBytes(tableBytes, header + tableOffset, header + 72);
    std::memset(header + tableOffset, 0, 72 - tableOffset);
    h->SectionArrayOffset = 72;
    // The section count is compared with the bytes really present, in 64 bits so that a large
    // count cannot wrap.
    if (static_cast<uint64_t>(h->SectionArrayCount) * 44 > tableBytes) {
      FILE_ERROR("File section table (%u sections) does not fit its header", h->SectionArrayCount);
      ANIM_FREE(header);
      return nullptr;
    }
  } else if (tableOffset % 4 != 0) {
    FILE_ERROR("File section table offset %u is not a multiple of 4", h->SectionArrayOffset);
    ANIM_FREE(header);
    return nullptr;
  } else if (tableOffset + 44ull * h->SectionArrayCount > readBytes) {
    FILE_ERROR("File section table (%u sections) does not fit its header", h->SectionArrayCount);
    ANIM_FREE(header);
    return nullptr;
  }
  return h;
}

// Builds the granny_file without loading any section, so its section pointers start out null.
// Sections can then be loaded one at a time, or all together by ReadEntireFileFromReader.
granny_file* ReadPartialFileFromReader(granny_file_reader* reader) {
  granny_file_magic magic;
  bool byteReversed = false, pointerSizeDiffers = false;
  granny_file_header* header = ReadFileMagicAndHeader(reader, &magic, &byteReversed, &pointerSizeDiffers);
  if (!header) return nullptr;
  // Another revision is only reported; loading goes on and relies on the checks that follow.
  if (header->Version != GrannyCurrentFileVersion) {
    ANIM_WARNING(FileReadingLogMessage, "File is file format revision %d (current version is %d)",
                 static_cast<int32_t>(header->Version), static_cast<int32_t>(GrannyCurrentFileVersion));
  }
  int32_t count = static_cast<int32_t>(header->SectionArrayCount);
  const granny_file_section* table = GrannyGetFileSectionArray(header);
  uint64_t expanded = 0, arithmeticExpanded = 0, arithmeticStored = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (table[i].ExpandedDataSize > MaximumSectionSize) {
      FILE_ERROR("Section %d expands to %u bytes, more than this runtime accepts", i,
                 table[i].ExpandedDataSize);
      ANIM_FREE(header);
      return nullptr;
    }
    // Sums the sizes as they will be allocated, rounded up to 4: sections of 10 and 5 bytes count
    // as 12 + 8 = 20.
    expanded += (static_cast<uint64_t>(table[i].ExpandedDataSize) + 3) & ~uint64_t(3);
    if (table[i].Format == GrannyZodev0Compression || table[i].Format == GrannyVoded1Compression) {
      arithmeticExpanded += table[i].ExpandedDataSize;
      arithmeticStored += table[i].DataSize;
    }
  }
  // Ties the total memory to the real size of the file, so a tiny file cannot ask for a huge
  // expansion through its table alone.
  const uint64_t budget = FileExpansionAllowance + FileExpansionPerByte * ReaderSize(reader);
  if (expanded > budget) {
    FILE_ERROR("File sections expand to %I64u bytes, more than a file of %I64u bytes may hold", expanded,
               ReaderSize(reader));
    ANIM_FREE(header);
    return nullptr;
  }
  // The stored sizes come from the table and may be overstated or overlap, so their sum is capped
  // at the file's size before it is used as an allowance.
  arithmeticStored = std::min(arithmeticStored, ReaderSize(reader));
  if (arithmeticExpanded > ArithmeticExpansionAllowance + ArithmeticExpansionPerByte * arithmeticStored) {
    FILE_ERROR("Arithmetic-coded sections expand to %I64u bytes, more than %I64u stored bytes may hold",
               arithmeticExpanded, arithmeticStored);
    ANIM_FREE(header);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  granny_file* file = nullptr;
  granny_file_magic* magicCopy = nullptr;
  void* sections = nullptr;
  void* marshalled = nullptr;
  void* userMemory = nullptr;
  // The struct and its per-section arrays share one block. The struct has to remain the first
  // piece, because GrannyReleaseFile frees the block through its address.
  AggregatePushPiece(&aggregate, reinterpret_cast<void**>(&file), sizeof(granny_file));
  AggregatePushPiece(&aggregate, reinterpret_cast<void**>(&magicCopy), sizeof(granny_file_magic));
  AggregatePushPiece(&aggregate, &sections, sizeof(void*) * static_cast<uint64_t>(count));
  AggregatePushPiece(&aggregate, &marshalled, static_cast<uint64_t>(count));
  AggregatePushPiece(&aggregate, &userMemory, static_cast<uint64_t>(count));
  // Zeroing matters: null section pointers mean not loaded, and a null conversion buffer means
  // there is none to free.
  AggregateZeroFill(&aggregate);
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationFileData)) {
    ANIM_FREE(header);
    return nullptr;
  }
  file->IsByteReversed = byteReversed ? 1 : 0;
  // From here on the header belongs to the file and is freed with it, so the error paths above had
  // to free it themselves.
  file->Header = header;
  *magicCopy = magic;
  file->SourceMagicValue = magicCopy;
  file->SectionCount = count;
  file->Sections = static_cast<void**>(sections);
  file->Marshalled = static_cast<uint8_t*>(marshalled);
  file->IsUserMemory = static_cast<uint8_t*>(userMemory);
  return file;
}

// Loads a section's bytes into memory: the caller's, or a new block of the expanded size rounded up to 4.
static void* LoadSectionData(granny_file_reader* reader, const granny_file_section& section, bool byteReversed,
                             void* memory, int32_t index) {
  // An empty section returns null just as a failure does. The caller tells them apart by the
  // expanded size.
  if (section.ExpandedDataSize == 0) return nullptr;
  uint64_t expanded = section.ExpandedDataSize;
  // Memory supplied by the caller must hold this rounded size, since the tail may be zeroed up to
  // it: 10 expanded bytes need 12.
  uint64_t rounded = (expanded + 3) & ~uint64_t(3);
  // Sparse sections legitimately expand far beyond their stored bytes; only the absolute cap bounds them.
  if (expanded > MaximumSectionSize) {
    FILE_ERROR("Section %d expands to %u bytes, more than this runtime accepts", index, section.ExpandedDataSize);
    return nullptr;
  }
  if (!IsValidAlignment(section.InternalAlignment)) {
    FILE_ERROR("Section %d has an invalid alignment (%u)", index, section.InternalAlignment);
    return nullptr;
  }
  // Offset and size are added in 64 bits, so the sum cannot wrap back into the file.
  if (static_cast<uint64_t>(section.DataOffset) + section.DataSize > ReaderSize(reader)) {
    FILE_ERROR("Section %d's stored bytes lie outside the file", index);
    return nullptr;
  }
  void* destination = memory;
  if (!destination) {
    destination = ANIM_ALLOCATE(section.InternalAlignment, rounded, GrannyAllocationFileData);
    if (!destination) return nullptr;
  }
  bool ok = false;
  if (section.Format == GrannyNoCompression) {
    // Stored data may include the padding: 10 expanded bytes accept up to 12 stored. Fewer stored
    // bytes are fine as well, and the remainder is zeroed below.
    if (section.DataSize > rounded) {
      FILE_ERROR("Section %d stores %u bytes but expands to only %u", index, section.DataSize,
                 section.ExpandedDataSize);
    } else {
      ok = ReadExactly(reader, section.DataOffset, section.DataSize, destination);
      if (ok) std::memset(static_cast<uint8_t*>(destination) + section.DataSize, 0, rounded - section.DataSize);
    }
  } else if (section.Format == GrannyLZRansCompression) {
    // This format is decoded while it is read, so no buffer for the whole stored section is
    // needed.
    ok = DecompressSectionStream(section.DataOffset, reader, byteReversed, section.Format, section.DataSize,
                                 section.ExpandedDataSize, destination);
  } else if (section.Format <= GrannyLZRansTripleCompression) {
    uint64_t padding = SectionCodecPadding(section.Format);
    void* stored = ANIM_ALLOCATE(4, section.DataSize + padding + 4, GrannyAllocationTemporary);
    if (stored) {
      // Zeroed bytes follow the stored data, so a decoder that reads a little past its end meets
      // defined values.
      std::memset(static_cast<uint8_t*>(stored) + section.DataSize, 0, padding + 4);
      ok = ReadExactly(reader, section.DataOffset, section.DataSize, stored) &&
           GrannyDecompressData(section.Format, byteReversed, section.DataSize, stored, section.First16Bit,
                                section.First8Bit, section.ExpandedDataSize, destination);
      ANIM_FREE(stored);
    }
    if (ok && rounded > expanded) std::memset(static_cast<uint8_t*>(destination) + expanded, 0, rounded - expanded);
  } else {
    FILE_ERROR("Unrecognized compression type %d", static_cast<int32_t>(section.Format));
  }
  if (!ok) {
    // Only a block allocated here is freed; the caller keeps its own memory even when loading
    // fails.
    if (!memory) ANIM_FREE(destination);
    return nullptr;
  }
  return destination;
}

// Swaps by region: 32-bit words up to the first split, 16-bit units up to the second, and the rest
// stays as it is. With 100 bytes and splits at 60 and 80, 60 bytes are swapped as words, 20 as
// halves and 20 are untouched.
static void ReverseSection(const granny_file_section& section, void* memory) {
  uint64_t size = section.ExpandedDataSize;
  uint64_t split1 = section.First16Bit < size ? section.First16Bit : size;
  uint64_t split2 = section.First8Bit < size ? section.First8Bit : size;
  // Keeps the 16-bit region from getting a negative length, which would wrap to a huge unsigned
  // one.
  if (split2 < split1) split2 = split1;
  uint8_t* p = static_cast<uint8_t*>(memory);
  ReverseBytes32(split1 & ~uint64_t(3), p);
  ReverseBytes16((split2 - split1) & ~uint64_t(1), p + split1);
}

bool GrannyReadFileSectionInPlace(granny_file_reader* reader, granny_file* file, int32_t index, void* memory) {
  if (!reader || !file || index < 0 || index >= file->SectionCount) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  // A section that is already loaded counts as success, and the memory passed in is then not used.
  // Release the section first to load it elsewhere.
  if (file->Sections[index]) {
    ANIM_WARNING(FileReadingLogMessage, "Ignored request to read already populated file section %d", index);
    return true;
  }
  const granny_file_section& section = GrannyGetFileSectionArray(file->Header)[index];
  void* data = LoadSectionData(reader, section, file->IsByteReversed != 0, memory, index);
  file->Sections[index] = data;
  file->IsUserMemory[index] = (data && memory) ? 1 : 0;
  // Has to happen before fix-ups are applied, because those store native pointers that this swap
  // would scramble.
  if (data && file->IsByteReversed) ReverseSection(section, data);
  // A file in native order has nothing left to swap, so its sections are marked done at once and
  // GrannyMarshallFileSection skips them.
  file->Marshalled[index] = file->IsByteReversed ? 0 : 1;
  // Null data is an error only when the section should have had bytes.
  return section.ExpandedDataSize == 0 || data != nullptr;
}

bool GrannyReadFileSection(granny_file_reader* reader, granny_file* file, int32_t index) {
  return GrannyReadFileSectionInPlace(reader, file, index, nullptr);
}

static bool LoadFileArray(uint32_t offset, granny_file_reader* reader, bool byteReversed, uint32_t format,
                          uint64_t size, void* destination) {
  bool ok;
  if (format == GrannyLZRansCompression) {
    // A compressed array starts with its stored length in the file's byte order, followed by the
    // stream: for an array at offset 1000, the length is at 1000 and the stream at 1004.
    uint32_t stored = 0;
    ok = ReadExactly(reader, offset, 4, &stored);
    stored = SwapIf(stored, byteReversed);
    ok = ok && DecompressSectionStream(offset + 4, reader, byteReversed, format, stored,
                                       static_cast<uint32_t>(size), destination);
  } else {
    ok = ReadExactly(reader, offset, size, destination);
  }
  // Swapping is done in 32-bit words, so the record types loaded here must consist of nothing
  // else.
  if (ok && byteReversed) ReverseBytes32((size + 3) & ~uint64_t(3), destination);
  return ok;
}

// The array pointer works both ways: null asks for a block that the caller later frees, anything
// else is used as the destination. No records or a failure leave it null, so a caller passing its
// own buffer must keep a second pointer to it.
template <typename Record>
static bool LoadRecordArray(granny_file_reader* reader, const granny_file_section& section, bool byteReversed,
                            uint32_t offset, uint32_t count, Record** array) {
  if (!array) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  if (count == 0) {
    *array = nullptr;
    return true;
  }
  uint64_t bytes = static_cast<uint64_t>(count) * sizeof(Record);
  bool compressed = section.Format == GrannyLZRansCompression;
  // An uncompressed array must fit between its offset and the end of the file: in a file of 1000
  // bytes, offset 900 leaves 100. An offset past the end leaves 0 instead of wrapping. Compressed
  // arrays may expand to 1024 times the file's size.
  uint64_t limit = compressed ? ReaderSize(reader) * 1024 : ReaderSize(reader) - (offset < ReaderSize(reader) ? offset : ReaderSize(reader));
  if (bytes > limit || bytes > MaximumSectionSize) {
    FILE_ERROR("Record array of %u entries does not fit the file", count);
    *array = nullptr;
    return false;
  }
  bool allocated = false;
  if (!*array) {
    *array = static_cast<Record*>(ANIM_ALLOCATE(4, bytes, GrannyAllocationTemporary));
    if (!*array) return false;
    allocated = true;
  }
  // Only this one format compresses its record arrays. Sections with any other format keep theirs
  // as plain bytes.
  uint32_t format = section.Format == GrannyLZRansCompression ? GrannyLZRansCompression : GrannyNoCompression;
  if (!LoadFileArray(offset, reader, byteReversed, format, bytes, *array)) {
    if (allocated) ANIM_FREE(*array);
    *array = nullptr;
    return false;
  }
  return true;
}

// A block allocated here is released with GrannyFreeFileArray once the fix-ups are applied; the
// file keeps no pointer to it.
bool GrannyLoadFixupArray(granny_file_reader* reader, const granny_file_section* section, bool byteReversed,
                          granny_file_fixup** array) {
  if (!reader || !section) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  return LoadRecordArray(reader, *section, byteReversed, section->PointerFixupArrayOffset,
                         section->PointerFixupArrayCount, array);
}

bool GrannyLoadMarshallingArray(granny_file_reader* reader, const granny_file_section* section, bool byteReversed,
                                granny_file_marshalling** array) {
  if (!reader || !section) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return false;
  }
  return LoadRecordArray(reader, *section, byteReversed, section->MixedMarshallingFixupArrayOffset,
                         section->MixedMarshallingFixupArrayCount, array);
}

void GrannyFreeFileArray(void* array) {
  if (array) ANIM_FREE(array);
}

// Does no range check, so the section index must have been checked before. A section that is empty
// or not loaded resolves to null whatever the offset is.
void* GrannyResolveFileReference(void* const* sections, const granny_file_reference& reference) {
  void* base = sections[reference.SectionIndex];
  return base ? static_cast<uint8_t*>(base) + reference.Offset : nullptr;
}

// Writes an 8-byte pointer at each FromOffset within this section. The target sections must
// already be loaded, because the pointer of a missing one is stored as null.
void GrannyApplyFixups(int32_t count, const granny_file_fixup* records, void* const* sections, void* sectionMemory) {
  uint8_t* memory = static_cast<uint8_t*>(sectionMemory);
  for (int32_t i = 0; i < count; ++i) {
    void* target = GrannyResolveFileReference(sections, records[i].To);
    StoreAt(memory + records[i].FromOffset, target);
  }
}

// The type definitions lie in file sections and contain pointers themselves, so the fix-ups must
// be in place before this runs.
void GrannyApplyMarshalling(int32_t count, const granny_file_marshalling* records, void* const* sections,
                            void* sectionMemory) {
  uint8_t* memory = static_cast<uint8_t*>(sectionMemory);
  for (int32_t i = 0; i < count; ++i) {
    auto* type = static_cast<const granny_data_type_definition*>(GrannyResolveFileReference(sections, records[i].Type));
    GrannyReverseObjectByteOrder(type, static_cast<int32_t>(records[i].Count), memory + records[i].Offset);
  }
}

// Tells whether the bytes lie entirely inside one loaded section or the conversion buffer. A range
// that spans two sections is refused, even if they happen to be adjacent in memory.
bool FileRangeIsLoaded(const granny_file* file, const void* address, uint64_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (int32_t i = 0; i < file->SectionCount; ++i) {
    uintptr_t base = reinterpret_cast<uintptr_t>(file->Sections[i]);
    if (!base) continue;
    uint64_t sectionSize = SectionSize(file, i);
    // Subtracting instead of adding avoids overflow for large sizes. With a base of 1000 and 100
    // bytes, address 1060 accepts a size of 40 but not 41.
    if (a >= base && a - base <= sectionSize && size <= sectionSize - (a - base)) return true;
  }
  if (file->ConversionBuffer) {
    uintptr_t base = reinterpret_cast<uintptr_t>(file->ConversionBuffer);
    if (a >= base && a - base <= file->ConversionBufferSize && size <= file->ConversionBufferSize - (a - base))
      return true;
  }
  return false;
}

// Every fix-up must write inside its own section and point inside its target section.
static bool FixupsAreValid(const granny_file* file, int32_t index, const granny_file_fixup* fixups) {
  const granny_file_section& section = GrannyGetFileSectionArray(file->Header)[index];
  for (uint32_t i = 0; i < section.PointerFixupArrayCount; ++i) {
    const granny_file_fixup& f = fixups[i];
    // The 8 is the width of the pointer that gets written, so a 16-byte section allows offsets up
    // to 8. The target index is tested before it is used to look up a size. A target exactly at
    // the end of its section is allowed.
    if (static_cast<uint64_t>(f.FromOffset) + 8 > section.ExpandedDataSize ||
        f.To.SectionIndex >= static_cast<uint32_t>(file->SectionCount) ||
        f.To.Offset > SectionSize(file, static_cast<int32_t>(f.To.SectionIndex))) {
      FILE_ERROR("Section %d has a pointer fix-up outside the file's sections", index);
      return false;
    }
  }
  return true;
}

bool ValidateFileTypeDefinition(const granny_file* file, const granny_data_type_definition* type);

static bool MarshallingIsValid(const granny_file* file, int32_t index, const granny_file_marshalling* records) {
  const granny_file_section& section = GrannyGetFileSectionArray(file->Header)[index];
  for (uint32_t i = 0; i < section.MixedMarshallingFixupArrayCount; ++i) {
    const granny_file_marshalling& m = records[i];
    if (m.Type.SectionIndex >= static_cast<uint32_t>(file->SectionCount)) {
      FILE_ERROR("Section %d has a marshalling record with an invalid type", index);
      return false;
    }
    auto* type = static_cast<const granny_data_type_definition*>(GrannyResolveFileReference(file->Sections, m.Type));
    // The definition must be validated before its storage size is computed, because that step
    // follows the definition's own contents.
    if (!type || !ValidateFileTypeDefinition(file, type)) {
      FILE_ERROR("Section %d has a marshalling record with an invalid type", index);
      return false;
    }
    // Count and size are multiplied in 64 bits, so a large count cannot wrap into a small range
    // that would pass the check below.
    uint64_t bytes = static_cast<uint64_t>(m.Count) * static_cast<uint64_t>(GrannyTypeStorageSize(type));
    if (static_cast<uint64_t>(m.Offset) + bytes > section.ExpandedDataSize) {
      FILE_ERROR("Section %d has a marshalling record outside the section", index);
      return false;
    }
  }
  return true;
}

// Applies the records without checking their ranges; ReadEntireFileFromReader runs FixupsAreValid
// first, and other callers need the same. Sections without records, or not loaded, are skipped
// quietly.
void GrannyFixupFileSection(granny_file* file, int32_t index, const granny_file_fixup* fixups) {
  if (!file || index < 0 || index >= file->SectionCount) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return;
  }
  const granny_file_section& section = GrannyGetFileSectionArray(file->Header)[index];
  if (section.PointerFixupArrayCount == 0 || !file->Sections[index]) return;
  if (!fixups) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return;
  }
  GrannyApplyFixups(static_cast<int32_t>(section.PointerFixupArrayCount), fixups, file->Sections,
                    file->Sections[index]);
}

void GrannyMarshallFileSection(granny_file* file, int32_t index, const granny_file_fixup* fixups,
                               const granny_file_marshalling* marshalling) {
  if (!file || index < 0 || index >= file->SectionCount) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return;
  }
  const granny_file_section& section = GrannyGetFileSectionArray(file->Header)[index];
  // The Marshalled flag makes this a one-time step. A second pass would swap the records again.
  if (!file->IsByteReversed || section.MixedMarshallingFixupArrayCount == 0 || file->Marshalled[index] ||
      !file->Sections[index])
    return;
  if (!marshalling) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return;
  }
  GrannyApplyMarshalling(static_cast<int32_t>(section.MixedMarshallingFixupArrayCount), marshalling, file->Sections,
                         file->Sections[index]);
  file->Marshalled[index] = 1;
  // The swap works on whole records and may have disturbed pointers that the first pass stored in
  // them, so the pointers are written again.
  if (section.PointerFixupArrayCount) {
    if (!fixups) {
      ANIM_PARAMETER_CHECK(FileReadingLogMessage);
      return;
    }
    GrannyApplyFixups(static_cast<int32_t>(section.PointerFixupArrayCount), fixups, file->Sections,
                      file->Sections[index]);
  }
}

// The order of steps matters: load the sections, check the fix-ups, apply them, then swap typed
// records. Each failure after the file exists releases it before returning null.
granny_file* ReadEntireFileFromReader(granny_file_reader* reader) {
  if (!reader) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return nullptr;
  }
  granny_file* file = ReadPartialFileFromReader(reader);
  if (!file) return nullptr;
  // Files that keep their strings in a separate database are refused, because their string
  // references could not be resolved.
  if (file->Header->StringDatabaseCRC != 0) {
    FILE_ERROR("File uses a string database (CRC 0x%x), which this runtime does not resolve",
               file->Header->StringDatabaseCRC);
    GrannyReleaseFile(file);
    return nullptr;
  }
  int32_t fileBits = 0, fileLittle = 0, platformBits = 0, platformLittle = 0;
  GrannyGetMagicValueProperties(file->SourceMagicValue->MagicValue, &fileBits, &fileLittle);
  GrannyGetThisPlatformProperties(&platformBits, &platformLittle);
  if (fileBits != platformBits) {
    ANIM_WARNING(FileReadingLogMessage,
                 "Converting pointer size from %d to %d.  This is EXTREMELY SLOW!\n -- Consider using "
                 "'preprocessor PlatformConvert' to remove this conversion step",
                 fileBits, platformBits);
    // Taken before any section is loaded here; the result of the conversion is returned as it is.
    return ReadRestOfFileFromReaderPointerSize(reader, file, file->SourceMagicValue);
  }
  if (fileLittle != platformLittle) {
    ANIM_WARNING(FileReadingLogMessage,
                 "Endian mismatch between current platform and source.  File will be endian marshalled.");
  }
  // All sections are loaded before any pointer is set, since a fix-up may point into any of them,
  // including a later one.
  for (int32_t i = 0; i < file->SectionCount; ++i) {
    if (!GrannyReadFileSectionInPlace(reader, file, i, nullptr)) {
      FILE_ERROR("ReadEntireFileFromReader: Failed to load section: %d", i);
      GrannyReleaseFile(file);
      return nullptr;
    }
  }
  // The extra 8 bytes keep the request above zero for a file without sections.
  auto** fixups = static_cast<granny_file_fixup**>(
      ANIM_ALLOCATE(8, sizeof(void*) * static_cast<uint64_t>(file->SectionCount) + 8, GrannyAllocationTemporary));
  if (!fixups) {
    GrannyReleaseFile(file);
    return nullptr;
  }
  // Null entries let freeArrays run at any point, also when only some of the arrays have been
  // loaded.
  std::memset(fixups, 0, sizeof(void*) * static_cast<uint64_t>(file->SectionCount));
  auto freeArrays = [&]() {
    for (int32_t i = 0; i < file->SectionCount; ++i) GrannyFreeFileArray(fixups[i]);
    ANIM_FREE(fixups);
  };
  granny_file_section* sections = GrannyGetFileSectionArray(file->Header);
  bool byteReversed = file->IsByteReversed != 0;
  // The fix-ups of the whole file are checked before one is applied, so a bad record in the last
  // section leaves no section half linked.
  for (int32_t i = 0; i < file->SectionCount; ++i) {
    if (!GrannyLoadFixupArray(reader, &sections[i], byteReversed, &fixups[i]) ||
        (fixups[i] && !FixupsAreValid(file, i, fixups[i]))) {
      freeArrays();
      GrannyReleaseFile(file);
      return nullptr;
    }
  }
  for (int32_t i = 0; i < file->SectionCount; ++i) GrannyFixupFileSection(file, i, fixups[i]);
  if (byteReversed) {
    for (int32_t i = 0; i < file->SectionCount; ++i) {
      // Loaded, checked, applied and freed section by section. This waits until all fix-ups are
      // done because a record's type definition may lie in another section.
      granny_file_marshalling* marshalling = nullptr;
      if (!GrannyLoadMarshallingArray(reader, &sections[i], byteReversed, &marshalling)) {
        FILE_ERROR("ReadEntireFile: unable to load marshalling array for section: %d", i);
        freeArrays();
        GrannyReleaseFile(file);
        return nullptr;
      }
      if (marshalling && !MarshallingIsValid(file, i, marshalling)) {
        GrannyFreeFileArray(marshalling);
        freeArrays();
        GrannyReleaseFile(file);
        return nullptr;
      }
      GrannyMarshallFileSection(file, i, fixups[i], marshalling);
      GrannyFreeFileArray(marshalling);
    }
  }
  freeArrays();
  return file;
}

granny_file* GrannyReadFileFromMemory(int32_t size, const void* bytes) {
  granny_file_reader* reader = GrannyCreateMemoryFileReader(size, bytes);
  if (!reader) return nullptr;
  granny_file* file = ReadEntireFileFromReader(reader);
  // Closed on success and failure alike, as in GrannyReadEntireFile.
  GrannyCloseFileReader(reader);
  return file;
}

granny_file* GrannyReadEntireFile(const char* path) {
  if (!path) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return nullptr;
  }
  // The callback may be unset; that is reported as a file that cannot be opened.
  granny_open_file_reader_callback open = GrannyGetFileReaderOpenCallback();
  granny_file_reader* reader = open ? open(path) : nullptr;
  if (!reader) {
    FILE_ERROR("Unable to open \"%s\" for reading", path);
    return nullptr;
  }
  granny_file* file = ReadEntireFileFromReader(reader);
  GrannyCloseFileReader(reader);
  return file;
}

// Outputs are set to null when a reference cannot be resolved, so callers can test them without
// preparing them first. Either output may be omitted.
void GrannyGetFileRoot(const granny_file* file, const granny_data_type_definition** type, void** object) {
  const granny_data_type_definition* rootType = nullptr;
  void* rootObject = nullptr;
  if (file) {
    const granny_file_header* h = file->Header;
    auto resolve = [file](const granny_file_reference& r) -> void* {
      if (r.SectionIndex >= static_cast<uint32_t>(file->SectionCount)) return nullptr;
      // The root has to start inside its section, so an offset equal to the size is refused here,
      // while fix-ups accept it.
      if (r.Offset >= SectionSize(file, static_cast<int32_t>(r.SectionIndex))) return nullptr;
      return GrannyResolveFileReference(file->Sections, r);
    };
    rootType = static_cast<const granny_data_type_definition*>(resolve(h->RootObjectTypeDefinition));
    rootObject = resolve(h->RootObject);
  } else {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
  }
  if (type) *type = rootType;
  if (object) *object = rootObject;
}

// Leaves the section free to be loaded again. Pointers into it that fix-ups stored in other
// sections are not reset, so they must not be followed afterwards.
void GrannyReleaseFileSection(granny_file* file, int32_t index) {
  if (!file || index < 0 || index >= file->SectionCount) {
    ANIM_PARAMETER_CHECK(FileReadingLogMessage);
    return;
  }
  void* memory = file->Sections[index];
  if (!memory) return;
  // Bindings that refer to this memory are flushed while it is still valid, and for the caller's
  // memory too, since the file stops using it.
  FlushBindingsInMemoryRange(memory, SectionSize(file, index));
  if (!file->IsUserMemory[index]) ANIM_FREE(memory);
  file->Sections[index] = nullptr;
  file->IsUserMemory[index] = 0;
  file->Marshalled[index] = 0;
  file->TreeState = 0;
}

void GrannyFreeAllFileSections(granny_file* file) {
  if (!file) return;
  for (int32_t i = 0; i < file->SectionCount; ++i) GrannyReleaseFileSection(file, i);
}

void GrannyReleaseFile(granny_file* file) {
  if (!file) return;
  // The sections go first because their sizes are looked up in the header. The struct goes last,
  // as the per-section arrays share its block.
  GrannyFreeAllFileSections(file);
  if (file->ConversionBuffer) {
    FlushBindingsInMemoryRange(file->ConversionBuffer, file->ConversionBufferSize);
    ANIM_FREE(file->ConversionBuffer);
  }
  ANIM_FREE(file->Header);
  ANIM_FREE(file);
}

}  // namespace animation
