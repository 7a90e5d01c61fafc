// Every list the client fills from what a game server sends, flooded through the game as its executable
// builds it: each kind's longest packet (or, for a kind of fixed size, 64 KiB of it), new records in every
// burst, until the list has long passed its bound. A burst costs work in proportion to its own records,
// the last as little as the first however full the list has grown (work counted in steps over the lists,
// so no clock and no load of the machine decides), the list stops at its bound, keeping what it holds and
// refusing the newest, and says so once in the error log; the client stays in the game and reads on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ItemManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/WorkCount.h"
#include "effect/FlyingManager.h"
#include "features/PythonChat.h"
#include "features/PythonChatModule.h"
#include "features/PythonEventManager.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/PythonMiniMap.h"
#include "features/PythonQuest.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"
#include "world/MapOutdoor.h"

using fake_peer::Bytes;
using fake_peer::CharacterAdd;
using fake_peer::CharacterDetails;
using fake_peer::Dynamic;
using fake_peer::NameField;
using fake_peer::PacketWriter;
using fake_peer::TextField;

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace server_lists {

using character_test::CCharacterFixture;

constexpr uint32_t kMainVID = 500;
constexpr uint32_t kPotion = 27001;
// Characters in view for the walks over them.
constexpr uint32_t kCrowd = 48;
constexpr uint32_t kFirstCrowdVID = 1000;
constexpr size_t kLongest = 65535;

// Packet builders: the game's layouts --------------------------------------------------------------------

Bytes Guild(uint8_t sub, const Bytes& payload) {
  return PacketWriter().U8(75).U16(uint16_t(4 + payload.size())).U8(sub).Raw(payload).Get();
}
// A number's name: "n" and its digits.
std::string Name(uint32_t id) { return "n" + std::to_string(id); }

// A character's next target for its looped attack: another character.
Bytes FlyTargetPacket(uint32_t shooter, uint32_t target) {
  return PacketWriter().U8(69).U32(shooter).U32(target).U32(0).U32(0).Get();
}

// As many records as fit in the longest packet after a head of `head` bytes.
uint32_t Fitting(size_t head, size_t record) { return uint32_t((kLongest - head) / record); }

// Packets of a fixed size repeated to fill a burst as long as the longest packet.
Bytes Repeated(size_t packetSize, const std::function<Bytes(uint32_t)>& packet, uint32_t first) {
  PacketWriter w;
  for (uint32_t i = 0; i < Fitting(0, packetSize); ++i) w.Raw(packet(first + i));
  return w.Get();
}

// One kind of list: its burst of new records from `first` on, how many records a burst holds, and what
// the list keeps. `holds` tells whether the record of an id is kept; a kind without a bound of its own (a
// list the next packet replaces, or one of fixed slots) has none and names no line. A list that keeps its
// newest entries lets the oldest go, without a word: that is how it is used.
struct SKind {
  const char* what;
  std::function<Bytes(uint32_t first)> burst;
  uint32_t records;
  size_t bound = 0;
  std::function<bool(uint32_t id)> holds = nullptr;
  const char* line = nullptr;
  bool keepsNewest = false;
  // How many entries the list holds, where its records have no ids to ask for.
  std::function<size_t()> size = nullptr;
};

// The fixture ----------------------------------------------------------------------------------------------

// The game as the executable builds it, in the game phase: the main character (Aldren) and a crowd of
// characters beside it. Its game window opens a whisper window for every whisper, as an interface does.
class ServerLists : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this);
    ASSERT_TRUE(world->IsReady());
    StartLogging(true);
    CItemData* potion = CItemManager::Instance().MakeItemData(kPotion);
    TItemProtoRecord record{};
    record.dwVnum = kPotion;
    record.bType = CItemData::ITEM_TYPE_USE;
    potion->SetItemTableData(record);
    CPythonNetworkStream& stream = world->Stream();
    stream.SetRecvBufferSize(256 * 1024);
    stream.SetSendBufferSize(64 * 1024);
    // The chat module, registered as the start-up registers it.
    if (PyObject* module = PyImport_ImportModule("chat")) {
      Py_DECREF(module);
    } else {
      PyErr_Clear();
      initchat();
    }
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyRun_String(
        "import chat\n"
        "class Game:\n"
        "    def OnRecvWhisper(self, kind, sender, line):\n"
        "        chat.AppendWhisper(kind, sender, line)\n"
        "    def __getattr__(self, name):\n"
        "        if name.startswith('__'):\n"
        "            raise AttributeError(name)\n"
        "        return lambda *args: 0\n"
        "game = Game()\n",
        Py_file_input, globals, globals);
    if (!result) PyErr_Print();
    ASSERT_NE(result, nullptr);
    Py_DECREF(result);
    game = PyDict_GetItemString(globals, "game");
    Py_INCREF(game);
    Py_DECREF(globals);
    stream.SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
  }
  void TearDown() override {
    StopLoggingForTest();
    world.reset();
    Py_XDECREF(game);
  }

  // Delivers the bytes and plays frames until they are read, then a few frames more.
  void Receive(const Bytes& bytes) {
    ASSERT_TRUE(world->Deliver(bytes));
    world->FramesUntilRead(20, 400);
    EXPECT_EQ(world->Stream().GetRecvBytes(), 0);
    for (int i = 0; i < 3; ++i) world->Frame(100);
    EXPECT_FALSE(IsQuitMessagePosted()) << "the server's packets made the game quit";
    ClearQuitMessage();
  }
  // A new session: the main character entered at (1000, 1000) and a crowd around it, each with an
  // instance of its own.
  void Reset() {
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    const Bytes main = fake_peer::MainCharacter(kMainVID, 1000, 1000);
    PacketWriter points;
    points.U8(16).Zeros(255 * 8);
    Receive(PacketWriter().Raw(main).Raw(points.Get()).Raw(Bytes{253, 5}).Get());
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
    PacketWriter crowd;
    crowd.Raw(CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000))
        .Raw(CharacterDetails(kMainVID, "Aldren"));
    for (uint32_t i = 0; i < kCrowd; ++i)
      crowd.Raw(CharacterAdd(kFirstCrowdVID + i, CInstanceBase::TYPE_PC, kPlayerRace, 900 + 10 * i, 1100))
          .Raw(CharacterDetails(kFirstCrowdVID + i, Name(kFirstCrowdVID + i), 1 + i % 4));
    Receive(crowd.Get());
    CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
    for (int frame = 0; frame < 100 && characters.GetInstanceCount() < kCrowd + 1; ++frame) world->Frame(20);
    ASSERT_EQ(characters.GetInstanceCount(), kCrowd + 1);
    ErrorLog();
  }
  // What the error log got since the last look.
  std::string ErrorLog() {
    std::ifstream file("syserr.txt", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (all.size() < m_errorOffset) m_errorOffset = 0;
    std::string fresh = all.substr(m_errorOffset);
    m_errorOffset = all.size();
    return fresh;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  PyObject* game = nullptr;

 private:
  size_t m_errorOffset = 0;
};

TEST_F(ServerLists, EveryListCostsItsRecordsAndStopsAtItsBound) {
  CPythonGuild& guild = CPythonGuild::Instance();
  CPythonMessenger& messenger = CPythonMessenger::Instance();
  CPythonPlayer& player = CPythonPlayer::Instance();
  CPythonQuest& quests = CPythonQuest::Instance();
  CPythonItem& items = CPythonItem::Instance();
  CPythonChat& chat = CPythonChat::Instance();
  CNetworkActorManager& actors = world->Stream().GetActorManager();

  // A shop of three full tabs.
  const std::function<Bytes(uint32_t)> shop = [](uint32_t owner) {
    PacketWriter w;
    w.U8(38).U16(0).U8(10).U32(owner).U8(3);
    for (uint8_t tab = 0; tab < 3; ++tab) {
      w.Raw(TextField(Name(owner), 32)).U8(0);
      for (uint32_t slot = 0; slot < 40; ++slot)
        w.U32(kPotion).U32(100 + slot).U32(0).U8(1).U8(0).Zeros(12 + 21);
    }
    return w.PatchSize16(1).Get();
  };
  const uint32_t members = Fitting(4, 13), namedMembers = Fitting(4, 13 + 129), names = Fitting(4, 16),
                 pairs = Fitting(4, 8), friends = Fitting(4, 26), areas = Fitting(3, 24),
                 duellists = Fitting(3, 4);
  const SKind kinds[] = {
      {"guild members",
       [&](uint32_t first) {
         PacketWriter w;
         for (uint32_t i = 0; i < members; ++i)
           w.U32(first + i).U8(uint8_t(i % 7)).U8(0).U8(1).U8(30).U32(5).U8(0);
         return Guild(2, w.Get());
       },
       members, CPythonGuild::kMaxMembers, [&](uint32_t id) { return guild.FindMemberByPID(id) != nullptr; },
       "Guild members: at most"},
      {"guild members with names, and their entries in the friends window",
       [&](uint32_t first) {
         PacketWriter w;
         for (uint32_t i = 0; i < namedMembers; ++i)
           w.U32(first + i)
               .U8(uint8_t(i % 7))
               .U8(0)
               .U8(1)
               .U8(30)
               .U32(5)
               .U8(1)
               .Raw(NameField(Name(first + i)));
         return Guild(2, w.Get());
       },
       namedMembers, CPythonMessenger::kMaxGuildMembers,
       [&](uint32_t id) { return messenger.GetGuildMemberState(Name(id)) != -1; },
       "Guild members in the friends window: at most"},
      {"guild grades",
       [](uint32_t first) {
         PacketWriter w;
         w.U8(255);
         for (uint32_t i = 0; i < 255; ++i) w.U8(uint8_t(i)).Raw(TextField(Name(first + i), 9)).U8(15);
         return Guild(3, w.Get());
       },
       255},
      {"guild board comments",
       [](uint32_t first) {
         PacketWriter w;
         w.U8(255);
         for (uint32_t i = 0; i < 255; ++i)
           w.U32(first + i).Raw(NameField(Name(first + i))).Raw(TextField("a word on the board", 51));
         return Guild(9, w.Get());
       },
       255},
      {"guild names",
       [&](uint32_t first) {
         PacketWriter w;
         for (uint32_t i = 0; i < names; ++i) w.U32(first + i).Raw(TextField(Name(first + i), 12));
         return Guild(16, w.Get());
       },
       names, CPythonGuild::kMaxGuildNames,
       [&](uint32_t id) {
         std::string name;
         return guild.LookupGuildName(id, name);
       },
       "Guild names: at most"},
      {"guild wars between the characters in view",
       [&](uint32_t first) {
         PacketWriter w;
         for (uint32_t i = 0; i < pairs; ++i) w.U32(first + i).U32(1 + (first + i) % 4);
         return Guild(17, w.Get());
       },
       pairs, CInstanceBase::kMaxPairs,
       [](uint32_t id) { return CInstanceBase::FindGuildWarKey(id, 1 + id % 4); },
       "Guild war pairs: at most"},
      {"friends",
       [&](uint32_t first) {
         PacketWriter w;
         w.U8(0);
         for (uint32_t i = 0; i < friends; ++i) {
           const std::string name = (Name(first + i) + std::string(24, 'x')).substr(0, 24);
           w.U8(uint8_t(i % 3)).U8(24).Raw(TextField(name, 24));
         }
         return Dynamic(74, w.Get());
       },
       friends, CPythonMessenger::kMaxFriends,
       [&](uint32_t id) { return messenger.IsFriend((Name(id) + std::string(24, 'x')).substr(0, 24)); },
       "Friends: at most"},
      {"party members",
       [](uint32_t first) {
         return Repeated(
             134, [](uint32_t pid) { return PacketWriter().U8(78).U32(pid).Raw(NameField(Name(pid))).Get(); },
             first);
       },
       Fitting(0, 134), CPythonPlayer::PARTY_MEMBER_MAX_NUM,
       [&](uint32_t id) {
         CPythonPlayer::SPartyMemberRecord record;
         return player.FindPartyMember(id, &record);
       },
       "Party members: at most"},
      {"quests",
       [](uint32_t first) {
         return Repeated(
             107,
             [](uint32_t index) {
               return Dynamic(81, PacketWriter()
                                      .U16(uint16_t(index))
                                      .U8(0x7F)
                                      .U8(1)
                                      .U8(0)
                                      .U8(1)
                                      .Raw(TextField(Name(index), 31))
                                      .Raw(TextField("clock", 17))
                                      .U32(60)
                                      .Raw(TextField("counter", 17))
                                      .U32(3)
                                      .Raw(TextField("icon.tga", 25))
                                      .Get());
             },
             first);
       },
       Fitting(0, 107), CPythonQuest::kMaxQuests, [&](uint32_t id) { return quests.IsQuest(id); },
       "Quests: at most"},
      {.what = "quest dialogues",
       .burst =
           [](uint32_t first) {
             return Repeated(
                 6 + 64,
                 [](uint32_t id) {
                   const std::string text =
                       ("Hello " + Name(id) + "[ENTER][DONE]" + std::string(64, ' ')).substr(0, 64);
                   return PacketWriter().U8(45).U16(6 + 64).U8(0).U16(64).Raw(TextField(text, 64)).Get();
                 },
                 first);
           },
       .records = Fitting(0, 6 + 64),
       .bound = CPythonEventManager::kMaxEventSets,
       .line = "Event scripts playing: at most",
       .size =
           [] {
             size_t playing = 0;
             for (int32_t index = 0; index < 1000; ++index)
               playing += CPythonEventManager::Instance().CheckEventSetIndex(index) ? 1 : 0;
             return playing;
           }},
      {"quest targets following characters, on the atlas and in the world",
       [](uint32_t first) {
         return Repeated(
             43,
             [](uint32_t id) {
               return PacketWriter()
                   .U8(125)
                   .U32(id)
                   .Raw(TextField(Name(id), 33))
                   .U32(kFirstCrowdVID)
                   .U8(0)
                   .Get();
             },
             first);
       },
       Fitting(0, 43), CPythonMiniMap::kMaxWayPoints,
       [](uint32_t id) {
         const bool onAtlas =
             std::any_of(CPythonMiniMap::Instance().GetWayPoints().begin(),
                         CPythonMiniMap::Instance().GetWayPoints().end(),
                         [id](const CPythonMiniMap::SWayPoint& point) { return point.id == int32_t(id); });
         const bool inWorld = CPythonBackground::Instance().GetTargetCharacters().count(id) != 0;
         EXPECT_EQ(onAtlas, inWorld) << id;
         return onAtlas;
       },
       "Way points: at most"},
      {"quest targets placed on the ground",
       [](uint32_t first) {
         return Repeated(
             13, [](uint32_t id) { return PacketWriter().U8(123).U32(id).U32(1000).U32(1000).Get(); }, first);
       },
       Fitting(0, 13), CMapOutdoor::kMaxTargetEffects,
       [](uint32_t id) {
         return CPythonBackground::Instance().GetCurrentMap()->GetTargetEffectMap().count(id) != 0;
       },
       "Target effects: at most"},
      {.what = "motions a character repeats",
       .burst =
           [](uint32_t) {
             return Repeated(
                 10, [](uint32_t) { return PacketWriter().U8(134).U32(kFirstCrowdVID).U32(0).U8(255).Get(); },
                 0);
           },
       .records = Fitting(0, 10) * 255,
       .bound = CActorInstance::kMaxQueuedMotions,
       .line = "Motions queued for a character: at most",
       .size =
           [] {
             CInstanceBase* dancer = CPythonCharacterManager::Instance().GetInstancePtr(kFirstCrowdVID);
             return dancer ? dancer->GetActorInstance().GetMotionQueue().size() : 0;
           }},
      {.what = "targets a character aims its looped attack at",
       .burst =
           [](uint32_t) {
             return Repeated(
                 17, [](uint32_t) { return FlyTargetPacket(kFirstCrowdVID, kFirstCrowdVID + 1); }, 0);
           },
       .records = Fitting(0, 17),
       .bound = CActorInstance::kMaxQueuedFlyTargets,
       .line = "Fly targets queued for a character: at most",
       .size =
           [] {
             CInstanceBase* shooter = CPythonCharacterManager::Instance().GetInstancePtr(kFirstCrowdVID);
             return shooter ? shooter->GetActorInstance().GetFlyTargetQueue().size() : 0;
           }},
      {.what = "projectiles a server launches",
       .burst =
           [](uint32_t) {
             // The start scripts' fire cracker (index 7): it flies off to a point seconds away.
             return Repeated(
                 10,
                 [](uint32_t) { return PacketWriter().U8(70).U8(7).U32(kFirstCrowdVID).U32(kMainVID).Get(); },
                 0);
           },
       .records = Fitting(0, 10),
       .bound = CFlyingManager::kMaxFlyingInstances,
       .line = "Projectiles in flight: at most",
       .size = [] { return CFlyingManager::Instance().GetInstances().size(); }},
      {"shops and their tabs", [&](uint32_t first) { return Repeated(shop(0).size(), shop, first); },
       Fitting(0, shop(0).size()) * 120},
      {"items on the ground",
       [](uint32_t first) {
         return Repeated(
             21,
             [](uint32_t vid) {
               return PacketWriter().U8(26).U32(1000).U32(1000).U32(0).U32(vid).U32(kPotion).Get();
             },
             first);
       },
       Fitting(0, 21), CPythonItem::kMaxGroundItems,
       [&](uint32_t id) { return items.FindGroundItem(id) != nullptr; }, "Items on the ground: at most"},
      {"guild areas and their marks",
       [&](uint32_t first) {
         PacketWriter w;
         w.U8(130).U16(uint16_t(3 + 24 * areas));
         for (uint32_t i = 0; i < areas; ++i) w.U32(i).U32(100 * i).U32(200).U32(50).U32(50).U32(first + i);
         return w.Get();
       },
       areas},
      {"affects",
       [](uint32_t first) {
         return Repeated(
             22,
             [](uint32_t type) {
               return PacketWriter().U8(126).U32(type).U8(1).U32(5).U32(0).U32(60).U32(0).Get();
             },
             first);
       },
       Fitting(0, 22), CPythonPlayer::AFFECT_MAX_NUM, [&](uint32_t id) { return player.CheckAffect(id, 1); },
       "Affects: at most"},
      {"characters in view",
       [](uint32_t first) {
         return Repeated(
             37,
             [](uint32_t vid) {
               return CharacterAdd(vid, CInstanceBase::TYPE_ENEMY, kMonsterRace, 40000, 40000);
             },
             first);
       },
       Fitting(0, 37), CNetworkActorManager::kMaxActors,
       [&](uint32_t id) { return actors.FindActor(id) != nullptr; }, "Characters in view: at most"},
      {"whisper windows",
       [](uint32_t first) {
         return Repeated(
             645,
             [](uint32_t id) {
               return Dynamic(
                   34, PacketWriter().U8(0).Raw(NameField(Name(id))).Raw(TextField("psst", 512)).Get());
             },
             first);
       },
       Fitting(0, 645), CPythonChat::kMaxWhispers,
       [&](uint32_t id) { return chat.GetWhisper(Name(id)) != nullptr; }, nullptr, true},
      {"chat lines, and their store",
       [](uint32_t first) {
         return Repeated(
             9 + 1024,
             [](uint32_t id) {
               return Dynamic(4, PacketWriter().U8(1).U32(0).U8(0).Raw(TextField(Name(id), 1024)).Get());
             },
             first);
       },
       Fitting(0, 9 + 1024), CPythonChat::kMaxLines, nullptr, nullptr, true,
       [&] { return chat.GetStore().size(); }},
      {"fights between characters",
       [](uint32_t first) {
         return Repeated(
             10, [](uint32_t vid) { return PacketWriter().U8(41).U32(vid).U32(vid + 1).U8(2).Get(); }, first);
       },
       Fitting(0, 10), CInstanceBase::kMaxPairs,
       [](uint32_t id) { return CInstanceBase::FindPVPKey(id, id + 1); }, "PVP pairs: at most"},
      {"challenges to the main character",
       [](uint32_t first) {
         return Repeated(
             10, [](uint32_t vid) { return PacketWriter().U8(41).U32(vid).U32(kMainVID).U8(1).Get(); },
             first);
       },
       Fitting(0, 10), CPythonPlayer::PVP_MARK_MAX_NUM,
       [&](uint32_t id) { return player.IsChallengeInstance(id); }, "Challenged characters: at most"},
      {"duels",
       [&](uint32_t first) {
         PacketWriter w;
         w.U8(40).U16(uint16_t(3 + 4 * duellists));
         for (uint32_t i = 0; i < duellists; ++i) w.U32(first + i);
         return w.Get();
       },
       duellists, CInstanceBase::kMaxPairs,
       [](uint32_t id) { return CInstanceBase::FindDuelKey(kMainVID, id); }, "Duel pairs: at most"},
  };

  // The work a burst may cost for each of its records, and the little a packet costs whatever it holds.
  constexpr uint64_t kStepsPerRecord = 4;
  constexpr uint64_t kStepsPerBurst = 4 * (kCrowd + 1);
  for (const SKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    Reset();
    // Bursts until the bound has been passed by a whole burst, and at least three.
    const size_t bursts = std::max<size_t>(3, kind.bound / kind.records + 2);
    // Ids that fit every field, the quests' 16 bits too, and are none of the crowd's.
    const uint32_t firstID = 10000;
    std::vector<uint64_t> costs;
    for (size_t burst = 0; burst < bursts; ++burst) {
      const Bytes bytes = kind.burst(firstID + uint32_t(burst) * kind.records);
      const uint64_t before = work_count::g_steps;
      Receive(PacketWriter().Raw(bytes).Raw(fake_peer::SmallPacket(uint32_t(burst) + 1)).Get());
      costs.push_back(work_count::g_steps - before);
      EXPECT_LE(costs.back(), kStepsPerRecord * kind.records + kStepsPerBurst) << "burst " << burst;
    }
    EXPECT_LE(costs.back(), 2 * costs.front() + kStepsPerBurst) << "the list made the last burst cost more";
    EXPECT_TRUE(world->Stream().IsOnline());
    EXPECT_LT(world->Application().GetGlobalTimeMS() - uint32_t(bursts), 60000u)
        << "the packet after the last burst was not read";
    const std::string log = ErrorLog();
    if (kind.size) {
      EXPECT_LE(kind.size(), kind.bound);
    }
    if (kind.holds) {
      const uint32_t last = firstID + uint32_t(bursts) * kind.records - 1;
      EXPECT_EQ(kind.holds(firstID), !kind.keepsNewest) << "the first record";
      EXPECT_EQ(kind.holds(last), kind.keepsNewest) << "the last record";
    }
    if (kind.line) {
      EXPECT_EQ(Count(log, kind.line), 1u) << log.substr(0, 2000);
    }
  }
}

// A server that names target after target for one character's looped attack, as fast as a link carries
// them: the queue stops at its bound; the target's going away costs a step for each target that still aims
// at it, however many the server sent; and the shooter's instance, back in the pool, comes again as a new
// character that aims at nothing.
TEST_F(ServerLists, FlyTargetsStayBoundedAndLeaveNothingToTheNextCharacter) {
  Reset();
  CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
  const uint32_t shooterVID = kFirstCrowdVID, targetVID = kFirstCrowdVID + 1,
                 bystanderVID = kFirstCrowdVID + 2;
  CInstanceBase* shooter = characters.GetInstancePtr(shooterVID);
  CInstanceBase* target = characters.GetInstancePtr(targetVID);
  ASSERT_NE(shooter, nullptr);
  ASSERT_NE(target, nullptr);

  // Five seconds of a link that carries 117,000 of these packets a second, delivered as the longest
  // packets' worth at a time.
  constexpr uint32_t kPackets = 5 * 117000;
  const Bytes one = FlyTargetPacket(shooterVID, targetVID);
  const uint32_t perDelivery = Fitting(0, one.size());
  PacketWriter burst;
  for (uint32_t i = 0; i < perDelivery; ++i) burst.Raw(one);
  const Bytes bytes = burst.Get();
  for (uint32_t sent = 0; sent < kPackets; sent += perDelivery) {
    ASSERT_TRUE(world->Deliver(bytes));
    world->FramesUntilRead(20, 400);
    ASSERT_EQ(world->Stream().GetRecvBytes(), 0);
  }
  const CActorInstance& shooterActor = shooter->GetActorInstance();
  EXPECT_EQ(shooterActor.GetFlyTargetQueue().size(), CActorInstance::kMaxQueuedFlyTargets);
  EXPECT_LE(target->GetActorInstance().GetAimedTargetCount(), CActorInstance::kMaxQueuedFlyTargets + 2);
  EXPECT_EQ(Count(ErrorLog(), "Fly targets queued for a character: at most"), 1u);

  // What a character's going costs, from its removal until its instance is back in the pool.
  const auto removal = [&](uint32_t vid) {
    const uint64_t before = work_count::g_steps;
    Receive(PacketWriter().U8(2).U32(vid).Get());
    for (int frame = 0; frame < 200 && (characters.GetDeadInstanceCount() > 0); ++frame) world->Frame(50);
    EXPECT_EQ(characters.GetDeadInstanceCount(), 0u) << vid;
    return work_count::g_steps - before;
  };
  const uint64_t bystanderCost = removal(bystanderVID);
  const uint64_t targetCost = removal(targetVID);
  EXPECT_LE(targetCost, bystanderCost + CActorInstance::kMaxQueuedFlyTargets + 2);

  removal(shooterVID);
  // The next character comes from the shooter's instance, the last one back in the pool.
  Receive(PacketWriter()
              .Raw(CharacterAdd(9000, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1100))
              .Raw(CharacterDetails(9000, "Bryn"))
              .Get());
  CInstanceBase* next = characters.GetInstancePtr(9000);
  ASSERT_EQ(next, shooter);
  const CActorInstance& fresh = next->GetActorInstance();
  EXPECT_FALSE(fresh.GetFlyTarget().IsValidTarget());
  EXPECT_TRUE(fresh.GetFlyTargetQueue().empty());
  EXPECT_EQ(fresh.GetAimedTargetCount(), 0u);
  // And its queue is bounded afresh: its own refusal is said again.
  PacketWriter again;
  for (size_t i = 0; i < CActorInstance::kMaxQueuedFlyTargets + 2; ++i)
    again.Raw(FlyTargetPacket(9000, kFirstCrowdVID + 3));
  Receive(again.Get());
  EXPECT_EQ(fresh.GetFlyTargetQueue().size(), CActorInstance::kMaxQueuedFlyTargets);
  EXPECT_EQ(Count(ErrorLog(), "Fly targets queued for a character: at most"), 1u);
}

}  // namespace server_lists
