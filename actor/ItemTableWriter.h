#pragma once
// Writes item table files ("item_proto") in the form the item manager reads: a "MIPX" or "MIPT" header and
// one compressed block of the records, enciphered when a key is given.
#include <cstdint>
#include <vector>

#include "actor/ItemData.h"

struct SItemTableWriteOptions {
  bool miptHeader = false;      // the older header without version and record size
  uint32_t recordSize = 156;    // 152 (no vnum range), 156 or 158 bytes a record
  const uint8_t* key = nullptr;  // 16 bytes; null writes a plain block
};

// Empty when the records cannot be written (no record, an unknown record size, compression failure).
std::vector<uint8_t> WriteItemTable(const std::vector<TItemProtoRecord>& records,
                                    const SItemTableWriteOptions& options = {});
