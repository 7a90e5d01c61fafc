// Item table files: the first 16 bytes are the table key, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actor/ItemManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  std::vector<TItemProtoRecord> records;
  if (ReadItemProtoFile(data + 16, size - 16, data, records)) {
    // The names of every record read are terminated within their fields.
    for (const TItemProtoRecord& record : records) {
      if (HashItemName(record.szName) == 0 && HashItemName(record.szLocaleName) == 0) return 0;
    }
  }
  return 0;
}
