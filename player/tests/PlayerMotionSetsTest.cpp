// The player motion sets' path limit, and a class routine through the forwarding services into a real
// race manager whose motion files are served from memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actor/MotionConstants.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/RaceFixtures.h"
#include "player/PythonPlayerMotionSets.h"
#include "player/tests/MotionSetRecorder.h"

namespace motion_sets_test {

using player_test::CMotionSetRecorder;

// Keeps the order of registration, so the first path is that of the first motion the routine
// registered. The path is the fourth argument of the recorded call and must be a string, or
// std::get throws.
std::vector<std::string> MotionPaths(const std::vector<CMotionSetRecorder::SCall>& calls) {
  std::vector<std::string> paths;
  for (const auto& call : calls)
    if (call.name == "RegisterMotionData") paths.push_back(std::get<std::string>(call.args[3]));
  return paths;
}

TEST(PlayerMotionSetPath, LongPathIsRegisteredWholeAndLogged) {
  // The limit lies between 69 and 70 characters. For 69 the folder has 16 characters, 36 times w
  // and a slash, and the file part adds 16: 16 + 36 + 1 + 16. One more w makes 70, which is
  // logged, yet the path is still registered uncut.
  struct SCase {
    std::string folder;
    bool logged;
  };
  // "general/" and "wait.msa" add 16 characters.
  const SCase cases[] = {
      {"d:/drel work/pc/warrior/", false},
      {"d:/drel work/pc/" + std::string(69 - 16 - 16 - 1, 'w') + "/", false},  // 69 characters in all
      {"d:/drel work/pc/" + std::string(70 - 16 - 16 - 1, 'w') + "/", true},   // 70
      {"d:/drel work/pc/" + std::string(60, 'w') + "/", true},
  };
  for (const SCase& c : cases) {
    const std::string expected = c.folder + "general/wait.msa";
    CMotionSetRecorder recorder;
    recorder.AddRace(0);
    // Captured around this one call and with a new recorder for each case, so neither the log nor
    // the paths can come from an earlier case.
    testing::internal::CaptureStderr();
    LoadPlayerClassMotionSet(recorder, EPlayerClass::Warrior, 0, c.folder);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::vector<std::string> paths = MotionPaths(recorder.Calls());
    // Stops the test here because front() on an empty vector is undefined.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), expected);
    EXPECT_EQ(log.find(expected) != std::string::npos, c.logged) << expected.size() << ": " << log;
  }
}

// The warrior's motion scripts, each naming one animation; the dig motion's file is missing.
class PlayerMotionSetRace : public ::testing::Test {
 protected:
  static constexpr const char* kFolder = "d:/drel work/pc/warrior/";

  // The routine first runs against a recorder, only to learn which files it asks for. Those paths
  // are then served from memory, so the set of files follows the routine without a list kept by
  // hand.
  void SetUp() override {
    CMotionSetRecorder recorder;
    recorder.AddRace(0);
    LoadPlayerClassMotionSet(recorder, EPlayerClass::Warrior, 0, kFolder);
    for (const std::string& path : MotionPaths(recorder.Calls()))
      if (path != std::string(kFolder) + "general/dig.msa")
        files.Add(path, "MotionFileName \"d:/drel work/pc/warrior/motion.gr2\"\nMotionDuration 1.0\n");
    races = std::make_unique<CRaceManager>();
    // Without a recorder installed, GetPlayerMotionSetServices returns the services that forward
    // to the real race manager made above.
    SetPlayerMotionSetServices(nullptr);
  }
  // The race manager goes while the files it reads from are still there.
  void TearDown() override { races.reset(); }

  CRaceData* Race(uint32_t race) {
    CRaceData* data = nullptr;
    return races->GetRaceDataPointer(race, &data) ? data : nullptr;
  }
  // Returns one percentage for each file of the motion. An unknown mode or motion gives an empty
  // list, which is how the test sees that the dig motion was left out.
  std::vector<uint8_t> Weights(CRaceData* race, uint16_t mode, uint16_t motion) {
    const std::vector<CRaceData::SMotion>* motions = nullptr;
    std::vector<uint8_t> weights;
    if (race->GetMotionVectorPointer(mode, motion, &motions))
      for (const auto& m : *motions) weights.push_back(m.byPercentage);
    return weights;
  }
  std::vector<uint32_t> Combo(CRaceData* race, uint16_t mode, uint16_t type) {
    const std::vector<uint32_t>* combo = nullptr;
    return race->GetComboDataPointer(mode, type, &combo) ? *combo : std::vector<uint32_t>{};
  }

  actor_test::CRaceFiles files;
  std::unique_ptr<CRaceManager> races;
};

TEST_F(PlayerMotionSetRace, ClassRoutineFillsTheRaceData) {
  // The race has to exist beforehand; the next test shows that the routine does not create it.
  races->CreateRace(0);
  testing::internal::CaptureStderr();
  LoadPlayerClassMotionSet(GetPlayerMotionSetServices(), EPlayerClass::Warrior, 0, kFolder);
  const std::string log = testing::internal::GetCapturedStderr();
  CRaceData* race = Race(0);
  ASSERT_NE(race, nullptr);

  // The first wait's weight was set once its second file was there to share with.
  EXPECT_EQ(Weights(race, MOTION_MODE_GENERAL, MOTION_WAIT), (std::vector<uint8_t>{70, 30}));
  EXPECT_EQ(Weights(race, MOTION_MODE_ONEHAND_SWORD, MOTION_WAIT), (std::vector<uint8_t>{50, 50}));
  EXPECT_EQ(Weights(race, MOTION_MODE_GENERAL, 76).size(), 1u);
  EXPECT_EQ(Weights(race, MOTION_MODE_WEDDING_DRESS, MOTION_RUN).size(), 1u);
  // The missing file is logged and left out; the rest goes on.
  EXPECT_TRUE(Weights(race, MOTION_MODE_GENERAL, MOTION_DIG).empty());
  EXPECT_NE(log.find("general/dig.msa"), std::string::npos) << log;

  EXPECT_EQ(Combo(race, MOTION_MODE_GENERAL, 0), (std::vector<uint32_t>{14}));
  // The lists are compared in order as well as content: this one ends with 18, 19, 17, not in
  // rising order.
  EXPECT_EQ(Combo(race, MOTION_MODE_TWOHAND_SWORD, 2), (std::vector<uint32_t>{14, 15, 16, 18, 19, 17}));
  EXPECT_EQ(Combo(race, MOTION_MODE_HORSE_ONEHAND_SWORD, 0), (std::vector<uint32_t>{14, 15, 16}));
  const char* bone = nullptr;
  ASSERT_TRUE(race->GetAttachingBoneName(1, &bone));
  EXPECT_STREQ(bone, "equip_right_hand");
}

// Race 0 is never created here, while race 4 is the selected one. If the routine went on after
// failing to select race 0, its modes and bones would land in race 4, so both look-ups there must
// fail.
TEST_F(PlayerMotionSetRace, AbsentRaceLeavesTheRaceSelectedBeforeUntouched) {
  races->CreateRace(4);
  races->SelectRace(4);
  LoadPlayerClassMotionSet(GetPlayerMotionSetServices(), EPlayerClass::Warrior, 0, kFolder);
  CRaceData* other = Race(4);
  ASSERT_NE(other, nullptr);
  const CRaceData::SMotionModeData* mode = nullptr;
  EXPECT_FALSE(other->GetMotionModeDataPointer(MOTION_MODE_GENERAL, &mode));
  const char* bone = nullptr;
  EXPECT_FALSE(other->GetAttachingBoneName(1, &bone));
}

}  // namespace motion_sets_test
