// The application built as the executable builds it: every seam a lower layer calls through is answered
// by the application's own manager, and the dialogue boxes' answers leave through the game connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "effect/SelectedCharacter.h"
#include "features/GuildServices.h"
#include "features/MiniMapServices.h"
#include "player/GroundItemServices.h"
#include "player/PlayerServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonSkill.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "world/MiniMapAtlas.h"

namespace {

class ApplicationSeams : public ::testing::Test {
 protected:
  void SetUp() override { app = std::make_unique<CPythonApplication>(); }
  void TearDown() override { app.reset(); }

  shelltest::ScopedWorkFolder folder;
  std::unique_ptr<CPythonApplication> app;
};

TEST_F(ApplicationSeams, EverySeamIsAnsweredByTheApplicationsManager) {
  // The network stream's game layer.
  EXPECT_NE(dynamic_cast<CGameLayer*>(&GetNetworkGameLayer()), nullptr);
  // The player's guild is the guild the guild packets fill.
  ASSERT_NE(CPythonGuild::InstancePtr(), nullptr);
  EXPECT_EQ(GetPlayerGuild(), static_cast<IPlayerGuild*>(CPythonGuild::InstancePtr()));
  // The dialogue boxes' camera and answers, and the monster names they type.
  CPythonEventManager& events = CPythonEventManager::Instance();
  EXPECT_NE(dynamic_cast<CScriptAnswerSenders*>(events.GetPacketSenders()), nullptr);
  EXPECT_NE(dynamic_cast<CMonsterTableNames*>(events.GetMonsterNames()), nullptr);
  // The text tails over the characters and the items on the ground.
  EXPECT_NE(CPythonTextTail::InstancePtr(), nullptr);
  ASSERT_NE(CPythonItem::InstancePtr(), nullptr);
  EXPECT_EQ(GetGroundItemServices(), static_cast<IGroundItemServices*>(CPythonItem::InstancePtr()));
  // The minimap: the protocol's marks, the atlas after a warp and the player's guild areas.
  CPythonMiniMap* miniMap = CPythonMiniMap::InstancePtr();
  ASSERT_NE(miniMap, nullptr);
  EXPECT_EQ(GetMiniMapServices(), static_cast<IMiniMapServices*>(miniMap));
  EXPECT_EQ(GetMiniMapAtlasLoader(), static_cast<IMiniMapAtlasLoader*>(miniMap));
  EXPECT_EQ(GetPlayerMiniMap(), &miniMap->GetPlayerGuildAreas());
  // Effects start at the character the scripts selected through the character manager.
  EXPECT_NE(dynamic_cast<CManagerSelectedCharacter*>(GetSelectedCharacter()), nullptr);
  // Projectiles fly over the game background's terrain.
  ASSERT_NE(CFlyingManager::InstancePtr(), nullptr);
  EXPECT_EQ(CFlyingManager::Instance().GetMapManager(),
            static_cast<IMapTerrain*>(CPythonBackground::InstancePtr()));
  // The player's requests and the guild's emblems.
  EXPECT_NE(dynamic_cast<CStreamPlayerPacketSender*>(GetPlayerPacketSender()), nullptr);
  EXPECT_NE(dynamic_cast<CApplicationGuildServices*>(GetGuildServices()), nullptr);
}

TEST_F(ApplicationSeams, SkillRequirementsReadTheSlotThatHoldsTheSkillNow) {
  // The skill scripts' requirement checks ask the player for the grade and level of a skill. A slot given
  // to another skill (a new skill group) no longer answers for the skill it held before.
  CPythonPlayer& player = CPythonPlayer::Instance();
  CPythonSkill& skills = CPythonSkill::Instance();
  player.SetSkill(1, 10);
  player.SetSkillLevel(10, 0, 5);
  ASSERT_TRUE(skills.GetSkillProgress(10).has_value());
  EXPECT_EQ(skills.GetSkillProgress(10)->level, 5);

  player.SetSkill(1, 20);
  EXPECT_FALSE(skills.GetSkillProgress(10).has_value());
  ASSERT_TRUE(skills.GetSkillProgress(20).has_value());
  EXPECT_EQ(skills.GetSkillProgress(20)->level, 5);
  EXPECT_EQ(skills.GetSkillProgress(20)->grade, 0);
}

TEST_F(ApplicationSeams, GuildWarsAndDialogueAnswersReachTheirManagers) {
  // A war of the player's guild is what the guild-war skills ask about.
  CPythonGuild& guild = CPythonGuild::Instance();
  ASSERT_NE(GetPlayerGuild(), nullptr);
  EXPECT_FALSE(GetPlayerGuild()->HasWarOpponent());
  guild.AddWarOpponent(77);
  EXPECT_TRUE(GetPlayerGuild()->HasWarOpponent());

  // An answer and a quest button leave as the game connection's packets.
  CPythonNetworkStream& stream = CPythonNetworkStream::Instance();
  stream.SetSendBufferSize(4096);
  IScriptPacketSenders* senders = CPythonEventManager::Instance().GetPacketSenders();
  ASSERT_NE(senders, nullptr);
  EXPECT_TRUE(senders->SendScriptAnswerPacket(2));
  EXPECT_TRUE(senders->SendScriptButtonPacket(0x01020304));
  EXPECT_EQ(CNetworkStreamTestAccess::TakeQueued(stream),
            (std::vector<uint8_t>{29, 2, 66, 0x04, 0x03, 0x02, 0x01}));
  // A sender nobody has is refused, not quietly swallowed.
  EXPECT_FALSE(GetNetworkGameLayer().CallSender("SendNoSuchPacket", {}));
  EXPECT_TRUE(CNetworkStreamTestAccess::TakeQueued(stream).empty());
}

}  // namespace
