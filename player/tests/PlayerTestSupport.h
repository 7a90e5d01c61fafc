#pragma once
// The player with everything around it replaced: a clock the test moves, recording packet senders, game
// window and effects, an application whose locale rule and skill powers the test chooses, a minimap with
// guild areas, the item table and the skill table in memory, and a character manager holding bare
// characters (no race or model) made by the test.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "player/PlayerServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerEventHandler.h"
#include "player/tests/RecordingPlayerPacketSender.h"
#include "player/tests/SkillTestSupport.h"

namespace playertest {

// Every call as "Method(arg, arg)".
class CRecordingGameWindow : public IPlayerGameWindow {
 public:
  void Call(const char* method, const std::vector<PlayerCallbackArg>& args) override {
    std::string call = std::string(method) + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) call += ", ";
      if (const int32_t* n = std::get_if<int32_t>(&args[i])) {
        call += std::to_string(*n);
      } else if (const float* f = std::get_if<float>(&args[i])) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(*f));
        call += text;
      } else
        call += std::get<std::string>(args[i]);
    }
    calls.push_back(call + ")");
  }
  std::vector<std::string> calls;
};

class CTestApplication : public IPlayerApplication {
 public:
  bool IsDefaultLocale() override { return defaultLocale; }
  uint32_t GetSkillPower(uint32_t level) override { return level < power.size() ? power[level] : 0; }
  Vector3 GetCenterPosition() override { return center; }

  bool defaultLocale = false;
  std::vector<uint32_t> power;
  Vector3 center;
};

class CRecordingEffects : public IPlayerEffects {
 public:
  bool RegisterEffect(const char* fileName, bool cache) override {
    calls.push_back(std::string("RegisterEffect(") + fileName + ", " + (cache ? "1" : "0") + ")");
    return true;
  }
  bool RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache) override {
    *crc = 77;
    calls.push_back(std::string("RegisterEffectWithCRC(") + fileName + ", " + (cache ? "1" : "0") + ")");
    return true;
  }
  uint32_t CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation) override {
    calls.push_back("CreateEffect(" + std::to_string(crc) + ", " + Text(position) + ", " + Text(rotation) +
                    ")");
    return 1;
  }
  uint32_t CreateEffectByName(const char* fileName, const Vector3& position,
                              const Vector3& rotation) override {
    calls.push_back(std::string("CreateEffectByName(") + fileName + ", " + Text(position) + ", " +
                    Text(rotation) + ")");
    return 1;
  }
  static std::string Text(const Vector3& v) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%g %g %g)", double(v.x), double(v.y), double(v.z));
    return text;
  }
  std::vector<std::string> calls;
};

// A clock a test moves by hand.
class CManualPlayerClock : public IPlayerClock {
 public:
  uint32_t GetMSec() override { return msec; }
  uint32_t GetNowMSec() override { return nowMSec; }
  float GetNowSec() override { return nowSec; }
  float GetClampedDeltaSec() override { return deltaSec; }

  uint32_t msec = 0;
  uint32_t nowMSec = 0;
  float nowSec = 0.0f;
  float deltaSec = 0.0f;
};

// Guild areas as rectangles, edges included.
class CTestMiniMap : public IPlayerMiniMap {
 public:
  struct SArea {
    int32_t id;
    uint32_t left, top, right, bottom;
  };
  int32_t GetGuildAreaID(uint32_t x, uint32_t y) override {
    for (const SArea& a : areas)
      if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return a.id;
    return -1;
  }
  std::vector<SArea> areas;
};

// The stand-ins installed for the object's life.
struct SPlayerServices {
  SPlayerServices() {
    SetPlayerClock(&clock);
    SetPlayerPacketSender(&sender);
    SetPlayerApplication(&application);
    SetPlayerEffects(&effects);
    SetPlayerMiniMap(&miniMap);
    CPythonPlayerEventHandler::GetSingleton().ResetForTest();
  }
  ~SPlayerServices() {
    CPythonPlayerEventHandler::GetSingleton().ResetForTest();
    SetPlayerClock(nullptr);
    SetPlayerPacketSender(nullptr);
    SetPlayerApplication(nullptr);
    SetPlayerEffects(nullptr);
    SetPlayerMiniMap(nullptr);
  }
  SPlayerServices(const SPlayerServices&) = delete;
  SPlayerServices& operator=(const SPlayerServices&) = delete;

  CManualPlayerClock clock;
  CRecordingPlayerPacketSender sender;
  CTestApplication application;
  CRecordingEffects effects;
  CTestMiniMap miniMap;
  std::shared_ptr<CRecordingGameWindow> window = std::make_shared<CRecordingGameWindow>();
};

// The player with the skill table in memory and bare characters: no race, no model, no motion. Enough
// for everything but targeting, which needs a character that plays a motion.
class PlayerFixture : public skilltest::SkillFixture, public SPlayerServices {
 protected:
  PlayerFixture() {
    items = std::make_unique<CItemManager>();
    characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
    player = std::make_unique<CPythonPlayer>();
    player->SetGameWindow(window);
  }
  ~PlayerFixture() override {
    player.reset();
    characters.reset();
    items.reset();
  }

  // A character with no race or model, standing at the map point.
  CInstanceBase* AddCharacter(uint32_t vid, float x = 0.0f, float y = 0.0f, const std::string& name = "") {
    CInstanceBase* instance = characters->RegisterInstance(vid);
    EXPECT_NE(instance, nullptr);
    instance->SetVirtualID(vid);
    instance->SetNameString(name.empty() ? "name" + std::to_string(vid) : name);
    instance->SetPixelPosition(Vector3{x, y, 0.0f});
    return instance;
  }
  // The main character, registered with the player.
  CInstanceBase* AddMain(uint32_t vid, float x = 0.0f, float y = 0.0f) {
    CInstanceBase* main = AddCharacter(vid, x, y);
    player->SetMainCharacterIndex(vid);
    return main;
  }
  CItemData* AddItem(uint32_t vnum, uint8_t type) {
    CItemData* item = items->MakeItemData(vnum);
    TItemProtoRecord record{};
    record.dwVnum = vnum;
    record.bType = type;
    item->SetItemTableData(record);
    return item;
  }
  uint32_t Status(uint32_t point) { return static_cast<uint32_t>(player->GetStatus(point)); }
  const std::vector<std::string>& Sent() { return sender.GetCalls(); }

  std::unique_ptr<CItemManager> items;
  std::unique_ptr<CPythonCharacterManager> characters;
  std::unique_ptr<CPythonPlayer> player;
};

// The player among characters of a race made in memory, which stand and play their wait motion.
class PlayerWorldFixture : public ::testing::Test, public SPlayerServices {
 protected:
  PlayerWorldFixture() {
    player = std::make_unique<CPythonPlayer>();
    player->SetGameWindow(window);
  }
  ~PlayerWorldFixture() override { player.reset(); }

  CInstanceBase* AddCharacter(uint32_t vid, int32_t x = 0, int32_t y = 0, const std::string& name = "") {
    CInstanceBase::SCreateData data = character_test::CCharacterFixture::Record(
        vid, CInstanceBase::TYPE_ENEMY, character_test::CCharacterFixture::kMonsterRace, x, y);
    if (!name.empty()) data.name = name;
    CInstanceBase* instance = world.manager->CreateInstance(data);
    EXPECT_NE(instance, nullptr);
    return instance;
  }
  CInstanceBase* AddMain(uint32_t vid, int32_t x = 0, int32_t y = 0) {
    CInstanceBase* main = AddCharacter(vid, x, y);
    player->SetMainCharacterIndex(vid);
    return main;
  }
  const std::vector<std::string>& Sent() { return sender.GetCalls(); }

  character_test::CCharacterFixture world;
  std::unique_ptr<CPythonPlayer> player;
};

}  // namespace playertest
