/*
 * Packs monster records into one file image: a four-byte tag, the record count, the block size,
 * then a single compressed block. WriteMobTable lays the records end to end through
 * StoreMobRecord, compresses that buffer, with the key if there is one, and puts the header in
 * front. The record size is checked first, since StoreMobRecord leaves an unlisted size all zero.
 */
#include "character/MobTableWriter.h"

#include <cstring>
#include <memory>

#include "core/Lzo.h"

namespace {

// Low byte first: 258 is written as 2, 1, 0, 0.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void StoreMobRecord(const TMobTable& record, uint32_t size, uint8_t* stored) {
  std::memset(stored, 0, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  switch (size) {
    case 463:
      std::memcpy(stored, bytes, 463);
      break;
    case 464:
      std::memcpy(stored, bytes, 337);
      // Byte 337 stays zero, and the last 126 bytes move up by one.
      std::memcpy(stored + 338, bytes + 337, 463 - 337);
      break;
    case 470:
    case 471:
      std::memcpy(stored, bytes, 266);
      std::memcpy(stored + 267, bytes + 266, 337 - 266);
      std::memcpy(stored + 340, bytes + 337, 463 - 337);
      break;
    case 443:
      std::memcpy(stored, bytes, 438);
      // Source bytes 438 to 457 are left out; the final five close the gap.
      std::memcpy(stored + 438, bytes + 458, 5);
      break;
    default:
      break;
  }
}

std::vector<uint8_t> WriteMobTable(const std::vector<TMobTable>& records,
                                   const SMobTableWriteOptions& options) {
  const uint32_t size = options.recordSize;
  if (records.empty() || !IsMobRecordSize(size)) return {};
  std::vector<uint8_t> plain(records.size() * size);
  for (size_t i = 0; i < records.size(); ++i) StoreMobRecord(records[i], size, plain.data() + i * size);

  // The codec's work memory belongs to its one instance; a tool run without the client's start-up makes it.
  std::unique_ptr<CLZO> codec;
  if (!CLZO::InstancePtr()) codec = std::make_unique<CLZO>();
  CLZObject block;
  const bool ok =
      options.key ? CLZO::Instance().CompressWithKey(block, plain.data(), uint32_t(plain.size()), options.key)
                  : CLZO::Instance().Compress(block, plain.data(), uint32_t(plain.size()));
  if (!ok) return {};
  const uint32_t blockSize = block.GetOutputSize();

  std::vector<uint8_t> file = {'M', 'M', 'P', 'T'};
  PutU32(file, uint32_t(records.size()));
  PutU32(file, blockSize);
  file.insert(file.end(), block.GetBuffer(), block.GetBuffer() + blockSize);
  return file;
}
