// The game layer the network stream calls, over the real managers: each call reaches the manager it
// names with its arguments; without managers every call is harmless. And the player's requests leaving
// through the game stream's senders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/PacketBytes.h"
#include "UserInterface/background/tests/BackgroundTestSupport.h"
#include "UserInterface/client/GameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/PythonCharacterManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/PythonUtils.h"
#include "features/PythonChat.h"
#include "features/PythonGuild.h"
#include "features/tests/FeatureTestSupport.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

using background_test::CBackgroundFixture;
using background_test::FlatMap;
using character_test::CCharacterFixture;
using namespace packet_bytes;

// The side of one map cell in position units. A global x of kBaseX + kCell + 5 = 128005 is local
// 25605, just inside the second cell.
constexpr uint32_t kCell = 25600;
constexpr int32_t kBaseX = 102400, kBaseY = 51200;

// The map: a 2 x 2 field whose atlas entry lies away from the origin, so that global and local positions
// differ by the entry's base.
class GameLayerMap : public testing::Test, protected CBackgroundFixture {
 protected:
  // The layer receives a raw pointer to the background, so it is built after Make. As a member of
  // this class it is destroyed before the fixture base that it was set up from. The other managers
  // stay unset, since the map tests do not call them.
  void SetUp() override {
    AddMap(FlatMap("field", 2, 400.0f));
    Make("field " + std::to_string(kBaseX) + " " + std::to_string(kBaseY) + " 2 2\n");
    SGameLayerParts parts;
    parts.background = background.get();
    parts.setCenterPosition = [this](float x, float y, float z) { center = {x, y, z}; };
    layer = std::make_unique<CGameLayer>(std::move(parts));
  }

  // Filled by the callback given to the layer and empty until SetCenterPosition is called, so a
  // call that went nowhere would fail the comparison.
  std::vector<float> center;
  std::unique_ptr<CGameLayer> layer;
};

// Enters the map at local (30000, 1000), which lies in the second cell along x and the first along
// y. The conversions are checked after the warp because they use the base of the map that was
// entered.
TEST_F(GameLayerMap, WarpLoadsTheAtlasEntryAndPositionsConvertThroughItsBase) {
  std::string name;
  EXPECT_EQ(layer->WarpBackground(kBaseX + 30000, kBaseY + 1000, &name), EWarpResult::Entered);
  EXPECT_EQ(name, "field");
  ASSERT_TRUE(background->IsMapLoaded());
  EXPECT_EQ(layer->GetCurrentMapName(), "field");

  struct {
    const char* what;
    int32_t globalX, globalY, localX, localY;
  } const cases[] = {
      {"the entry's corner", kBaseX, kBaseY, 0, 0},
      {"inside the first cell", kBaseX + 100, kBaseY + 200, 100, 200},
      {"in the far cell", kBaseX + kCell + 5, kBaseY + kCell + 7, kCell + 5, kCell + 7},
  };
  // Converts there and back in the same two variables, so the second half starts from the result
  // of the first. In the far cell y goes from 76807 to 25607 by subtracting 51200, then back to
  // 76807.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t x = c.globalX, y = c.globalY;
    layer->GlobalToLocalPosition(&x, &y);
    EXPECT_EQ(x, c.localX);
    EXPECT_EQ(y, c.localY);
    layer->LocalToGlobalPosition(&x, &y);
    EXPECT_EQ(x, c.globalX);
    EXPECT_EQ(y, c.globalY);
  }
  // The flat field stands at its base height everywhere the loaded cells reach.
  EXPECT_NEAR(layer->GetTerrainHeight(30000.0f, 1000.0f), 400.0f, 1.0f);
  layer->SetCenterPosition(30000.0f, 1000.0f, 400.0f);
  EXPECT_EQ(center, (std::vector<float>{30000.0f, 1000.0f, 400.0f}));
}

// The position (10, 10) lies below the field's base on both axes, so no atlas entry holds it.
// After the refusal the old map, its name and its base must all still be in use: global 102500
// still converts to local 100.
TEST_F(GameLayerMap, WarpOutsideEveryEntryKeepsTheMapThePlayerIsOn) {
  ASSERT_EQ(layer->WarpBackground(kBaseX + 30000, kBaseY + 1000, nullptr), EWarpResult::Entered);
  ASSERT_TRUE(background->IsMapLoaded());
  const std::string name = layer->GetCurrentMapName();
  // Starts with text in it, so that the empty result shows the failed warp cleared the name rather
  // than left it untouched.
  std::string nowhere = "x";
  EXPECT_EQ(layer->WarpBackground(10, 10, &nowhere), EWarpResult::NoMapThere);
  EXPECT_EQ(nowhere, "");
  EXPECT_TRUE(background->IsMapLoaded()) << "a position no map holds tears nothing down";
  EXPECT_EQ(layer->GetCurrentMapName(), name);
  int32_t x = kBaseX + 100, y = kBaseY + 200;
  layer->GlobalToLocalPosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
}

TEST_F(GameLayerMap, ShadowSunTargetsAndGuildLandReachTheBackground) {
  layer->WarpBackground(kBaseX + 30000, kBaseY + 1000, nullptr);
  ASSERT_TRUE(background->IsMapLoaded());
  float direction = 0, elevation = 0;
  EXPECT_TRUE(layer->SetShadowSunDirection(120.0f, 45.0f));
  layer->GetShadowSunDirection(&direction, &elevation);
  EXPECT_FLOAT_EQ(direction, 120.0f);
  EXPECT_FLOAT_EQ(elevation, 45.0f);
  EXPECT_FALSE(layer->SetShadowSunDirection(120.0f, 95.0f)) << "an elevation past the zenith is refused";
  layer->ResetShadowSunDirection();
  // The reset direction is not written here as a number. It is read from the background itself and
  // compared with the layer's answer, so the check holds whatever direction the background goes
  // back to.
  float resetDirection = 0, resetElevation = 0;
  background->GetShadowSunDirection(&resetDirection, &resetElevation);
  layer->GetShadowSunDirection(&direction, &elevation);
  EXPECT_EQ(direction, resetDirection);
  EXPECT_EQ(elevation, resetElevation);

  // The first argument is the key of the target and the second the character it follows. Removal
  // takes the key alone.
  layer->SetTargetCharacter(3, 0x7001);
  EXPECT_EQ(background->GetTargetCharacters().count(3), 1u);
  EXPECT_EQ(background->GetTargetCharacters().at(3), 0x7001u);
  layer->RemoveTarget(3);
  EXPECT_EQ(background->GetTargetCharacters().count(3), 0u);

  layer->AppendGuildArea(0, 0, 100, 100);
  layer->ResetGuildAreaList();
  EXPECT_FALSE(background->IsGuildAreaVisible());
}

// The characters: the main character, a wolf east of it and another player west of it, with the real
// player, guild and chat.
class GameLayerCharacters : public testing::Test, public CCharacterFixture {
 protected:
  // Distinct ids for the three characters. 0x9999, used in the queries below, belongs to none of
  // them.
  static constexpr uint32_t kMainVID = 0x5000, kWolfVID = 0x6001, kPeerVID = 0x6002;

  // The two players get different empires, 1 and 2, which the speaker checks depend on, and guild
  // 77 is what the guild query must return. The characters exist and have had one frame before the
  // layer is built. The layer takes plain pointers, so the managers must outlive it.
  void SetUp() override {
    player = std::make_unique<CPythonPlayer>();
    chat = std::make_unique<CPythonChat>(texts);
    CInstanceBase::SCreateData data = Record(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace);
    data.isMain = true;
    data.empire = 1;
    data.guildId = 77;
    main = manager->CreateInstance(data);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(Create(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 300, 0), nullptr);
    CInstanceBase::SCreateData peer = Record(kPeerVID, CInstanceBase::TYPE_PC, kPlayerRace, -300, 40);
    peer.empire = 2;
    ASSERT_NE(manager->CreateInstance(peer), nullptr);
    Frame();

    SGameLayerParts parts;
    parts.characters = manager.get();
    parts.player = player.get();
    parts.guild = &guild;
    parts.chat = chat.get();
    parts.setServerTime = [this](uint64_t time) { serverTime = time; };
    parts.globalTimeStamp = [] { return int64_t(1700000000); };
    layer = std::make_unique<CGameLayer>(std::move(parts));
  }
  // The fight pairs are kept by the class CInstanceBase, not by an instance, so they would carry
  // over into the next test unless cleared. The layer goes before the chat and the player because
  // it points to both.
  void TearDown() override {
    CInstanceBase::ClearPVPKeys();
    layer.reset();
    chat.reset();
    player.reset();
  }

  CFixedTextSource texts;
  CPythonGuild guild;
  std::unique_ptr<CPythonChat> chat;
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CGameLayer> layer;
  // Not owned here: the manager created it, so it must not be used once the instances have been
  // deleted.
  CInstanceBase* main = nullptr;
  uint64_t serverTime = 0;
};

// Each row makes its call through the layer and then asks the real player whether the change
// arrived. A call that reached the wrong manager, or passed its arguments wrongly, fails in the
// row that names it.
TEST_F(GameLayerCharacters, PlayerCallsReachThePlayer) {
  struct {
    const char* what;
    std::function<void(CGameLayer&)> call;
    std::function<bool(CPythonPlayer&)> holds;
  } const cases[] = {
      {"name", [](CGameLayer& l) { l.SetPlayerName("Aldren"); },
       [](CPythonPlayer& p) { return p.GetName() == "Aldren"; }},
      {"main VID", [](CGameLayer& l) { l.SetMainCharacterIndex(kMainVID); },
       [](CPythonPlayer& p) { return p.GetMainCharacterIndex() == kMainVID; }},
      {"status point", [](CGameLayer& l) { l.SetPlayerStatus(1, 42); },
       [](CPythonPlayer& p) { return p.GetStatus(1) == 42; }},
      {"observer mode", [](CGameLayer& l) { l.SetObserverModeFlag(true); },
       [](CPythonPlayer& p) { return p.IsObserverMode(); }},
      {"mobile flag", [](CGameLayer& l) { l.UpdateMobileFlag(1); },
       [](CPythonPlayer& p) { return p.HasMobilePhoneNumber(); }},
      {"clearing forgets name, status and main VID",
       [](CGameLayer& l) {
         // The three values are set first because the loop has just cleared the player. Without
         // them the row would pass even if ClearPlayer did nothing.
         l.SetPlayerName("Aldren");
         l.SetPlayerStatus(1, 42);
         l.SetMainCharacterIndex(kMainVID);
         l.ClearPlayer();
       },
       [](CPythonPlayer& p) {
         return p.GetName().empty() && p.GetStatus(1) == 0 && p.GetMainCharacterIndex() == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the row before left behind, so that a value set there cannot satisfy this row.
    player->Clear();
    c.call(*layer);
    EXPECT_TRUE(c.holds(*player));
  }
  layer->SetPlayerName("Corvin");
  EXPECT_EQ(layer->GetPlayerName(), "Corvin");
  layer->SetMainCharacterIndex(kMainVID);
  EXPECT_EQ(layer->GetMainCharacterVID(), kMainVID);

  // A party member is entered under a player id, 901, and then linked to the character in view.
  // The layer's lookup goes the other way, from character to player id, and must fail for the
  // wolf, which is linked to no member.
  player->InsertPartyMember(901, "Tamsin");
  player->LinkPartyMember(901, kPeerVID);
  uint32_t pid = 0;
  EXPECT_TRUE(layer->GetPartyMemberPIDByVID(kPeerVID, &pid));
  EXPECT_EQ(pid, 901u);
  EXPECT_FALSE(layer->GetPartyMemberPIDByVID(kWolfVID, &pid));
}

TEST_F(GameLayerCharacters, CharacterQueriesAnswerFromTheInstances) {
  EXPECT_TRUE(layer->IsMainActorReady());
  EXPECT_FALSE(layer->IsMainActorAttacking());
  EXPECT_FALSE(layer->IsMainCharacterGameMaster());
  uint32_t guildID = 0;
  ASSERT_TRUE(layer->GetMainInstanceGuildID(&guildID));
  EXPECT_EQ(guildID, 77u);

  // The layer copies the position into a plain array of three floats, so each component is
  // compared with the manager's own instance. A character that does not exist is reported by a
  // false result.
  float position[3] = {};
  ASSERT_TRUE(layer->GetCharacterPosition(kWolfVID, position));
  const Vector3 wolf = manager->GetInstancePtr(kWolfVID)->GetPixelPosition();
  EXPECT_EQ(position[0], wolf.x);
  EXPECT_EQ(position[1], wolf.y);
  EXPECT_EQ(position[2], wolf.z);
  EXPECT_FALSE(layer->GetCharacterPosition(0x9999, position));

  // The other player is of empire 2 against the main character's 1, so it is not of the same
  // empire. In the last row just the found column counts: the loop goes on before it reads the
  // others.
  struct {
    const char* what;
    uint32_t vid;
    bool found, isPC, isEnemy, sameEmpire;
  } const speakers[] = {
      {"the wolf", kWolfVID, true, false, true, false},
      {"a player of another empire", kPeerVID, true, true, false, false},
      {"the main character itself", kMainVID, true, true, false, true},
      {"nobody in view", 0x9999, false, false, false, true},
  };
  for (const auto& s : speakers) {
    SCOPED_TRACE(s.what);
    SChatSpeaker speaker;
    ASSERT_EQ(layer->GetChatSpeaker(s.vid, &speaker), s.found);
    if (!s.found) continue;
    EXPECT_EQ(speaker.isPC, s.isPC);
    EXPECT_EQ(speaker.isEnemy, s.isEnemy);
    EXPECT_TRUE(speaker.hasMainInstance);
    EXPECT_EQ(speaker.isSameEmpire, s.sameEmpire);
  }

  // A main character that dies can no longer act.
  main->Die();
  Frame();
  EXPECT_FALSE(layer->IsMainActorReady());
}

// Covers the remaining managers one after another. DestroyCharacters comes last because it removes
// the main character, which makes the readiness and guild queries fail from then on.
TEST_F(GameLayerCharacters, FightPairsGuildsChatAndClock) {
  layer->InsertGuildWarKey(3, 4);
  EXPECT_TRUE(CInstanceBase::FindGuildWarKey(3, 4));
  layer->RemoveGuildWarKey(3, 4);
  EXPECT_FALSE(CInstanceBase::FindGuildWarKey(3, 4));
  // A new pair rather than (3, 4), which has already been removed, so that the check shows
  // ClearFightPairs itself removing something.
  layer->InsertGuildWarKey(5, 6);
  layer->ClearFightPairs();
  EXPECT_FALSE(CInstanceBase::FindGuildWarKey(5, 6));

  guild.StoreGuildNameForID(8, "Lanterns");
  std::string name;
  EXPECT_TRUE(layer->LookupGuildName(8, &name));
  EXPECT_EQ(name, "Lanterns");
  EXPECT_FALSE(layer->LookupGuildName(9, &name));
  SGuildMemberRecord member;
  member.pid = 9001;
  member.name = "Tamsin";
  guild.AddOrUpdateMember(member);
  uint32_t pid = 0;
  EXPECT_TRUE(layer->FindGuildMemberPIDByName("Tamsin", &pid));
  EXPECT_EQ(pid, 9001u);
  EXPECT_FALSE(layer->FindGuildMemberPIDByName("Nobody", &pid));

  layer->AppendChat(1, "a notice");
  ASSERT_EQ(chat->GetStore().size(), 1u);
  EXPECT_EQ(chat->GetStore().front()->type, 1);

  // The layer keeps no clock here: the time goes to the callback from SetUp, which stores it in
  // serverTime, and the time stamp comes from the fixed value of the other callback.
  layer->SetServerTime(123456789ull);
  EXPECT_EQ(serverTime, 123456789ull);
  EXPECT_EQ(layer->GetGlobalTimeStamp(), 1700000000);

  layer->DestroyCharacters();
  EXPECT_EQ(manager->GetInstanceCount(), 0u);
  EXPECT_FALSE(layer->IsMainActorReady());
  EXPECT_FALSE(layer->GetMainInstanceGuildID(&pid));
}

// The adapter is built once and asked three times, so it must follow the manager's current
// selection instead of remembering the first. With no instances left it returns false.
TEST_F(GameLayerCharacters, SelectedCharacterIsTheManagersSelection) {
  CManagerSelectedCharacter selected(*manager);
  Vector3 position;
  // The main character was selected when it was created.
  ASSERT_TRUE(selected.GetSelectedPixelPosition(&position));
  EXPECT_EQ(position.x, main->GetPixelPosition().x);
  manager->SelectCharacterInstance(kWolfVID);
  ASSERT_TRUE(selected.GetSelectedPixelPosition(&position));
  EXPECT_EQ(position.x, manager->GetInstancePtr(kWolfVID)->GetPixelPosition().x);
  manager->DeleteAllInstances();
  EXPECT_FALSE(selected.GetSelectedPixelPosition(&position));
}

// Without any manager every call does nothing and answers as if nothing were there.
TEST(GameLayerWithoutManagers, AnswersNeutrally) {
  // Built from empty parts, with no manager and no callback set, so each call below has to get by
  // without them.
  CGameLayer layer({});
  // Converted in place, so unchanged values show that without a background both conversions leave
  // the position as it was.
  int32_t x = 5, y = 6;
  layer.GlobalToLocalPosition(&x, &y);
  layer.LocalToGlobalPosition(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(layer.WarpBackground(1, 2, nullptr), EWarpResult::NoMapThere);
  layer.SetCenterPosition(1, 2, 3);
  layer.SetServerTime(1);
  layer.ClearPlayer();
  layer.SetPlayerName("x");
  layer.SetPlayerStatus(1, 2);
  layer.ReleaseGroundItems();
  layer.DestroyCharacters();
  layer.ClearFlyingObjectsAndEffects();
  layer.AppendChat(1, "x");
  layer.RegisterChatTail(1, "x");
  layer.SetEmoticon(1, 1);
  layer.ActEmotion(1, 1);
  layer.ActDualEmotion(1, 2, 3, 4);
  const float p[3] = {};
  layer.CreateEffect("x.mse", p, p);
  // Set to 1 so that the zero read back shows the layer wrote an answer even without a background.
  float direction = 1, elevation = 1;
  layer.GetShadowSunDirection(&direction, &elevation);
  EXPECT_EQ(direction, 0.0f);
  // An elevation of 10 is below the zenith, so the refusal here comes from the missing background
  // and not from the range check.
  EXPECT_FALSE(layer.SetShadowSunDirection(10, 10));
  EXPECT_EQ(layer.GetTerrainHeight(1, 2), 0.0f);
  EXPECT_EQ(layer.GetCurrentMapName(), "");
  EXPECT_EQ(layer.GetPlayerName(), "");
  EXPECT_EQ(layer.GetMainCharacterVID(), 0u);
  EXPECT_EQ(layer.GetGlobalTimeStamp(), 0);
  EXPECT_FALSE(layer.IsMainActorReady());
  EXPECT_FALSE(layer.IsMainActorAttacking());
  EXPECT_FALSE(layer.IsMainCharacterGameMaster());
  std::string name;
  // These receive results that are not read: the tests below look at the returned false alone, and
  // position is not even initialised.
  uint32_t id = 0;
  float position[3];
  SChatSpeaker speaker;
  EXPECT_FALSE(layer.LookupGuildName(1, &name));
  EXPECT_FALSE(layer.FindGuildMemberPIDByName("x", &id));
  EXPECT_FALSE(layer.GetPartyMemberPIDByVID(1, &id));
  EXPECT_FALSE(layer.GetMainInstanceGuildID(&id));
  EXPECT_FALSE(layer.GetCharacterPosition(1, position));
  EXPECT_FALSE(layer.GetChatSpeaker(1, &speaker));
  // Here the neutral answer is true, unlike the queries above: with no character manager there is
  // no actor still to be created.
  EXPECT_TRUE(layer.AreAllActorsCreated());
}

// The player's requests leave through the game stream ------------------------------------------------------

class PlayerSenderOverStream : public testing::Test {
 protected:
  // The recording layer is installed before the stream is made, and TearDown undoes this in
  // reverse: the sender, which refers to the stream, goes first, and the global pointer is taken
  // back before the layer member is destroyed. The send buffer's 4096 bytes are what the test of a
  // nearly full buffer counts on.
  void SetUp() override {
    PythonHarnessInitialize();
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(4096);
    stream->SetSendBufferSize(4096);
    sender = std::make_unique<CStreamPlayerPacketSender>(*stream);
  }
  void TearDown() override {
    sender.reset();
    stream.reset();
    SetNetworkGameLayer(nullptr);
  }
  // Takes the queued bytes out of the stream, so what one request sent does not show up in the
  // result of the next.
  std::vector<uint8_t> Sent() { return CNetworkStreamTestAccess::TakeQueued(*stream); }

  CRecordingGameLayer layer;
  std::unique_ptr<CPythonNetworkStream> stream;
  std::unique_ptr<CStreamPlayerPacketSender> sender;
};

// Numbers go out with the lowest byte first, so 0x6001 becomes 01 60 00 00. Angles go in steps of
// five degrees: 90 becomes 18, and -90 is first brought to 270, which becomes 54.
TEST_F(PlayerSenderOverStream, RequestsBecomeTheStreamsPackets) {
  struct {
    const char* what;
    std::function<bool(IPlayerPacketSender&)> send;
    std::vector<uint8_t> bytes;  // the packet's leading bytes
    // The whole length of the packet, which can exceed the bytes listed: the walk lists 12 of its
    // 16 and the attack 6 of its 8. The rest is counted but not compared.
    size_t size;
  } const cases[] = {
      {"walk",
       [](IPlayerPacketSender& s) { return s.SendCharacterStatePacket(100, 200, 90, 1, 0); },
       {7, 1, 0, 18, 100, 0, 0, 0, 200, 0, 0, 0},
       16},
      {"attack",
       [](IPlayerPacketSender& s) { return s.SendBattleAttackPacket(0, 0x6001); },
       {2, 0, 0x01, 0x60, 0, 0},
       8},
      {"target",
       [](IPlayerPacketSender& s) { return s.SendTargetPacket(0x6001); },
       {61, 0x01, 0x60, 0, 0},
       5},
      {"click",
       [](IPlayerPacketSender& s) { return s.SendOnClickPacket(0x7001); },
       {26, 0x01, 0x70, 0, 0},
       5},
      {"shoot", [](IPlayerPacketSender& s) { return s.SendShootPacket(3); }, {54, 3}, 2},
      {"skill",
       [](IPlayerPacketSender& s) { return s.SendUseSkillPacket(5, 0x6001); },
       {52, 5, 0, 0, 0, 0x01, 0x60, 0, 0},
       9},
      {"fishing turns to steps of five degrees",
       [](IPlayerPacketSender& s) { return s.SendFishingActionPacket(-90.0f); },
       {82, 54},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.send(*sender));
    const std::vector<uint8_t> sent = Sent();
    ASSERT_EQ(sent.size(), c.size);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + c.bytes.size()), c.bytes);
  }
  ASSERT_TRUE(sender->SendChatPacket("hello", 0));
  const std::vector<uint8_t> chat = Sent();
  // The five letters start at offset 4, after the header byte, a two-byte length and one more
  // byte, and one byte follows them: 4 + 5 + 1 = 10. The length field counts the whole packet,
  // header included.
  ASSERT_EQ(chat.size(), 10u);
  EXPECT_EQ(chat[0], 3);
  EXPECT_EQ(GetU16(chat.data() + 1), 10);
  EXPECT_EQ(std::string(chat.begin() + 4, chat.begin() + 9), "hello");
}

TEST_F(PlayerSenderOverStream, SyncPositionGoesWholeOrNotAtAll) {
  const std::vector<SSyncPositionElement> victims = {{0x6001, 10, 20}, {0x6002, -30, 40}};
  ASSERT_TRUE(sender->SendSyncPositionPacket(victims));
  const std::vector<uint8_t> sent = Sent();
  // A head of 3 bytes and two elements of 12 bytes make 27. The second element therefore starts at
  // offset 15, and its x of -30 must come back as a signed number.
  ASSERT_EQ(sent.size(), 27u);
  EXPECT_EQ(sent[0], 8);
  EXPECT_EQ(GetU16(sent.data() + 1), 27);
  EXPECT_EQ(GetU32(sent.data() + 3), 0x6001u);
  EXPECT_EQ(int32_t(GetU32(sent.data() + 7)), 10);
  EXPECT_EQ(int32_t(GetU32(sent.data() + 11)), 20);
  EXPECT_EQ(GetU32(sent.data() + 15), 0x6002u);
  EXPECT_EQ(int32_t(GetU32(sent.data() + 19)), -30);

  // A send buffer with room left for the head and one element but not two takes nothing of it.
  const std::vector<uint8_t> filler(4096 - 20, 0xEE);
  // 4076 bytes of filler leave 20. The head and one element need 15 and would fit, but the full
  // packet needs 27. Finding exactly the filler in the queue afterwards shows that no part of the
  // refused packet was written.
  ASSERT_TRUE(stream->Send(int(filler.size()), filler.data()));
  EXPECT_FALSE(sender->SendSyncPositionPacket(victims));
  EXPECT_EQ(Sent(), filler);
}

TEST_F(PlayerSenderOverStream, ItemRequestsReachTheStream) {
  // The slot position travels as one byte for its first number and two for its second, so {1, 7}
  // becomes 1, 7, 0 after the header byte.
  ASSERT_TRUE(sender->SendItemUsePacket(SItemSlotPos{1, 7}));
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{11, 1, 7, 0}));
  ASSERT_TRUE(sender->SendItemPickUpPacket(0x8001));
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{15, 0x01, 0x80, 0, 0}));
  ASSERT_TRUE(sender->SendQuickSlotClearPacket(2));
  EXPECT_EQ(Sent(), (std::vector<uint8_t>{17, 2}));
}

}  // namespace
