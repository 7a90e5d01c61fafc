/*
 * Packs item records into the bytes of an item table file. The records are first laid end to end
 * in the chosen record size, then compressed as one block, and the header goes in front last
 * because it carries the compressed size. An unsupported size, an empty list or a failed
 * compression gives an empty result.
 */
#include "actor/ItemTableWriter.h"

#include <cstring>
#include <memory>

#include "core/Lzo.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  // Least significant byte first, whatever the host's order: 156 becomes 9C 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChars(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + 4); }

}  // namespace

std::vector<uint8_t> WriteItemTable(const std::vector<TItemProtoRecord>& records,
                                    const SItemTableWriteOptions& options) {
  const uint32_t size = options.recordSize;
  if (records.empty() || (size != 152 && size != 156 && size != 158)) return {};
  std::vector<uint8_t> plain;
  plain.reserve(records.size() * size);
  for (const TItemProtoRecord& record : records) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The 152-byte form keeps the first four bytes of the record and drops the next four. The
    // longer forms copy the record whole and fill the rest with zeros.
    if (size == 152) {
      plain.insert(plain.end(), bytes, bytes + 4);
      plain.insert(plain.end(), bytes + 8, bytes + sizeof(record));
    } else {
      plain.insert(plain.end(), bytes, bytes + sizeof(record));
      plain.resize(plain.size() + (size - sizeof(record)), 0);
    }
  }

  // The codec's work memory belongs to its one instance; a tool run without the client's start-up makes it.
  std::unique_ptr<CLZO> codec;
  if (!CLZO::InstancePtr()) codec = std::make_unique<CLZO>();
  CLZObject block;
  const bool ok = options.key ? CLZO::Instance().CompressWithKey(block, plain.data(), uint32_t(plain.size()), options.key)
                              : CLZO::Instance().Compress(block, plain.data(), uint32_t(plain.size()));
  if (!ok) return {};
  const uint32_t blockSize = block.GetOutputSize();

  std::vector<uint8_t> file;
  if (options.miptHeader) {
    PutChars(file, "MIPT");
    PutU32(file, uint32_t(records.size()));
    PutU32(file, blockSize);
  } else {
    PutChars(file, "MIPX");
    PutU32(file, 1);
    PutU32(file, size);
    PutU32(file, uint32_t(records.size()));
    PutU32(file, blockSize);
  }
  file.insert(file.end(), block.GetBuffer(), block.GetBuffer() + blockSize);
  return file;
}
