// The global shop's search filter over 20,000 item names and descriptions (a text that matches nothing,
// so every name is looked at), against its floor: the same texts lower-cased once, ahead of the searches,
// into one buffer, and a search that lower-cases the text it looks for and makes one pass of memmem over
// that buffer; and UTF-8 lower-casing of mixed-script names, against the ASCII fold of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "actor/ItemManager.h"
#include "actor/tests/ItemFixtures.h"
#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
#include "core/CodePage.h"
#include "features/PythonGlobalShop.h"
#include "player/PythonSkill.h"

namespace {

constexpr uint32_t kItems = 20000;

// Names in Latin, accented Latin, Cyrillic and Greek scripts.
std::string ItemName(uint32_t i) {
  static const char* const kStems[] = {
      "Long Sword",
      "\xC3\x84tzende Klinge",
      "\xD0\x9C\xD0\x95\xD0\xA7 \xD0\xA1\xD1\x82\xD1\x80\xD0\xB0\xD0\xB6\xD0\xB0",
      "Leather Armour",
      "\xCE\x91\xCF\x83\xCF\x80\xCE\xAF\xCE\xB4\xCE\xB1",
      "Red Potion"};
  char text[64];
  std::snprintf(text, sizeof(text), "%s +%u", kStems[i % 6], i % 10);
  return text;
}

struct SWorld {
  SWorld() {
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
    for (uint32_t vnum = 1; vnum <= kItems; ++vnum) {
      const std::string name = ItemName(vnum);
      CItemData* item = items.MakeItemData(vnum);
      item->SetItemTableData(ItemRecord(vnum, name.c_str()));
      item->SetDescription("A piece of " + name + " from the sample market.");
      texts.push_back(name);
      texts.push_back(item->GetDescription());
    }
    for (const std::string& text : texts) {
      folded += ToLowerUtf8(text);
      folded += '\0';
    }
  }
  CItemManager items;
  CPythonSkill skills;
  CPythonGlobalShop shop;
  std::vector<std::string> texts;
  // Every text lower-cased once, each ended by a NUL.
  std::string folded;
};

SWorld& World() {
  static SWorld world;
  return world;
}

void BM_GlobalShopSearchFilter(benchmark::State& state) {
  SWorld& world = World();
  size_t sink = 0;
  // The shop lower-cases the item texts at its first search: outside the timing, as the floor's are.
  sink += world.shop.BuildSearchFilter("Obsidian Halberd").size();
  RunFrameRatio(
      state, "filter_ms", [&] { sink += world.shop.BuildSearchFilter("Obsidian Halberd").size(); },
      "folded_once_find_ms",
      [&] {
        const std::string search = ToLowerUtf8("Obsidian Halberd");
        sink += memmem(world.folded.data(), world.folded.size(), search.data(), search.size()) != nullptr;
      });
  benchmark::DoNotOptimize(sink);
}

void BM_LowerUtf8(benchmark::State& state) {
  SWorld& world = World();
  size_t bytes = 0;
  for (const std::string& text : world.texts) bytes += text.size();
  size_t sink = 0;
  RunFrameRatio(
      state, "utf8_lower_ms",
      [&] {
        for (const std::string& text : world.texts) sink += ToLowerUtf8(text).size();
      },
      "ascii_fold_ms",
      [&] {
        for (const std::string& text : world.texts) {
          std::string lower = text;
          for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
          sink += lower.size();
        }
      });
  benchmark::DoNotOptimize(sink);
  state.counters["utf8_lower_MB_per_s"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6 /
                         (state.counters["utf8_lower_ms"] * state.iterations() / 1000.0));
}

}  // namespace

BENCHMARK(BM_GlobalShopSearchFilter)->Unit(benchmark::kMillisecond)->Apply(Repeated<7>);
BENCHMARK(BM_LowerUtf8)->Unit(benchmark::kMillisecond);
