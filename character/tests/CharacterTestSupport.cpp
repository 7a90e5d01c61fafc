#include "character/tests/CharacterTestSupport.h"

#include "actor/tests/fixture/ModelFixture.h"

namespace character_test {

CCharacterFixture::CCharacterFixture(uint32_t hardwareThreads, CPythonCharacterManager::SkinStep step) {
  ICharacterMap::Set(&map);
  IAbstractPlayer::Set(&player);
  ICharacterApplication::Set(&application);
  ICharacterMonsterTable::Set(&monsters);
  ICharacterBackground::Set(&background);
  ICharacterClock::Set(&serverClock);
  ICharacterTextTail::Set(&textTails);
  // Each entry names a motion and its length in seconds.
  m_motions = {{MOTION_WAIT, 1.0f, ""},
               {MOTION_WALK, 0.8f, ""},
               {MOTION_RUN, 0.8f, ""},
               {MOTION_DAMAGE, 0.5f, ""},
               {MOTION_DAMAGE_FLYING, 0.6f, ""},
               {MOTION_STAND_UP, 0.5f, ""},
               {MOTION_DEAD, 0.7f, ""},
               {MOTION_NORMAL_ATTACK, 1.0f, ""},
               {MOTION_SPAWN, 0.5f, ""},
               {MOTION_COMBO_ATTACK_1, 0.6f, ""},
               {37, 0.6f, ""},
               {MOTION_DIG, 0.6f, ""}};
  MakeRace(m_motions);
  race->RegisterNormalAttack(MOTION_MODE_GENERAL, MOTION_NORMAL_ATTACK);
  // A body sphere and a defending sphere 60 units up: what picking tests the mouse ray against.
  auto sphere = [](int index, int type, float radius) {
    // The index follows a fixed "0", so this names groups correctly only for single digits: 1
    // gives AttachingData01.
    return "    Group AttachingData0" + std::to_string(index) +
           "\n    {\n        AttachingDataType 1\n        IsAttaching 0\n        AttachingModelIndex 0\n"
           "        AttachingBoneName \"\"\n        CollisionType " +
           std::to_string(type) +
           "\n        SphereDataCount 1\n        Group SphereData00\n        {\n            Radius " +
           std::to_string(radius) + "\n            Position 0.0 0.0 60.0\n        }\n    }\n";
  };
  // The count must match the number of groups that follow.
  files.Add(std::string(kFolder) + "spheres.msm", "Group AttachingData\n{\n    AttachingDataCount 2\n" +
                                                      sphere(0, 1, 30.0f) + sphere(1, 3, 40.0f) + "}\n");
  EXPECT_TRUE(race->LoadRaceData((std::string(kFolder) + "spheres.msm").c_str()));
  ShareRace(kPlayerRace);
  ShareRace(kMonsterRace);
  // Earlier tests in the same process may have left effects registered.
  CInstanceBase::ClearEffectRegistry();
  CInstanceBase::ResetPerfCounters();
  manager = std::make_unique<CPythonCharacterManager>(hardwareThreads, std::move(step));
}

CCharacterFixture::~CCharacterFixture() {
  manager.reset();
  CInstanceBase::ClearEffectRegistry();
  CInstanceBase::ClearNameTables();
  CInstanceBase::ClearPVPKeys();
  ICharacterTextTail::Set(nullptr);
  ICharacterMap::Set(nullptr);
  IAbstractPlayer::Set(nullptr);
  ICharacterApplication::Set(nullptr);
  ICharacterMonsterTable::Set(nullptr);
  ICharacterBackground::Set(nullptr);
  ICharacterClock::Set(nullptr);
}

void CCharacterFixture::ShareRace(uint32_t raceNumber, CRaceManager* into) {
  CRaceManager& target = into ? *into : *races;
  target.CreateRace(raceNumber);
  CRaceData* data = nullptr;
  ASSERT_TRUE(target.GetRaceDataPointer(raceNumber, &data));
  ASSERT_TRUE(data->LoadRaceData((std::string(kFolder) + "race.msm").c_str()));
  ASSERT_TRUE(data->LoadRaceData((std::string(kFolder) + "spheres.msm").c_str()));
  std::map<std::pair<uint16_t, uint16_t>, int> variants;
  for (const actor_test::SMotionSpec& spec : m_motions) {
    // Counts repeats of the same mode and motion, so a second one reads the file ending in _1
    // where the first read _0.
    const int variant = variants[{spec.mode, spec.motion}]++;
    const std::string stem = std::string(kFolder) + "m" + std::to_string(spec.mode) + "_" +
                             std::to_string(spec.motion) + "_" + std::to_string(variant);
    data->RegisterMotionMode(spec.mode);
    ASSERT_NE(data->RegisterMotionData(spec.mode, spec.motion, (stem + ".msa").c_str(), spec.percentage),
              nullptr);
  }
  data->RegisterNormalAttack(MOTION_MODE_GENERAL, MOTION_NORMAL_ATTACK);
  files.Settle();
}

CInstanceBase::SCreateData CCharacterFixture::Record(uint32_t vid, uint8_t type, uint32_t race, int32_t x,
                                                     int32_t y) {
  CInstanceBase::SCreateData data;
  data.vid = vid;
  data.type = type;
  data.race = race;
  data.x = x;
  data.y = y;
  data.name = "name" + std::to_string(vid);
  return data;
}

CInstanceBase* CCharacterFixture::Create(uint32_t vid, uint8_t type, uint32_t race, int32_t x, int32_t y) {
  return manager->CreateInstance(Record(vid, type, race, x, y));
}

void CCharacterFixture::MakeWalkingMotions(float distance) {
  model_fixture::CModelFileBuilder b;
  b.AddBone("Bip01", -1, 0, 0, 0);
  b.AddBone("Bip01 Spine", 0, 0, 0, 60);
  // The root slides along negative y, which is the model's facing. A distance of 160 over 0.8 s
  // makes 200 units a second.
  b.AddAnimation(model_fixture::kCharacterModel, 0.8f,
                 {{"Bip01", {0.0f, 0.8f}, {0.0f, 0.0f}, {{0, 0, 0}, {0, -distance, 0}}},
                  {"Bip01 Spine", {0.0f, 0.8f}, {0.0f, 0.0f}, {}}},
                 true);
  const std::vector<uint8_t> file = b.Write();
  ReplaceMotionFile(MOTION_WALK, file);
  ReplaceMotionFile(MOTION_RUN, file);
}

void CCharacterFixture::Frame(float seconds) {
  // Rounded to whole milliseconds: a 1/60 s step counts as 17 ms, so sixty frames move these
  // clocks 1020 ms while the actor clock moves one second.
  const uint32_t ms = static_cast<uint32_t>(seconds * 1000.0f + 0.5f);
  serverClock.frameMark += ms;
  serverClock.server += ms;
  application.elapsed = seconds;
  clock.Step(seconds);
  manager->Update();
}

void CCharacterFixture::Frames(float seconds, float step) {
  // The small margin stops rounding errors in the sum from adding a frame. Only whole steps run,
  // so 0.05 s in steps of 0.02 takes three frames, 0.06 s.
  for (float t = 0.0f; t < seconds - 1e-4f; t += step) Frame(step);
}

CItemData* CCharacterFixture::AddItem(uint32_t vnum, uint8_t type, uint8_t subType, int32_t value3,
                                      uint8_t refineBonus) {
  CItemData* item = items.MakeItemData(vnum);
  // Fields that are not passed in stay zero.
  TItemProtoRecord record{};
  record.dwVnum = vnum;
  record.bType = type;
  record.bSubType = subType;
  record.alValues[3] = value3;
  record.bRefineEffectBonus = refineBonus;
  item->SetItemTableData(record);
  return item;
}

}  // namespace character_test
