#pragma once
// Characters for the tests: recording stand-ins of the map, the player, the application, the monster table
// and the game background; a server clock moved by the test; the actor tests' race (made in memory) shared
// under any race number a test needs; and a character manager with as many skinning workers as the test
// says.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorFixture.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "render/Camera.h"

namespace character_test {

// A flat map by default; a test may shape it. Every height query is recorded.
class CFlatMap : public ICharacterMap {
 public:
  float GetHeight(float x, float y) override {
    heightQueries.push_back({x, y, 0.0f});
    return shape ? shape(x, y) : height;
  }
  float GetTerrainHeight(float x, float y) override {
    terrainQueries.push_back({x, y, 0.0f});
    return shape ? shape(x, y) : height;
  }
  uint64_t GetTerrainGeneration() override { return terrainGeneration; }
  bool IsAttrOn(float, float, uint8_t bits) override { return (attributes & bits) != 0; }
  uint32_t GetShadowMapColor(float, float) override { return shadowColor; }
  bool IsDungeonMap() override { return dungeon; }

  float height = 0.0f;
  std::function<float(float, float)> shape;
  uint8_t attributes = 0;
  uint32_t shadowColor = 0xFFFFFFFFu;
  bool dungeon = false;
  std::vector<Vector3> heightQueries;
  std::vector<Vector3> terrainQueries;
  uint64_t terrainGeneration = 0;  // 0: none kept
};

class CRecordingPlayer : public IAbstractPlayer {
 public:
  void OnInstanceDeleted(CInstanceBase& instance) override {
    calls.push_back("deleted " + std::to_string(instance.GetVirtualID()));
  }
  void OnCharacterDead(uint32_t vid) override { calls.push_back("dead " + std::to_string(vid)); }
  void BeginEmotion() override { calls.push_back("begin emotion"); }
  void FinishEmotion() override { calls.push_back("finish emotion"); }
  std::vector<std::string> calls;
};

class CTestApplication : public ICharacterApplication {
 public:
  void SkipRenderBuffering(uint32_t ms) override { holds.push_back(ms); }
  float GetGlobalElapsedTime() override { return elapsed; }
  bool IsShowMobLevel() override { return showMobLevel; }
  bool IsShowMobAIFlag() override { return showMobAIFlag; }
  bool IsArmorSpecularEnabled() override { return armorSpecular; }
  bool IsHairColorEnabled() override { return hairColor; }
  float GetShadowDistance() override { return shadowDistance; }
  std::string GetGuildSymbolFileName(uint32_t) override { return {}; }
  bool IsShowDamage() override { return showDamage; }

  std::vector<uint32_t> holds;
  float elapsed = 1.0f / 60.0f;
  bool showMobLevel = false;
  bool showMobAIFlag = false;
  bool armorSpecular = true;
  bool hairColor = true;
  float shadowDistance = 1000.0f;
  bool showDamage = true;
};

class CTestMonsterTable : public ICharacterMonsterTable {
 public:
  struct SMonster {
    uint8_t type = 0;
    uint32_t level = 0;
    std::string name;
    bool aggressive = false;
    uint32_t tint = 0;
  };
  bool GetTableType(uint32_t race, uint8_t* type) override {
    auto it = monsters.find(race);
    if (it == monsters.end()) return false;
    *type = it->second.type;
    return true;
  }
  bool GetLevel(uint32_t race, uint32_t* level) override {
    auto it = monsters.find(race);
    if (it == monsters.end()) return false;
    *level = it->second.level;
    return true;
  }
  bool GetName(uint32_t race, std::string* name) override {
    auto it = monsters.find(race);
    if (it == monsters.end()) return false;
    *name = it->second.name;
    return true;
  }
  bool IsAggressive(uint32_t race) override { return monsters.count(race) && monsters[race].aggressive; }
  uint32_t GetTint(uint32_t race) override { return monsters.count(race) ? monsters[race].tint : 0; }
  std::map<uint32_t, SMonster> monsters;
};

class CRecordingBackground : public ICharacterBackground {
 public:
  bool CheckInstanceCollision(CInstanceBase& instance) override {
    checked.push_back(instance.GetVirtualID());
    return false;
  }
  // World coordinates lie this far from the map's.
  void LocalToGlobalPosition(int32_t* x, int32_t* y) override {
    *x += baseX;
    *y += baseY;
  }
  std::vector<uint32_t> checked;
  int32_t baseX = 0, baseY = 0;
};

// The text tails as characters drive them: what each VID's tail shows now, and every call in order.
class CRecordingTextTail : public ICharacterTextTail {
 public:
  struct STail {
    uint32_t guildId = 0;
    float height = 0.0f;
    Vector4 color;
    bool hasTitle = false;
    std::string title;
    Vector4 titleColor;
    bool hasLevel = false;
    std::string level;
    Vector4 levelColor;
  };
  void RegisterCharacterTextTail(uint32_t guildId, uint32_t vid, const Vector4& color,
                                 float height) override {
    calls.push_back("register " + std::to_string(vid));
    STail tail;
    tail.guildId = guildId;
    tail.height = height;
    tail.color = color;
    tails[vid] = tail;
  }
  void DeleteCharacterTextTail(uint32_t vid) override {
    calls.push_back("delete " + std::to_string(vid));
    tails.erase(vid);
  }
  void SetCharacterTextTailColor(uint32_t vid, const Vector4& color) override {
    if (auto it = tails.find(vid); it != tails.end()) it->second.color = color;
  }
  void AttachTitle(uint32_t vid, const char* title, const Vector4& color) override {
    if (auto it = tails.find(vid); it != tails.end()) {
      it->second.hasTitle = true;
      it->second.title = title;
      it->second.titleColor = color;
    }
  }
  void DetachTitle(uint32_t vid) override {
    if (auto it = tails.find(vid); it != tails.end()) it->second.hasTitle = false;
  }
  void AttachLevel(uint32_t vid, const char* level, const Vector4& color) override {
    if (auto it = tails.find(vid); it != tails.end()) {
      it->second.hasLevel = true;
      it->second.level = level;
      it->second.levelColor = color;
    }
  }
  void DetachLevel(uint32_t vid) override {
    if (auto it = tails.find(vid); it != tails.end()) it->second.hasLevel = false;
  }
  std::map<uint32_t, STail> tails;
  std::vector<std::string> calls;
};

// The server's clock and the program's frame mark, both as the test sets them.
class CTestServerClock : public ICharacterClock {
 public:
  uint32_t GetFrameMark() override { return frameMark; }
  uint32_t GetServerFrameMark() override { return server; }
  uint32_t GetServerNow() override { return server; }
  uint32_t GetMSec() override { return frameMark; }
  uint32_t frameMark = 100000;
  uint32_t server = 5000000;
};

// Every stand-in installed, the actor tests' race made, and a character manager.
class CCharacterFixture : public actor_test::CActorFixture {
 public:
  // The player races the tests dress as: a warrior-like race and a few non-player races.
  static constexpr uint32_t kPlayerRace = 0;
  static constexpr uint32_t kMonsterRace = 101;

  explicit CCharacterFixture(uint32_t hardwareThreads = 1, CPythonCharacterManager::SkinStep step = {});
  ~CCharacterFixture();

  // The fixture's race, its files and motions, also under this race number: in the fixture's race manager,
  // or read from the race's files into another (the application's, whose resources load them).
  void ShareRace(uint32_t race, CRaceManager* into = nullptr);
  // A creation record at the map point.
  static CInstanceBase::SCreateData Record(uint32_t vid, uint8_t type = CInstanceBase::TYPE_ENEMY,
                                           uint32_t race = kMonsterRace, int32_t x = 0, int32_t y = 0);
  CInstanceBase* Create(uint32_t vid, uint8_t type = CInstanceBase::TYPE_ENEMY, uint32_t race = kMonsterRace,
                        int32_t x = 0, int32_t y = 0);
  // Walk and run move the root `distance` units along the facing over their 0.8 s.
  void MakeWalkingMotions(float distance);
  // One frame: the program, server and actor clocks move by the step, then the manager updates.
  void Frame(float seconds = 1.0f / 60.0f);
  void Frames(float seconds, float step = 1.0f / 60.0f);
  // An item of the table for the parts tests.
  CItemData* AddItem(uint32_t vnum, uint8_t type, uint8_t subType, int32_t value3 = 0,
                     uint8_t refineBonus = 0);

  CFlatMap map;
  CRecordingPlayer player;
  CTestApplication application;
  CTestMonsterTable monsters;
  CRecordingBackground background;
  CTestServerClock serverClock;
  CRecordingTextTail textTails;
  CItemManager items;
  std::unique_ptr<CPythonCharacterManager> manager;

 private:
  std::vector<actor_test::SMotionSpec> m_motions;
};

}  // namespace character_test
