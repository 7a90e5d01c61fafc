// The file container: magic block, header, section table, sections, fix-ups and marshalling.
#pragma once

#include "animation/DataType.h"
#include "animation/FileIO.h"

namespace animation {

struct granny_file_magic {
  uint8_t MagicValue[16];
  uint32_t HeaderSize;
  uint32_t HeaderFormat;
  uint32_t Reserved[2];
};
static_assert(sizeof(granny_file_magic) == 32);

struct granny_file_reference {
  uint32_t SectionIndex;
  uint32_t Offset;
};

struct granny_file_header {
  uint32_t Version;
  uint32_t TotalSize;
  uint32_t CRC;
  uint32_t SectionArrayOffset;
  uint32_t SectionArrayCount;
  granny_file_reference RootObjectTypeDefinition;
  granny_file_reference RootObject;
  uint32_t TypeTag;
  uint32_t ExtraTags[4];
  uint32_t StringDatabaseCRC;
  uint32_t ReservedUnused[3];
};
static_assert(sizeof(granny_file_header) == 72);

struct granny_file_section {
  uint32_t Format;
  uint32_t DataOffset;
  uint32_t DataSize;
  uint32_t ExpandedDataSize;
  uint32_t InternalAlignment;
  uint32_t First16Bit;
  uint32_t First8Bit;
  uint32_t PointerFixupArrayOffset;
  uint32_t PointerFixupArrayCount;
  uint32_t MixedMarshallingFixupArrayOffset;
  uint32_t MixedMarshallingFixupArrayCount;
};
static_assert(sizeof(granny_file_section) == 44);

struct granny_file_fixup {
  uint32_t FromOffset;
  granny_file_reference To;
};
static_assert(sizeof(granny_file_fixup) == 12);

struct granny_file_marshalling {
  uint32_t Count;
  uint32_t Offset;
  granny_file_reference Type;
};
static_assert(sizeof(granny_file_marshalling) == 16);

enum granny_compression_type : uint32_t {
  GrannyNoCompression = 0,
  GrannyZodev0Compression = 1,
  GrannyVoded1Compression = 2,
  GrannyLZRansTripleCompression = 3,
  GrannyLZRansCompression = 4,
};

enum granny_standard_section_index : int32_t {
  GrannyStandardMainSection = 0,
  GrannyStandardRigidVertexSection = 1,
  GrannyStandardRigidIndexSection = 2,
  GrannyStandardDeformableVertexSection = 3,
  GrannyStandardDeformableIndexSection = 4,
  GrannyStandardTextureSection = 5,
  GrannyStandardDiscardableSection = 6,
  GrannyStandardUnloadedSection = 7,
  GrannyStandardSectionCount = 8,
};

constexpr uint32_t GrannyCurrentFileVersion = 7;
constexpr uint32_t GrannyCurrentTypeTag = 0x80000039u;

// Limits applied to files, which come from packs users can replace.
constexpr uint64_t MaximumHeaderSize = 1u << 20;
constexpr uint64_t MaximumSectionSize = 1u << 30;
// All sections of one file together expand to at most this much plus a multiple of the file's size: a
// section may be sparse (a few stored bytes, the rest zeros), but a small file cannot claim gigabytes.
constexpr uint64_t FileExpansionAllowance = 32u << 20;
constexpr uint64_t FileExpansionPerByte = 256;
// The arithmetic-coded sections decode a symbol at a time, far slower than the others: together they
// expand to at most this much plus a multiple of their stored bytes.
constexpr uint64_t ArithmeticExpansionAllowance = 1u << 20;
constexpr uint64_t ArithmeticExpansionPerByte = 64;
constexpr uint32_t MaximumSectionAlignment = 4096;

struct granny_file {
  int32_t IsByteReversed;
  granny_file_header* Header;
  granny_file_magic* SourceMagicValue;
  int32_t SectionCount;
  void** Sections;
  uint8_t* Marshalled;
  uint8_t* IsUserMemory;
  void* ConversionBuffer;
  uint64_t ConversionBufferSize;
  // 0 not checked yet, 1 the object tree lies within the file, -1 refused.
  int32_t TreeState;
};

granny_file* GrannyReadFileFromMemory(int32_t size, const void* bytes);
granny_file* GrannyReadEntireFile(const char* path);
granny_file* ReadEntireFileFromReader(granny_file_reader* reader);
granny_file* ReadPartialFileFromReader(granny_file_reader* reader);
granny_file* ReadRestOfFileFromReaderPointerSize(granny_file_reader* reader, granny_file* file,
                                                 const granny_file_magic* magic);
bool GrannyReadFileSection(granny_file_reader* reader, granny_file* file, int32_t index);
bool GrannyReadFileSectionInPlace(granny_file_reader* reader, granny_file* file, int32_t index, void* memory);
bool GrannyLoadFixupArray(granny_file_reader* reader, const granny_file_section* section, bool byteReversed,
                          granny_file_fixup** array);
bool GrannyLoadMarshallingArray(granny_file_reader* reader, const granny_file_section* section, bool byteReversed,
                                granny_file_marshalling** array);
void GrannyFreeFileArray(void* array);
void GrannyFixupFileSection(granny_file* file, int32_t index, const granny_file_fixup* fixups);
void GrannyMarshallFileSection(granny_file* file, int32_t index, const granny_file_fixup* fixups,
                               const granny_file_marshalling* marshalling);
void GrannyApplyFixups(int32_t count, const granny_file_fixup* records, void* const* sections, void* sectionMemory);
void GrannyApplyMarshalling(int32_t count, const granny_file_marshalling* records, void* const* sections,
                            void* sectionMemory);
void* GrannyResolveFileReference(void* const* sections, const granny_file_reference& reference);
void GrannyGetFileRoot(const granny_file* file, const granny_data_type_definition** type, void** object);
granny_file_section* GrannyGetFileSectionArray(const granny_file_header* header);
void GrannyReleaseFileSection(granny_file* file, int32_t index);
void GrannyFreeAllFileSections(granny_file* file);
void GrannyReleaseFile(granny_file* file);

bool GrannyGetMagicValueProperties(const uint8_t* magic, int32_t* pointerBits, int32_t* littleEndian);
void GrannyGetThisPlatformProperties(int32_t* pointerBits, int32_t* littleEndian);
bool GrannyGetMagicValue(int32_t pointerBits, int32_t littleEndian, granny_file_magic* out);
bool GrannyCheckMagicBlock(const granny_file_magic* magic, uint32_t* headerSize, bool* byteReversed,
                           bool* pointerSizeDiffers);
const char* GrannyGetStandardSectionName(int32_t index);
bool GrannyBlocksEqual(const void* a, const void* b, int32_t length);
bool MagicMatchesEitherOrder(const uint8_t* magic, const uint8_t* reference, bool* reversed);

// Whether [address, address + size) lies in one loaded section of the file.
bool FileRangeIsLoaded(const granny_file* file, const void* address, uint64_t size);

// Section decompression entry points (split-point form and streamed form).
bool GrannyDecompressData(uint32_t format, bool fileIsByteReversed, uint32_t storedSize, void* stored,
                          uint32_t first16Bit, uint32_t first8Bit, uint32_t expandedSize, void* destination);
uint32_t SectionCodecPadding(uint32_t format);
bool DecompressSectionStream(uint32_t offset, granny_file_reader* reader, bool byteReversed, uint32_t format,
                             uint32_t storedSize, uint32_t expandedSize, void* destination);

// Drops cached animation bindings that lie in a range about to be freed.
void FlushBindingsInMemoryRange(const void* address, uint64_t size);

}  // namespace animation
