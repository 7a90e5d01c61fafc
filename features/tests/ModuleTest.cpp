// The script modules "guild", "messenger", "quest", "exchange" and "acce", driven from Python test
// scripts over real managers. A helper module lets the scripts act as the server does (quest updates,
// friends coming and going, sash materials) and read what the sash window sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/PythonUtils.h"
#include "features/AccePacketSender.h"
#include "features/GuildServices.h"
#include "features/PythonAcce.h"
#include "features/PythonAcceModule.h"
#include "features/PythonExchange.h"
#include "features/PythonExchangeModule.h"
#include "features/PythonGuild.h"
#include "features/PythonGuildModule.h"
#include "features/PythonMessenger.h"
#include "features/PythonMessengerModule.h"
#include "features/PythonQuest.h"
#include "features/PythonQuestModule.h"
#include "features/tests/GuildServicesStandIn.h"
#include "features/tests/RecordingAccePacketSender.h"
#include "render/tests/ImageFiles.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

struct SFeatures {
  int32_t now = 1000;
  CPythonGuild guild;
  CPythonMessenger messenger;
  CPythonQuest quests{[this] { return now; }};
  CPythonExchange exchange;
  CPythonAcce acce;
  CGuildServicesStandIn services;
  CRecordingAccePacketSender sender;
  render_test::CImageFiles images;
};
// The helper functions below are plain C callbacks with no user data, so they reach the running
// test's managers through this pointer. SetUp fills it and TearDown clears it. The helpers don't
// check it, so a script may call them only from a FeatureModules test.
SFeatures* g_features = nullptr;

// Writes straight into the variable that the quest manager's clock reads, so a script can move a
// countdown forward without waiting.
PyObject* SetNow(PyObject*, PyObject* args) {
  if (!TupleArgInt(args, 0, &g_features->now)) return PyRaiseBadArgument();
  return PyReturnNone();
}

// (index, mode, type, confirmed, title, clock name, counter name, icon, flags, clock, counter)
PyObject* ApplyQuest(PyObject*, PyObject* args) {
  SQuestInfoRecord info;
  int32_t index = 0, mode = 0, type = 0, confirmed = 0, flags = 0;
  // All eleven arguments are required. A missing or mistyped one raises before the quest manager
  // is touched, so a bad call never applies half an update.
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &mode) || !TupleArgInt(args, 2, &type) ||
      !TupleArgInt(args, 3, &confirmed) || !TupleArgString(args, 4, &info.title) ||
      !TupleArgString(args, 5, &info.clockName) || !TupleArgString(args, 6, &info.counterName) ||
      !TupleArgString(args, 7, &info.iconFileName) || !TupleArgInt(args, 8, &flags) ||
      !TupleArgInt(args, 9, &info.clockValue) || !TupleArgInt(args, 10, &info.counterValue)) {
    return PyRaiseBadArgument();
  }
  // The casts narrow without a range check: an index of 65537 would arrive as 1. Scripts have to
  // pass values that fit the record's fields.
  info.questIndex = uint16_t(index);
  info.mode = uint32_t(mode);
  info.type = uint8_t(type);
  info.confirmed = uint8_t(confirmed);
  info.flags = uint8_t(flags);
  g_features->quests.ApplyQuestInfo(info);
  return PyReturnNone();
}

// (what, name[, flag]): the messenger changes the game protocol's handlers make.
PyObject* Messenger(PyObject*, PyObject* args) {
  std::string what, name;
  int32_t flag = 0;
  // Only the first argument is required. The results for name and flag are ignored because changes
  // such as "drop_all" take neither.
  if (!TupleArgString(args, 0, &what)) return PyRaiseBadArgument();
  TupleArgString(args, 1, &name);
  TupleArgInt(args, 2, &flag);
  CPythonMessenger& m = g_features->messenger;
  // The words are matched exactly, and an unknown one raises a Python error, so a typing mistake
  // in a script fails the test instead of passing as a change that did nothing.
  if (what == "friend_on")
    m.SetFriendOnline(name);
  else if (what == "friend_off")
    m.SetFriendOffline(name);
  else if (what == "mobile")
    m.SetFriendMobileFlag(name, uint8_t(flag));
  else if (what == "member")
    m.AddGuildMemberEntry(name);
  else if (what == "member_on")
    m.SetGuildMemberOnline(name);
  else if (what == "member_off")
    m.SetGuildMemberOffline(name);
  else if (what == "drop")
    m.DropGuildMemberEntry(name);
  else if (what == "drop_all")
    m.DropAllGuildMemberEntries();
  else
    return PyRaiseFormatted("unknown messenger change %s", what.c_str());
  return PyReturnNone();
}

// (price, slot, window type, cell) adds, (price, slot) removes.
PyObject* AcceMaterial(PyObject*, PyObject* args) {
  int32_t price = 0, slot = 0, window = 0, cell = 0;
  if (!TupleArgInt(args, 0, &price) || !TupleArgInt(args, 1, &slot)) return PyRaiseBadArgument();
  // The number of arguments picks the action. With (500, 1, 1, 7) both reads succeed and the
  // material is added from window 1, cell 7; with (500, 1) the third read fails and slot 1 is
  // removed. Three arguments also end in the removal branch.
  if (TupleArgInt(args, 2, &window) && TupleArgInt(args, 3, &cell))
    g_features->acce.AddMaterial(price, uint8_t(slot),
                                 CPythonAcce::SItemPosition{uint8_t(window), uint16_t(cell)});
  else
    g_features->acce.RemoveMaterial(price, uint8_t(slot));
  return PyReturnNone();
}

PyObject* AcceResult(PyObject*, PyObject* args) {
  int32_t a = 0, b = 0, c = 0;
  if (!TupleArgInt(args, 0, &a) || !TupleArgInt(args, 1, &b) || !TupleArgInt(args, 2, &c))
    return PyRaiseBadArgument();
  // The numbers are read as signed and passed on as unsigned, so a script that passes -1 sets
  // 4294967295.
  g_features->acce.SetResultItem(uint32_t(a), uint32_t(b), uint32_t(c));
  return PyReturnNone();
}

// The requests sent since the last call.
PyObject* SentRequests(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  for (const std::string& call : g_features->sender.GetCalls()) {
    PyObject* item = PyUnicode_FromString(call.c_str());
    PyList_Append(list, item);
    // PyList_Append takes its own reference to the string, so the one from PyUnicode_FromString is
    // released here; without this each recorded request would leak a string.
    Py_DECREF(item);
  }
  // Emptying the recorder after the copy lets a script check one step at a time: the next call
  // returns only what was sent in between.
  g_features->sender.ClearCalls();
  return list;
}

// Python keeps pointing at this table and at the module definition below for as long as the module
// lives, so both are globals. The null entry marks the end of the table.
PyMethodDef g_featuresTestMethods[] = {{"SetNow", SetNow, METH_VARARGS, nullptr},
                                       {"ApplyQuest", ApplyQuest, METH_VARARGS, nullptr},
                                       {"Messenger", Messenger, METH_VARARGS, nullptr},
                                       {"AcceMaterial", AcceMaterial, METH_VARARGS, nullptr},
                                       {"AcceResult", AcceResult, METH_VARARGS, nullptr},
                                       {"SentRequests", SentRequests, METH_VARARGS, nullptr},
                                       {nullptr, nullptr, 0, nullptr}};
// The size of -1 says that the module keeps its state in globals, here g_features, and not in
// memory of its own.
PyModuleDef g_featuresTestModule = {PyModuleDef_HEAD_INIT,
                                    "featurestest",
                                    nullptr,
                                    -1,
                                    g_featuresTestMethods,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Grade, job and level are neighbours of the same type, so swapping two of them in a call still
// compiles; check the order here when adding members.
SGuildMemberRecord FullMember(uint32_t pid, const char* name, uint8_t grade, uint8_t job, uint8_t level,
                              int32_t offer, uint8_t general) {
  SGuildMemberRecord record;
  record.pid = pid;
  record.name = name;
  record.grade = grade;
  record.job = job;
  record.level = level;
  record.offer = offer;
  record.generalFlag = general;
  return record;
}

// Gives each test fresh managers and the script modules that read them. A test body prepares state
// in C++ where needed, then runs a script whose assertions decide the result.
class FeatureModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interpreter has to be up before a module can be created. If one of the assertions below
    // fails, the test body is skipped but TearDown still runs, which works because resetting an
    // empty pointer does nothing.
    PythonHarnessInitialize();
    ASSERT_NE(initguild(), nullptr);
    ASSERT_NE(initmessenger(), nullptr);
    ASSERT_NE(initquest(), nullptr);
    ASSERT_NE(initexchange(), nullptr);
    ASSERT_NE(initacce(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_featuresTestModule), nullptr);
    features = std::make_unique<SFeatures>();
    g_features = features.get();
    SetGuildServices(&features->services);
    SetAccePacketSender(&features->sender);
  }
  void TearDown() override {
    // The global pointers are cleared before the objects behind them are destroyed, so nothing is
    // left pointing into freed memory for the next test.
    SetGuildServices(nullptr);
    SetAccePacketSender(nullptr);
    g_features = nullptr;
    features.reset();
  }
  ::testing::AssertionResult Run(const char* script) {
    return RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/" + script);
  }
  std::unique_ptr<SFeatures> features;
};

TEST_F(FeatureModules, Guild) {
  CPythonGuild& guild = features->guild;
  guild.MarkGuildPresent();
  CPythonGuild::SGuildInfo& info = guild.GetInfoRecord();
  info.guildID = 77;
  // The name is a fixed-size array; snprintf with its size cuts a longer name short and still ends
  // it with a zero.
  std::snprintf(info.name, sizeof info.name, "%s", "Ravens");
  info.masterPID = 10;
  info.level = 19;
  info.experience = 100;
  info.memberCount = 3;
  info.memberLimit = 32;
  // Negative and too large for 32 bits, so a module that narrowed the amount or dropped its sign
  // would return a different number.
  info.money = -5000000000LL;
  info.landFlag = 1;
  CPythonGuild::SGuildSkill& skill = guild.GetSkillRecord();
  skill.skillPoint = 3;
  skill.skillLevel[0] = 1;
  skill.skillLevel[11] = 7;
  skill.dragonPower[0] = 500;
  skill.dragonPower[1] = 900;
  guild.StoreGrade(1, CPythonGuild::AUTH_ADD_MEMBER | CPythonGuild::AUTH_NOTICE, "Leader");
  guild.StoreGrade(0, 0, "Zero");
  guild.StoreGrade(2, 0, "Member");
  guild.AddOrUpdateMember(FullMember(11, "me", 1, 1, 30, 40, 0));
  guild.AddOrUpdateMember(FullMember(10, "boss", 2, 3, 60, 100, 1));
  // Grade 9 is not among the grades stored above (0, 1 and 2), so this member covers a grade
  // without a record.
  guild.AddOrUpdateMember(FullMember(12, "nograde", 9, 2, 1, -20, 0));
  guild.AddBoardComment(5, "boss", "welcome");
  guild.StoreGuildNameForID(77, "Ravens");
  guild.StoreGuildNameForID(80, "Crows");
  guild.AddWarOpponent(80);
  // Guild 81 gets no stored name, unlike 80, so the opponents include one whose name can't be
  // looked up.
  guild.AddWarOpponent(81);
  features->services.SetMainCharacterName("me");
  features->services.SetMark(77, 1281);
  features->services.SetMarkImage(1, "mark/1.tga");
  // Only entry 19 is filled, matching the guild level set above. A lookup with a neighbouring
  // level would find 0 instead of 1000.
  std::vector<uint32_t> table(21, 0);
  table[19] = 1000;
  features->services.SetExperienceTable(table);
  EXPECT_TRUE(Run("guild_module.py"));
}

// Nothing is prepared here: the script starts from a fresh messenger and makes its own changes
// through the helper module.
TEST_F(FeatureModules, Messenger) { EXPECT_TRUE(Run("messenger_module.py")); }

TEST_F(FeatureModules, Quest) {
  // Registers a small 2 by 2 image under the quest icon folder, so that a quest naming wolf.tga
  // has an icon to find.
  features->images.Add("drel work/ui/game/quest/questicon/wolf.tga", render_test::EncodeImage("tga", 2, 2));
  EXPECT_TRUE(Run("quest_module.py"));
}

TEST_F(FeatureModules, Exchange) {
  CPythonExchange& exchange = features->exchange;
  exchange.ResetBothSides();
  exchange.SetOwnSideName("me");
  // The two escaped bytes are the UTF-8 form of an accented e, so the name has five bytes but four
  // characters. The escape ends before the l because that is not a hex digit.
  exchange.SetOtherSideName("\xc3\xa9lan");
  // Above the signed 32-bit limit of 2147483647. Read as signed it would turn into -294967296, so
  // the value shows whether the level stays unsigned; the socket value below does the same.
  exchange.SetOwnSideLevel(4000000000u);
  exchange.SetOtherSideLevel(12);
  exchange.SetOwnSideItem(0, 1001, 5);
  exchange.SetOwnSideItemSocket(0, 2, 4000000000u);
  exchange.SetOwnSideItemAttribute(0, 6, 3, -12);
  exchange.SetOtherSideItem(11, 2002, 200);
  // As an unsigned 64-bit number this is 18446744073709551613, three below the wrap to zero. The
  // other side's 5000000000 checks the range from the opposite end: cut to 32 bits it would be
  // 705032704.
  exchange.SetOwnSideElk(uint64_t(-3));
  exchange.SetOtherSideElk(5000000000ULL);
  exchange.SetOtherSideAccept(1);
  exchange.StartTrading();
  EXPECT_TRUE(Run("exchange_module.py"));
}

TEST_F(FeatureModules, Acce) { EXPECT_TRUE(Run("acce_module.py")); }

// Uses no fixture, so no managers are built here. It also relies on the fixture's TearDown having
// destroyed those of earlier tests in the same process.
TEST(FeatureModulesWithoutManagers, CallsAnswerNone) {
  PythonHarnessInitialize();
  ASSERT_NE(initguild(), nullptr);
  ASSERT_NE(initquest(), nullptr);
  ASSERT_NE(initexchange(), nullptr);
  ASSERT_NE(initmessenger(), nullptr);
  // The getters must answer None, the friend check 0, and setting a handler must not raise, so a
  // script that runs before the managers exist keeps going.
  EXPECT_TRUE(
      RunPythonTestText("import guild, quest, exchange, messenger\n"
                        "assert guild.GetGuildName() is None\n"
                        "assert quest.GetQuestCount() is None\n"
                        "assert exchange.isTrading() is None\n"
                        "assert messenger.IsFriendByName('a') == 0\n"
                        "messenger.SetMessengerHandler(object())\n",
                        "without_managers.py"));
}

}  // namespace
