#pragma once
// The player among characters of the test race, with the input around it replaced: a mouse, screen,
// keys, picked character, ground point and camera the test sets; and the ground items kept by the real
// ground-item list over recording surroundings (heights, effects, name tails, sounds, the frame clock).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actor/tests/fixture/ModelFixture.h"
#include "player/PlayerInputServices.h"
#include "player/PythonItem.h"
#include "player/tests/PlayerTestSupport.h"
#include "render/Camera.h"

namespace playertest {

class CTestInput : public IPlayerInput {
 public:
  void GetMousePosition(int32_t* x, int32_t* y) override { *x = mouseX, *y = mouseY; }
  void GetScreenSize(int32_t* w, int32_t* h) override { *w = width, *h = height; }
  bool IsKeyPressed(int32_t key) override { return keys.count(key) != 0; }
  float GetFrameTime() override { return frameTime; }
  bool GetPickedActorVID(uint32_t* vid) override {
    if (!picked) return false;
    *vid = picked;
    return true;
  }
  bool GetPickingPoint(Vector3* point) override {
    if (!hasGround) return false;
    *point = Vector3{ground.x, -ground.y, ground.z};  // the world's y, as the background answers
    return true;
  }
  bool IsMapLoaded() override { return mapLoaded; }
  bool IsBlockedAt(int32_t x, int32_t y) override { return blocked && blocked(x, y); }
  void ChangeCursorShape(int32_t shape) override { cursor.push_back("shape " + std::to_string(shape)); }
  void SetCursorVisible(bool visible) override { cursor.push_back(visible ? "show" : "hide"); }
  bool IsSoftwareCursor() override { return softwareCursor; }
  CCamera* GetCurrentCamera() override { return camera; }

  int32_t mouseX = 0, mouseY = 0, width = 800, height = 600;
  std::set<int32_t> keys;
  float frameTime = 1.0f / 60.0f;
  uint32_t picked = 0;
  bool hasGround = false;
  Vector3 ground;  // in the characters' pixel convention
  bool mapLoaded = true;
  std::function<bool(int32_t, int32_t)> blocked;
  bool softwareCursor = false;
  CCamera* camera = nullptr;
  std::vector<std::string> cursor;
};

class CRecordingSurroundings : public IGroundItemSurroundings {
 public:
  float GetHeight(float x, float y) override { return height ? height(x, y) : 0.0f; }
  bool GetTerrainNormal(int32_t, int32_t, Vector3* n) override {
    if (!hasNormal) return false;
    *n = normal;
    return true;
  }
  uint32_t RegisterEffect(const char* fileName) override {
    calls.push_back(std::string("RegisterEffect(") + fileName + ")");
    return 4711;
  }
  uint32_t CreateEffect(uint32_t id, const Vector3& p, const Vector3& r) override {
    calls.push_back("CreateEffect(" + std::to_string(id) + ", " + CRecordingEffects::Text(p) + ", " +
                    CRecordingEffects::Text(r) + ")");
    liveEffects.insert(++lastEffect);
    return lastEffect;
  }
  void DestroyEffectInstance(uint32_t index) override {
    calls.push_back("DestroyEffectInstance(" + std::to_string(index) + ")");
    liveEffects.erase(index);
  }
  void RegisterItemTextTail(uint32_t vid, const std::string& text, CGraphicObjectInstance*) override {
    tails[vid] = text;
  }
  void DeleteItemTextTail(uint32_t vid) override { tails.erase(vid); }
  void SetItemTextTailOwner(uint32_t vid, const std::string& name) override { owners[vid] = name; }
  uint32_t PickItemTextTail(int32_t, int32_t) override { return pickedTail; }
  void PlaySound2D(const std::string& fileName) override { sounds.push_back("2D " + fileName); }
  void PlaySound3D(const Vector3& p, const std::string& fileName) override {
    sounds.push_back("3D " + fileName + " " + CRecordingEffects::Text(p));
  }
  uint32_t GetNowMSec() override { return now; }
  void GetCursorPosition(int32_t* x, int32_t* y) override { *x = *y = 0; }

  std::function<float(float, float)> height;
  bool hasNormal = false;
  Vector3 normal;
  uint32_t lastEffect = 0;
  std::set<uint32_t> liveEffects;
  std::vector<std::string> calls;
  std::map<uint32_t, std::string> tails;
  std::map<uint32_t, std::string> owners;
  uint32_t pickedTail = CPythonItem::kNoItem;
  std::vector<std::string> sounds;
  uint32_t now = 0;
};

// The bag every item without a model of its own drops as: a box of 40 units.
inline void AddDropModels(character_test::CCharacterFixture& world) {
  const std::vector<uint8_t> bag = model_fixture::PropFile(40.0f);
  world.files.Add(CItemData::kBagModelFileName, std::string(bag.begin(), bag.end()));
}

// The player with the input and the ground items installed, and a main character that can be a player
// character of the test race.
class PlayerInputFixture : public PlayerWorldFixture {
 protected:
  PlayerInputFixture() {
    AddDropModels(world);
    world.MakeWalkingMotions(100.0f);
    // The player race gets one combo step, so that attack input starts an attack, and the fishing motions.
    CRaceData* race = nullptr;
    EXPECT_TRUE(world.races->GetRaceDataPointer(character_test::CCharacterFixture::kPlayerRace, &race));
    if (race) {
      race->ReserveComboAttack(MOTION_MODE_GENERAL, 0, 1);
      race->RegisterCombo(MOTION_MODE_GENERAL, 0, 0, MOTION_COMBO_ATTACK_1);
      AddMotions(*race, {MOTION_FISHING_THROW, 27, 28, 29, 30, MOTION_FISHING_FAIL});
    }
    SetPlayerInput(&input);
    groundItems = std::make_unique<CPythonItem>(surroundings);
    SetGroundItemServices(groundItems.get());
  }
  ~PlayerInputFixture() override {
    SetGroundItemServices(nullptr);
    groundItems.reset();
    SetPlayerInput(nullptr);
  }

  // Further motions of the test race, each playing the fixture's short animation.
  void AddMotions(CRaceData& race, std::initializer_list<uint16_t> motions) {
    const std::string file = std::string(actor_test::CActorFixture::kFolder) + "m" +
                             std::to_string(MOTION_MODE_GENERAL) + "_37_0.msa";
    for (uint16_t motion : motions)
      ASSERT_NE(race.RegisterMotionData(MOTION_MODE_GENERAL, motion, file.c_str(), 100), nullptr);
    world.files.Settle();
  }
  CInstanceBase* AddPC(uint32_t vid, int32_t x = 0, int32_t y = 0, const std::string& name = "") {
    CInstanceBase::SCreateData data = character_test::CCharacterFixture::Record(
        vid, CInstanceBase::TYPE_PC, character_test::CCharacterFixture::kPlayerRace, x, y);
    if (!name.empty()) data.name = name;
    CInstanceBase* instance = world.manager->CreateInstance(data);
    EXPECT_NE(instance, nullptr);
    return instance;
  }
  CInstanceBase* AddMainPC(uint32_t vid, int32_t x = 0, int32_t y = 0) {
    CInstanceBase* main = AddPC(vid, x, y, "Hero");
    player->SetMainCharacterIndex(vid);
    player->SetName("Hero");
    return main;
  }
  CInstanceBase* AddOfType(uint32_t vid, uint8_t type, uint32_t race, int32_t x, int32_t y) {
    world.ShareRace(race);
    CInstanceBase* instance =
        world.manager->CreateInstance(character_test::CCharacterFixture::Record(vid, type, race, x, y));
    EXPECT_NE(instance, nullptr);
    if (instance) instance->SetVirtualNumber(race);
    return instance;
  }
  // One player update after the frame clock moved.
  void Step(float seconds = 1.0f / 60.0f) {
    world.Frame(seconds);
    clock.msec += static_cast<uint32_t>(seconds * 1000.0f + 0.5f);
    input.frameTime = seconds;
    player->Update();
  }
  std::vector<std::string> SentLike(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& call : Sent())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }

  CTestInput input;
  CRecordingSurroundings surroundings;
  std::unique_ptr<CPythonItem> groundItems;
};

}  // namespace playertest
