// Item table files. The first byte picks how the rest is read:
//   mode 0: the next 16 bytes are the table key, the rest is the file as it stands;
//   modes 1 to 3: the rest is the records themselves, which the harness compresses into a table (mode 1
//   plain, mode 2 enciphered with a fixed key, mode 3 with the short header), so that the records behind
//   the compressed block are reached by the fuzzer's own mutations. The record size is picked by the
//   first byte too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/Lzo.h"

namespace {

uint64_t g_sink = 0;

// The item pool keeps what it made until the application empties it at shutdown; so does the run.
void EmptyPool() { CItemData::DestroyPool(); }

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A table file of the given record bytes, as the table writer lays it out.
bool MakeTable(const uint8_t* records, uint32_t bytes, uint32_t recordSize, bool shortHeader,
               const uint8_t* key, std::vector<uint8_t>& file) {
  static CLZO codec;
  CLZObject block;
  const bool ok =
      key ? codec.CompressWithKey(block, records, bytes, key) : codec.Compress(block, records, bytes);
  if (!ok) return false;
  const uint32_t blockSize = block.GetOutputSize();
  file.clear();
  file.insert(file.end(), {'M', 'I', 'P', static_cast<uint8_t>(shortHeader ? 'T' : 'X')});
  if (!shortHeader) {
    Put32(file, 1);
    Put32(file, recordSize);
  }
  Put32(file, bytes / recordSize);
  Put32(file, blockSize);
  file.insert(file.end(), block.GetBuffer(), block.GetBuffer() + blockSize);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const int registered = std::atexit(EmptyPool);
  (void)registered;
  static const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  static const uint32_t kRecordSizes[] = {152, 156, 158};
  const uint8_t control = data[0];
  ++data;
  --size;
  const int mode = control % 4;
  std::vector<TItemProtoRecord> records;
  bool read = false;
  if (mode == 0) {
    if (size < 16) return 0;
    read = ReadItemProtoFile(data + 16, size - 16, data, records);
  } else {
    const uint32_t recordSize = kRecordSizes[((control >> 2) & 3) % 3];
    const uint32_t bytes = static_cast<uint32_t>(size / recordSize * recordSize);
    if (bytes == 0) return 0;
    std::vector<uint8_t> file;
    const uint8_t* key = mode == 2 || (mode == 3 && (control & 0x40)) ? kKey : nullptr;
    if (!MakeTable(data, bytes, recordSize, mode == 3, key, file)) return 0;
    read = ReadItemProtoFile(file.data(), file.size(), key, records);
    // A well-formed table of whole records always reads, and gives one record per stored one.
    if (!read || records.size() != bytes / recordSize) __builtin_trap();
  }
  if (!read) return 0;
  // Every record read becomes an item as the item manager makes them; names end inside their fields.
  for (const TItemProtoRecord& record : records) {
    CItemData* item = CItemData::New();
    item->SetItemTableData(record);
    g_sink += HashItemName(record.szName) + HashItemName(record.szLocaleName);
    CItemData::Delete(item);
  }
  return 0;
}
