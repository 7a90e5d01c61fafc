// The item manager's text files: the item list, the descriptions and the sash scale file. The first byte
// picks the file the rest is read as; descriptions and scales go to the items of a small fixed list, as
// they only change items that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/MappedFileBlock.h"
#include "resource/TivorPackManager.h"

namespace {

const char kList[] =
    "10\tWEAPON\td:/drel work/item/weapon/00010.gr2\n"
    "11\tWEAPON\td:/drel work/item/weapon/00010.gr2\td:/drel work/item/weapon/00011.gr2\n"
    "85000\tARMOR\ticon/item/85000.tga\n"
    "85001\tARMOR\ticon/item/85001.tga\n";

std::string g_file;

void EmptyPools() { CItemData::DestroyPool(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const int registered = std::atexit(EmptyPools);
  (void)registered;
  static CTivorPackManager packs([](const std::string& path, CMappedFileBlock* block) {
    const std::string* text = nullptr;
    static const std::string list = kList;
    if (path == "fuzz/item_list.txt") text = &list;
    if (path == "fuzz/input.txt") text = &g_file;
    if (!text) return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(text->size()), text->data());
    return true;
  });
  g_file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  CItemManager items;
  switch (data[0] % 3) {
    case 0:
      items.LoadItemList("fuzz/input.txt");
      break;
    case 1:
      items.LoadItemList("fuzz/item_list.txt");
      items.LoadItemDesc("fuzz/input.txt");
      break;
    default:
      items.LoadItemList("fuzz/item_list.txt");
      items.LoadItemScale("fuzz/input.txt");
      break;
  }
  std::vector<uint32_t> found;
  items.SearchItemsByText("a", &found, 16);
  return 0;
}
