// Monster table files. The first byte picks how the rest is read:
//   mode 0: the next 16 bytes are the table key, the rest is the file as it stands;
//   mode 1: the rest is the unpacked records themselves, with the next byte as the record count, which the
//   harness compresses into a table (enciphered when the control byte says so), so that the record
//   layouts behind the compressed block are reached by the fuzzer's own mutations.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "character/PythonNonPlayer.h"
#include "core/Lzo.h"

namespace {

uint64_t g_sink = 0;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool MakeTable(const uint8_t* plain, uint32_t bytes, uint32_t count, const uint8_t* key,
               std::vector<uint8_t>& file) {
  static CLZO codec;
  CLZObject block;
  const bool ok = key ? codec.CompressWithKey(block, plain, bytes, key) : codec.Compress(block, plain, bytes);
  if (!ok) return false;
  file = {'M', 'M', 'P', 'T'};
  Put32(file, count);
  Put32(file, block.GetOutputSize());
  file.insert(file.end(), block.GetBuffer(), block.GetBuffer() + block.GetOutputSize());
  return true;
}

// Text fields end inside their width, whatever the stored bytes held.
void Check(const TMobTable& record) {
  if (std::memchr(record.szName, 0, sizeof(record.szName)) == nullptr ||
      std::memchr(record.szDisplayName, 0, sizeof(record.szDisplayName)) == nullptr ||
      std::memchr(record.szReserved348, 0, sizeof(record.szReserved348)) == nullptr)
    __builtin_trap();
  g_sink += record.dwVnum + record.bLevel + std::strlen(record.szDisplayName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const uint8_t kKey[16] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                                   0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
  const uint8_t control = data[0];
  ++data;
  --size;
  std::vector<TMobTable> records;
  SMobTableRead read;
  if ((control & 1) == 0) {
    if (size < 16) return 0;
    read = ReadMobProtoFile(data + 16, size - 16, data, records);
  } else {
    const uint32_t count = data[0];
    ++data;
    --size;
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    const uint8_t* key = (control & 2) ? kKey : nullptr;
    if (!MakeTable(data, static_cast<uint32_t>(size), count, key, file)) return 0;
    read = ReadMobProtoFile(file.data(), file.size(), key, records);
    // A whole table reads exactly when its record size is one of the layouts.
    const bool known = count != 0 && IsMobRecordSize(static_cast<uint32_t>(size / count));
    if ((read.error == EMobTableError::None) != known || (known && records.size() != count)) __builtin_trap();
  }
  for (const TMobTable& record : records) Check(record);
  return 0;
}
