// Loading a monster table of 5,000 records (deciphering, unpacking, converting and keying every record)
// against only deciphering and unpacking the same file's block; the "ratio" is the table's load time over
// the bare block's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actor/ItemManager.h"
#include "bench/FrameRatio.h"
#include "character/MobTableWriter.h"
#include "character/PythonNonPlayer.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "resource/TivorPackManager.h"

namespace {

// Times a full load of a generated monster table against reading only its packed block. The
// records are written once into an in-memory file, which a pack callback serves under the table's
// path. Both timed sides read those same bytes, so the ratio shows what is spent beyond the block
// itself.
constexpr uint32_t kRecords = 5000;
constexpr uint8_t kKey[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                              0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

// Records as a real table has them: names, levels and values varying from record to record.
std::vector<TMobTable> MakeRecords() {
  std::vector<TMobTable> records(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    TMobTable& r = records[i];
    std::memset(&r, 0, sizeof(r));
    // Steps of 3 keep the numbers distinct and rising, from 101 for the first record to 101 + 4999
    // * 3 = 15098 for the last.
    r.dwVnum = 101 + i * 3;
    std::snprintf(r.szName, sizeof(r.szName), "monster_%u", i);
    std::snprintf(r.szDisplayName, sizeof(r.szDisplayName), "Monster of the hills %u", i);
    r.bType = static_cast<uint8_t>(i % 3);
    r.bLevel = static_cast<uint8_t>(1 + i % 99);
    r.dwMaxHP = 100 + i * 17;
    r.dwExp = i * 13;
    r.dwDamageRange[0] = 10 + i % 50;
    r.dwDamageRange[1] = 20 + i % 70;
    for (uint8_t k = 0; k < 11; ++k) r.abResist[k] = static_cast<uint8_t>((i + k) % 40);
    r.fDamMultiply = 1.0f + static_cast<float>(i % 5) * 0.25f;
  }
  return records;
}

void BM_LoadMonsterTable(benchmark::State& state) {
  CLZO codec;
  const std::vector<uint8_t> file = WriteMobTable(MakeRecords(), {463, kKey});
  // The callback holds the file by reference, so the vector must outlive every load. A null block
  // only asks whether the path exists.
  CTivorPackManager packs([&](const std::string& path, CMappedFileBlock* block) {
    if (path != "locale/mob_proto") return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(file.size()), file.data());
    return true;
  });
  // Must spell the same 16 bytes as kKey, which the file was written with.
  CKeySettings::Instance().Set(kMobTableKeySetting, "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  CPythonNonPlayer table;
  size_t records = 0;
  RunFrameRatio(
      state, "table_ms",
      [&] {
        // Emptying is part of the timed load, so each one starts without the previous records.
        table.DeleteAllRecords();
        if (!table.LoadNonPlayerData("locale/mob_proto")) state.SkipWithError("the table does not load");
        records = table.GetRecordCount();
      },
      "block_ms",
      [&] {
        // The block reader takes the block alone, so the first 12 bytes are skipped.
        CMemoryCursor cursor(file.data() + 12, file.size() - 12);
        std::vector<uint8_t> bytes;
        if (!ReadItemProtoBlock(cursor, kKey, bytes)) state.SkipWithError("the block does not unpack");
        benchmark::DoNotOptimize(bytes.data());
      });
  state.counters["records"] = static_cast<double>(records);
  CKeySettings::Instance().Clear();
}
BENCHMARK(BM_LoadMonsterTable)->Unit(benchmark::kMillisecond);

}  // namespace
