// Module "player" driven from Python test scripts: a player with a small item table, bare characters
// (no race or model), recording packet senders and input, and a guild-name look-up the test fills. A
// helper module "playertest" lets the scripts set up characters, cells, party members and affects and
// read what was sent.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/CodePage.h"
#include "core/GuildNameLookup.h"
#include "core/PythonUtils.h"
#include "player/PlayerServices.h"
#include "player/PythonItemModule.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerModule.h"
#include "player/PythonSkill.h"
#include "player/tests/RecordingPlayerPacketSender.h"
#include "player/tests/RecordingPlayerScriptInput.h"
#include "player/tests/ScriptModuleSupport.h"
#include "render/GraphicImage.h"
#include "render/tests/ImageFiles.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonImageModule.h"

namespace {

using player_test::ImageFile;
using player_test::TwoHanded;

// One row of the item table below, cut down to the fields the scripts depend on. SWorld's
// constructor copies it into a zeroed TItemProtoRecord, so a field without a column here stays 0;
// value0 and socket0 become the first entries of alValues and alSockets.
struct SPlayerItemRow {
  uint32_t vnum;
  const char* name;
  uint8_t type, subType;
  uint32_t flags, wearFlags, sellPrice;
  int32_t value0, socket0;
  uint32_t refinedVnum;
};

// These bits go into a row's flags and those on the next line into its wearFlags. The fields are
// separate, so bits from the two lines must not be mixed; the arrows' kStackable | kPerGold gives
// 4 + 8 = 12.
constexpr uint32_t kRefineable = 1u << 0, kStackable = 1u << 2, kPerGold = 1u << 3;
constexpr uint32_t kWearWeapon = 1u << 4, kWearHead = 1u << 1;

// Weapons of two grades, scrolls, keys and chests, stones of both kinds, goods sold by the gold piece,
// valuable items, a sash, a belt of grade 4 and a two-handed weapon.
constexpr SPlayerItemRow kPlayerItems[] = {
    {11, "Sword+7", 1, 0, kRefineable, kWearWeapon, 10, 0, 0, 12},
    {12, "Sword+8", 1, 0, kRefineable, kWearWeapon, 10, 0, 0, 0},
    {25, "Blessing Scroll", 3, 2, 0, 0, 0, 0, 0, 0},
    {26, "Detach Scroll", 3, 14, 0, 0, 0, 0, 0, 0},
    {27, "Sash Detach Scroll", 3, 14, 0, 0, 0, 7, 0, 0},
    {39046, "Old Sash Detach Scroll", 3, 14, 0, 0, 0, 0, 0, 0},
    {28, "Chest Key", 21, 0, 0, 0, 0, 0, 0, 0},
    {29, "Chest", 20, 0, 0, 0, 0, 0, 0, 0},
    {30, "Stone", 10, 0, 0, kWearWeapon, 0, 0, 0, 0},
    {31, "Gold Stone", 10, 1, 0, kWearWeapon, 0, 0, 0, 0},
    {32, "Helmet Stone", 10, 0, 0, kWearHead, 0, 0, 0, 0},
    {33, "Rod", 13, 0, kRefineable, kWearWeapon, 0, 0, 0, 34},
    {34, "Arrow", 1, 6, kStackable | kPerGold, 0, 10, 0, 0, 0},
    {35, "Free Arrow", 1, 6, kStackable | kPerGold, 0, 0, 0, 0, 0},
    {36, "Gem", 5, 0, 0, 0, 5001, 0, 0, 0},
    {37, "Socket Gem", 5, 0, 0, 0, 5000, 0, 1, 0},
    {40, "Sash", 28, 3, 0, 0, 0, 0, 0, 0},
    {41, "Cape", 28, 0, 0, 0, 0, 0, 0, 0},
    {50, "Belt", 34, 0, 0, 0, 0, 4, 0, 0},
    {60, "Great Axe", 1, 3, 0, kWearWeapon, 0, 0, 0, 0},
    {70, "Potion", 3, 0, kStackable, 0, 10, 0, 0, 0},
};

class CTestGuildNames : public IGuildNameLookup {
 public:
  // An id the script has not named through guild_name gives false and leaves the caller's string
  // as it was.
  bool LookupGuildName(uint32_t id, std::string& name) const override {
    auto it = names.find(id);
    if (it == names.end()) return false;
    name = it->second;
    return true;
  }
  std::map<uint32_t, std::string> names;
};

// Owns all the objects a script acts on and installs three of them in global hooks. The hooks take
// plain pointers, so the world must stay in place while they are set and clear them before it
// goes. The managers and the player sit behind unique_ptr so that drop_player and reset can
// destroy or replace some of them while the rest lives on.
struct SWorld {
  render_test::CImageFiles images;
  CRecordingPlayerPacketSender sender;
  CTestGuildNames guilds;
  std::unique_ptr<CItemManager> items = std::make_unique<CItemManager>();
  std::unique_ptr<CPythonSkill> skills = std::make_unique<CPythonSkill>();
  std::unique_ptr<CPythonCharacterManager> characters =
      std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
  std::unique_ptr<CPythonPlayer> player = std::make_unique<CPythonPlayer>();

  SWorld() {
    images.Add("icon/emotion/clap.tga", render_test::EncodeImage("tga", 16, 16));
    images.Add("icon/emotion/dance.tga", render_test::EncodeImage("tga", 16, 16));
    for (const SPlayerItemRow& row : kPlayerItems) {
      // The braces zero the record, and the two strncpy calls below rely on that: each copies at
      // most one byte less than the field holds, so the last byte remains the terminating zero
      // even for a name that is too long.
      TItemProtoRecord record{};
      record.dwVnum = row.vnum;
      std::strncpy(record.szName, row.name, sizeof record.szName - 1);
      std::strncpy(record.szLocaleName, row.name, sizeof record.szLocaleName - 1);
      record.bType = row.type;
      record.bSubType = row.subType;
      record.dwFlags = row.flags;
      record.dwWearFlags = row.wearFlags;
      record.dwISellItemPrice = row.sellPrice;
      record.alValues[0] = row.value0;
      record.alSockets[0] = row.socket0;
      record.dwRefinedVnum = row.refinedVnum;
      items->MakeItemData(row.vnum)->SetItemTableData(record);
    }
    SetPlayerPacketSender(&sender);
    SetGuildNameLookup(&guilds);
    // The input recorder is shared by all tests rather than owned by the world, so calls left from
    // an earlier test are dropped before it is installed again.
    GetRecordingPlayerScriptInput().ClearCalls();
    SetPlayerScriptInput(&GetRecordingPlayerScriptInput());
  }
  // The hooks are cleared first, so nothing that runs during the destruction can reach the sender,
  // the guild names or the input through them. The objects then go in the reverse of the order
  // they were built in: the player before the characters, and the items last.
  ~SWorld() {
    SetPlayerScriptInput(nullptr);
    SetGuildNameLookup(nullptr);
    SetPlayerPacketSender(nullptr);
    player.reset();
    characters.reset();
    skills.reset();
    items.reset();
  }
};
// The script functions below are plain C functions with no access to the fixture, so they find the
// current test's world here. They don't check it for null, so they may only run between SetUp and
// TearDown.
SWorld* g_world = nullptr;

PyObject* TextList(const std::vector<std::string>& calls) {
  PyObject* list = PyList_New(0);
  for (const std::string& call : calls) {
    PyObject* text = PyUnicode_FromString(call.c_str());
    // The list takes a reference of its own, so the one from PyUnicode_FromString has to be
    // released here or each text would leak.
    PyList_Append(list, text);
    Py_DECREF(text);
  }
  return list;
}

// character(vid, x, y): a bare character standing at the map point.
PyObject* Character(PyObject*, PyObject* args) {
  int32_t vid = 0;
  float x = 0, y = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgFloat(args, 1, &x) || !TupleArgFloat(args, 2, &y))
    return PyRaiseBadArgument();
  CInstanceBase* instance = g_world->characters->RegisterInstance(uint32_t(vid));
  // A refused registration becomes a Python error at the script's own line instead of a null
  // pointer used below.
  if (!instance) return PyRaiseBadArgument();
  instance->SetVirtualID(uint32_t(vid));
  instance->SetNameString("name" + std::to_string(vid));
  instance->SetPixelPosition(Vector3{x, y, 0.0f});
  return PyReturnNone();
}

// Gives null both for a missing or wrong argument and for a vid without a character, so the caller
// reports either as a bad argument.
CInstanceBase* Instance(PyObject* args) {
  int32_t vid = 0;
  return TupleArgInt(args, 0, &vid) ? g_world->characters->GetInstancePtr(uint32_t(vid)) : nullptr;
}

// dress(vid, guild id, alignment, weapon vnum)
PyObject* Dress(PyObject*, PyObject* args) {
  int32_t guild = 0, alignment = 0, weapon = 0;
  CInstanceBase* instance = Instance(args);
  if (!instance || !TupleArgInt(args, 1, &guild) || !TupleArgInt(args, 2, &alignment) ||
      !TupleArgInt(args, 3, &weapon))
    return PyRaiseBadArgument();
  instance->ChangeGuild(uint32_t(guild), 0);
  instance->SetAlignment(int16_t(alignment));
  instance->SetWeapon(uint32_t(weapon));
  return PyReturnNone();
}

PyObject* GuildName(PyObject*, PyObject* args) {
  int32_t id = 0;
  std::string name;
  if (!TupleArgInt(args, 0, &id) || !TupleArgString(args, 1, &name)) return PyRaiseBadArgument();
  // Naming the same id again replaces the earlier name, which lets a script rename a guild
  // halfway.
  g_world->guilds.names[uint32_t(id)] = name;
  return PyReturnNone();
}

// Reading also empties the record: each call returns only what was sent since the previous one, so
// a script can check one step at a time without counting earlier packets.
PyObject* Sent(PyObject*, PyObject*) {
  PyObject* list = TextList(g_world->sender.GetCalls());
  g_world->sender.ClearCalls();
  return list;
}

// Takes and empties the input calls in the same way. The two recorders are separate, so reading
// one leaves the other's calls waiting.
PyObject* InputCalls(PyObject*, PyObject*) {
  PyObject* list = TextList(GetRecordingPlayerScriptInput().GetCalls());
  GetRecordingPlayerScriptInput().ClearCalls();
  return list;
}

PyObject* CodePage(PyObject*, PyObject* args) {
  int32_t codePage = 0;
  if (!TupleArgInt(args, 0, &codePage)) return PyRaiseBadArgument();
  // The code page is global and outlasts the script; the fixture's TearDown puts it back.
  SetActiveCodePage(uint32_t(codePage));
  return PyReturnNone();
}

// cell(window, cell, vnum, count, flags, anti-flags): a whole record written as the server sends it.
PyObject* Cell(PyObject*, PyObject* args) {
  int32_t window = 0, cell = 0, vnum = 0, count = 0, flags = 0, antiFlags = 0;
  if (!TupleArgInt(args, 0, &window) || !TupleArgInt(args, 1, &cell) || !TupleArgInt(args, 2, &vnum) ||
      !TupleArgInt(args, 3, &count) || !TupleArgInt(args, 4, &flags) || !TupleArgInt(args, 5, &antiFlags))
    return PyRaiseBadArgument();
  SInventoryItemRecord record;
  record.vnum = uint32_t(vnum);
  // The count is cut to one byte, so a script that passes 256 stores 0. The window is cut to a
  // byte too, and the cell to 16 bits.
  record.count = uint8_t(count);
  record.flags = uint32_t(flags);
  record.anti_flags = uint32_t(antiFlags);
  g_world->player->SetItemData(SItemSlotPos(uint8_t(window), uint16_t(cell)), record);
  return PyReturnNone();
}

// party(pid, vid, state, hp percentage, [affects])
PyObject* Party(PyObject*, PyObject* args) {
  int32_t pid = 0, vid = 0, state = 0, hp = 0;
  PyObject* affects = nullptr;
  if (!TupleArgInt(args, 0, &pid) || !TupleArgInt(args, 1, &vid) || !TupleArgInt(args, 2, &state) ||
      !TupleArgInt(args, 3, &hp) || !TupleArgObject(args, 4, &affects) || !PyList_Check(affects))
    return PyRaiseBadArgument();
  CPythonPlayer& player = *g_world->player;
  // The member is inserted first because the link, state and affect calls that follow name it only
  // by its pid.
  player.InsertPartyMember(uint32_t(pid), "member" + std::to_string(pid));
  player.LinkPartyMember(uint32_t(pid), uint32_t(vid));
  player.UpdatePartyMemberInfo(uint32_t(pid), uint8_t(state), uint8_t(hp));
  // An entry's place in the list is its affect slot: [0, 5] sets slot 0 to 0 and slot 1 to 5.
  for (Py_ssize_t i = 0; i < PyList_Size(affects); ++i)
    player.UpdatePartyMemberAffect(uint32_t(pid), uint8_t(i),
                                   int16_t(PyLong_AsLong(PyList_GetItem(affects, i))));
  return PyReturnNone();
}

PyObject* Affect(PyObject*, PyObject* args) {
  int32_t type = 0, applyOn = 0;
  if (!TupleArgInt(args, 0, &type) || !TupleArgInt(args, 1, &applyOn)) return PyRaiseBadArgument();
  CPythonPlayer::SAffectData affect;
  affect.dwType = uint32_t(type);
  affect.bApplyOn = uint8_t(applyOn);
  g_world->player->AddOrUpdateAffect(affect);
  return PyReturnNone();
}

PyObject* Name(PyObject*, PyObject* args) {
  std::string name;
  int32_t race = 0;
  if (!TupleArgString(args, 0, &name) || !TupleArgInt(args, 1, &race)) return PyRaiseBadArgument();
  g_world->player->SetName(name);
  g_world->player->SetMainRace(uint32_t(race));
  return PyReturnNone();
}

PyObject* Mark(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  g_world->player->MarkRevengeInstance(uint32_t(vid));
  return PyReturnNone();
}

// Leaves the module, the characters and the items in place, so a script can see what the functions
// answer without a player. Helpers that go through the player, such as cell, party or quick_slot,
// must not be called after this until reset has made a new one.
PyObject* DropPlayer(PyObject*, PyObject*) {
  g_world->player.reset();
  return PyReturnNone();
}

// reset(): a fresh player among no characters, nothing sent or asked.
PyObject* Reset(PyObject*, PyObject*) {
  // Both old objects go before either new one is built, the player first as in SWorld's
  // destructor. A bare assignment would construct the new object while the old one still existed.
  // Items, skills, guild names and image files are kept.
  g_world->player.reset();
  g_world->characters.reset();
  g_world->characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
  g_world->player = std::make_unique<CPythonPlayer>();
  g_world->sender.ClearCalls();
  GetRecordingPlayerScriptInput().ClearCalls();
  return PyReturnNone();
}

// quick_slot(global index, type, position): a quick slot as the server fills it.
PyObject* QuickSlot(PyObject*, PyObject* args) {
  int32_t index = 0, type = 0, position = 0;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &type) || !TupleArgInt(args, 2, &position))
    return PyRaiseBadArgument();
  g_world->player->PutQuickSlot(uint32_t(index), uint8_t(type), uint16_t(position));
  return PyReturnNone();
}

// The VID of the character manager's main instance, 0 without one.
PyObject* MainInstance(PyObject*, PyObject*) {
  CInstanceBase* main = g_world->characters->GetMainInstancePtr();
  return PyLong_FromUnsignedLong(main ? main->GetVirtualID() : 0);
}

// Lets a script see which item a module function left selected in the item manager, with 0 for
// none.
PyObject* Selected(PyObject*, PyObject*) {
  CItemData* item = g_world->items->GetSelectedItemDataPointer();
  return PyLong_FromUnsignedLong(item ? item->GetIndex() : 0);
}

// METH_VARARGS hands each function an argument tuple, and those that need none ignore it.
// two_handed and image_file come from the shared player_test support. The row of nulls at the end
// is how Python finds the end of the table.
PyMethodDef g_playerTestMethods[] = {
    {"character", Character, METH_VARARGS, nullptr},
    {"dress", Dress, METH_VARARGS, nullptr},
    {"guild_name", GuildName, METH_VARARGS, nullptr},
    {"sent", Sent, METH_VARARGS, nullptr},
    {"input_calls", InputCalls, METH_VARARGS, nullptr},
    {"code_page", CodePage, METH_VARARGS, nullptr},
    {"two_handed", TwoHanded, METH_VARARGS, nullptr},
    {"cell", Cell, METH_VARARGS, nullptr},
    {"party", Party, METH_VARARGS, nullptr},
    {"affect", Affect, METH_VARARGS, nullptr},
    {"name", Name, METH_VARARGS, nullptr},
    {"mark_revenge", Mark, METH_VARARGS, nullptr},
    {"image_file", ImageFile, METH_VARARGS, nullptr},
    {"drop_player", DropPlayer, METH_VARARGS, nullptr},
    {"selected", Selected, METH_VARARGS, nullptr},
    {"reset", Reset, METH_VARARGS, nullptr},
    {"main_instance", MainInstance, METH_VARARGS, nullptr},
    {"quick_slot", QuickSlot, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// The size of -1 tells Python that the module keeps its state in globals, here g_world, and not in
// the module object.
PyModuleDef g_playerTestModule = {PyModuleDef_HEAD_INIT,
                                  "playertest",
                                  nullptr,
                                  -1,
                                  g_playerTestMethods,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};

// Each test gets a new world and runs one script or a few lines of Python against it; a failed
// assert in the script comes back as the test's result. Python itself is not shut down here, so
// TearDown has to undo whatever the scripts left in global state.
class PlayerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe gives the same answer whatever it is asked, so results don't depend on the fonts
    // installed on the machine. 65001 on the next line is the Windows number for UTF-8.
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
    PythonHarnessInitialize();
    world = std::make_unique<SWorld>();
    // Set before any script can run, since the helper functions use it at once.
    g_world = world.get();
    ASSERT_NE(initPlayer(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_playerTestModule), nullptr);
  }
  void TearDown() override {
    // The module's game window and icons go before the player and the images they point into.
    RunPythonTestText("import player\nplayer.SetGameWindow(None)\n", "teardown.py");
    // The icons are cleared before the script images are destroyed, and both while the world still
    // exists.
    ClearEmotionIconsForTest();
    DestroyScriptImages();
    // This value is global, so one set by a script would otherwise carry over into the next test.
    SetTwoHandedWeaponAttSpeedDecreaseValue(0);
    g_world = nullptr;
    world.reset();
    ResetCodePageForTest();
  }
  ::testing::AssertionResult Run(const char* script) {
    return RunPythonTestScript(std::string(QV_PLAYER_TEST_SCRIPTS) + "/" + script);
  }
  std::unique_ptr<SWorld> world;
};

TEST_F(PlayerModule, MainCharacterTargetsSkillsQuickSlotsAndParty) {
  EXPECT_TRUE(Run("player_module_test.py"));
}

TEST_F(PlayerModule, ItemChecksLinksPricesAndRequests) { EXPECT_TRUE(Run("player_item_test.py")); }

TEST_F(PlayerModule, InventoryReaders) { EXPECT_TRUE(Run("player_inventory_test.py")); }

// The cell is filled with five of item 70 before the player goes. The zeros therefore show that
// the readers found no player, where an empty cell would have given the same answer for another
// reason.
TEST_F(PlayerModule, InventoryReadersWithoutAPlayer) {
  EXPECT_TRUE(
      RunPythonTestText("import player, playertest\n"
                        "playertest.cell(1, 3, 70, 5, 0, 0)\n"
                        "playertest.drop_player()\n"
                        "assert player.GetItemIndex(3) == 0\n"
                        "assert player.GetItemCountByVnum(70) == 0\n"
                        "assert player.GetItemAttribute(3, 0) == (0, 0)\n"
                        "assert player.GetAutoPotionInfo(0) == (0, 0, 0, 0)\n"
                        "assert player.SetAutoPotionInfo(0, 1, 2, 3, 4) is None\n"
                        "assert player.IsEquippingBelt() == 0\n",
                        "no_player.py"));
}

// The functions hold the record's source themselves: taking the module out of sys.modules leaves a
// function the scripts kept working.
TEST_F(PlayerModule, InventoryFunctionsOutliveTheModuleName) {
  // The function is fetched while the module is still registered and called after its entry is
  // gone; the 5 it returns is the count just written to cell 3.
  EXPECT_TRUE(
      RunPythonTestText("import player, playertest, sys\n"
                        "playertest.cell(1, 3, 70, 5, 0, 0)\n"
                        "f = player.GetItemCount\n"
                        "del sys.modules['player']\n"
                        "assert f(3) == 5\n"
                        "del f\n",
                        "outlive.py"));
}

}  // namespace
