// Item table files: the first 16 bytes are the table key, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actor/ItemManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  std::vector<TItemProtoRecord> records;
  if (ReadItemProtoFile(data + 16, size - 16, data, records)) {
    uint32_t sum = 0;
    for (const TItemProtoRecord& record : records) sum += HashItemName(record.szName) + HashItemName(record.szLocaleName);
    static volatile uint32_t sink;
    sink = sum;
  }
  return 0;
}
