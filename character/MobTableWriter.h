#pragma once
// Writes monster table files ("mob_proto") in the form the monster table reads: the "MMPT" header and one
// compressed block of the records in a stored layout, enciphered when a key is given.
#include <cstdint>
#include <vector>

#include "character/PythonNonPlayer.h"

struct SMobTableWriteOptions {
  uint32_t recordSize = 463;     // 443, 463, 464, 470 or 471 bytes a record
  const uint8_t* key = nullptr;  // 16 bytes; null writes a plain block
};

// One record in the stored layout of the given size; the bytes a layout adds are zero, and what a layout
// has no room for (the later skill pairs of 443-byte records) is dropped.
void StoreMobRecord(const TMobTable& record, uint32_t size, uint8_t* stored);

// Empty when the records cannot be written (no record, an unknown record size, compression failure).
std::vector<uint8_t> WriteMobTable(const std::vector<TMobTable>& records,
                                   const SMobTableWriteOptions& options = {});
