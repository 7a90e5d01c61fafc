// Writes model and animation files for tests: an object tree held in memory (native pointers, described
// by its type) becomes a file's sections, fix-ups, type descriptions and root references.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animation/File.h"
#include "animation/FileInfo.h"

namespace animation::fixture {

struct write_options {
  uint32_t TypeTag = GrannyCurrentTypeTag;
  uint32_t Version = GrannyCurrentFileVersion;
  uint32_t StringDatabaseCRC = 0;
  bool ReverseMagicWords = false;
  // Written by a big-endian platform: words reversed, typed objects listed for marshalling.
  bool BigEndian = false;
  // 32 writes 4-byte pointer slots and 32-byte member records, as a 32-bit platform does.
  int32_t PointerBits = 64;
  int32_t SectionCount = 1;
  uint32_t SectionAlignment = 16;
  // Compression type of every section (0, 3 or 4); compressed streams use matches unless StoredBlocksOnly.
  uint32_t Compression = GrannyNoCompression;
  bool StoredBlocksOnly = false;
  // Section receiving an object or array that starts at this address (0 by default).
  std::function<int32_t(const void*)> SectionOf;
};

// The file as written plus where its parts went, so that tests can damage them precisely.
struct written_file {
  std::vector<uint8_t> Bytes;
  uint32_t HeaderSize = 0;
  uint32_t SectionTableOffset = 0;  // file offset of the first section record
  std::vector<uint32_t> SectionDataOffsets;
  std::vector<uint32_t> FixupArrayOffsets;
  std::vector<uint32_t> FixupCounts;
  uint32_t RootObjectOffset = 0;  // offset of the root object inside its section
};

written_file WriteFile(const granny_data_type_definition* rootType, const void* root, const write_options& options = {});

// Loads a file image the way the game loads a file from memory.
inline granny_file* ReadFromMemory(const std::vector<uint8_t>& bytes) {
  return GrannyReadFileFromMemory(static_cast<int32_t>(bytes.size()), bytes.data());
}

// Deep comparison of two object trees of one type; on a difference, says where.
bool TreesEqual(const granny_data_type_definition* type, const void* a, const void* b, std::string* difference);

// A small model file: a skeleton, a mesh (position, weights, indices, normal, texture coordinates), a material
// with a texture, and an animation with a few curves. Everything it points to lives in the returned object.
struct sample_tree {
  sample_tree();
  sample_tree(const sample_tree&) = delete;
  sample_tree& operator=(const sample_tree&) = delete;
  granny_file_info Root;
  // Storage for the records the root reaches.
  std::vector<std::vector<uint8_t>> Blocks;
  void* Keep(const void* bytes, size_t size);
  char* Text(const char* text);
  template <typename T>
  T* Make(const T& value) {
    return static_cast<T*>(Keep(&value, sizeof(T)));
  }
  // A curve built with the runtime's encoder, its record and arrays kept here.
  granny_curve2 Curve(uint8_t format, uint8_t degree, int32_t dimension, const std::vector<float>& knots,
                      const std::vector<float>& controls);
  // A mesh with this many vertices (for large files).
  void AddLargeMesh(int32_t vertexCount);
};

extern const granny_data_type_definition SkinnedVertexType[];
extern const granny_data_type_definition MaterialExtendedType[];

}  // namespace animation::fixture
