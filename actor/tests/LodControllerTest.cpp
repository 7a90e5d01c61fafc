// Levels of detail: the limit from the first level's box, the level and clock rate chosen from the camera
// distances, the motion handed over on a switch, attached parts following, and the clearing rules.
#include <gtest/gtest.h>

#include "actor/LodController.h"
#include "actor/tests/ModelTestSupport.h"
#include "animation/Control.h"
#include "render/GraphicImage.h"

namespace {

// Shared setup for the level tests. The renderer is declared before the loaded files, so it is
// destroyed after them, and controllers local to a test body are gone before either.
class Lod : public testing::Test {
 protected:
  void SetUp() override {
    // Counts down so that levels[0] holds CharacterFile(4), the most detailed, and levels[3] holds
    // CharacterFile(1).
    for (int detail = 4; detail >= 1; --detail)
      levels.push_back(LoadThing(model_fixture::CharacterFile(detail), "level.gr2"));
    motion = LoadThing(model_fixture::CharacterMotionFile(), "motion.gr2");
  }
  // A controller with the `count` most detailed files, most detailed first.
  void Fill(CGrannyLODController& controller, size_t count) {
    // AddModel puts a new level at the front, so after Fill(controller, 3) levels[0] sits at index
    // 2 and levels[2] at index 0. `count` must not exceed 4, as the index is not checked.
    for (size_t i = 0; i < count; ++i) controller.AddModel(levels[i].get(), 0, nullptr);
  }

  CRecordingModelRenderer renderer;
  std::vector<std::unique_ptr<CGraphicThing>> levels;
  std::unique_ptr<CGraphicThing> motion;
};

}  // namespace

TEST_F(Lod, LevelsAreAddedAtTheFrontAndTheFirstStaysCurrent) {
  CGrannyLODController controller;
  Fill(controller, 3);
  ASSERT_EQ(controller.GetLevelCount(), 3u);
  // The first level added keeps being the current one while later ones push it back from index 0
  // to index 2.
  EXPECT_EQ(controller.GetModelIntance(), controller.GetLevelInstance(2));
  EXPECT_EQ(controller.GetLevelInstance(2)->GetModel(), levels[0]->GetModelPointer(0)) << "most detailed at the back";
  EXPECT_EQ(controller.GetLevelInstance(0)->GetModel(), levels[2]->GetModelPointer(0));
  EXPECT_FLOAT_EQ(controller.GetLODLimit(), 5000.0f) << "a character 200 units tall is small";

  auto prop = LoadThing(model_fixture::PropFile(600.0f));  // outlives the controller, as a thing's slots do
  CGrannyLODController large;
  // The limit comes from the box of the first level: this 600-unit prop gives 25000 where the
  // 200-unit character gave 5000.
  large.AddModel(prop.get(), 0, nullptr);
  EXPECT_FLOAT_EQ(large.GetLODLimit(), 25000.0f);
  large.AddModel(prop.get(), 1, nullptr);
  EXPECT_EQ(large.GetLevelCount(), 1u) << "model index 1 of a one-model file adds nothing";
  CGrannyLODController empty;
  large.AddModel(prop.get(), 0, &empty);
  EXPECT_EQ(large.GetLevelCount(), 1u) << "a skeleton controller without instance adds nothing";
}

// One row of the table below: `count` levels are filled in, `d2` and `d3` go to UpdateLODLevel in
// that order, and `level` and `rate` are the results expected. Level 0 is the coarsest and count -
// 1 the most detailed.
struct LevelCase {
  const char* name;
  size_t count;
  float limit;
  float d2, d3;
  uint8_t level;
  uint32_t rate;
};

class LodChoice : public Lod, public testing::WithParamInterface<LevelCase> {};

TEST_P(LodChoice, LevelAndClockRateFollowTheDistances) {
  const LevelCase& c = GetParam();
  CGrannyLODController controller;
  Fill(controller, c.count);
  // Replaces the limit that Fill took from the character's box, so the 25000 rows can run on the
  // same small character files.
  controller.SetLODLimit(c.limit);
  // A freshly filled controller stands at level count - 1. Rows that expect that level check that
  // nothing switches; the others check a real switch.
  controller.UpdateLODLevel(c.d2, c.d3);
  EXPECT_EQ(controller.GetLODLevel(), c.level);
  EXPECT_EQ(controller.GetModelIntance(), controller.GetLevelInstance(c.level));
  EXPECT_EQ(controller.GetUpdateRate(), c.rate);
}

// With three levels and a limit of 5000, a `d3` of 100 keeps level 2, 600 gives level 1 and 3000
// gives level 0, with the rate falling from 110 to 100 to 60. In atTheFocus a `d2` of 400 keeps
// the top level at rate 120 although `d3` is far past the limit. A single level stays at 120 even
// at 3000.
INSTANTIATE_TEST_SUITE_P(
    Distances, LodChoice,
    testing::Values(LevelCase{"smallNear", 3, 5000, 800, 600, 1, 100},
                    LevelCase{"smallFar", 3, 5000, 800, 3000, 0, 60},
                    LevelCase{"smallClose", 3, 5000, 800, 100, 2, 110},
                    LevelCase{"twoLevelsFar", 2, 5000, 800, 2000, 0, 80},
                    LevelCase{"largeMiddle", 4, 25000, 800, 10000, 2, 80},
                    LevelCase{"largeBeyondLimit", 4, 25000, 800, 30000, 0, 30},
                    LevelCase{"atTheFocus", 4, 25000, 400, 99999, 3, 120},
                    LevelCase{"oneLevelNeverSwitches", 1, 5000, 800, 3000, 0, 120}),
    [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST_F(Lod, SwitchingLevelContinuesTheMotionAndMovesAttachedParts) {
  CGrannyLODController body;
  Fill(body, 2);
  auto weaponFile = LoadThing(model_fixture::WeaponFile());
  CGrannyLODController weapon;
  weapon.AddModel(weaponFile.get(), 0, nullptr);
  // Attaching links the two controllers and also hangs the weapon's instance on the body's current
  // instance. That second link has to be renewed whenever the body changes level.
  body.AttachModelInstance(&weapon, "Bip01 R Hand");
  EXPECT_EQ(weapon.GetParentController(), &body);
  EXPECT_EQ(weapon.GetModelIntance()->GetParentModelInstance(), body.GetModelIntance());

  body.SetMotionPointer(motion->GetMotionPointer(0), 0.0f, 0, 1.0f);
  body.UpdateTime(0.25f);
  body.UpdateTime(0.25f);
  CGrannyModelInstance* detailed = body.GetModelIntance();
  // Pushes the local time, two steps of 0.25 s, to the runtime control, so the position read next
  // is 0.5 s. It is read before the switch because the switch releases this control.
  detailed->UpdateClockAtRate(120);
  const float playedTo = animation::GrannyAdvanceControlLocalClock(detailed->GetCurrentControl());
  EXPECT_NEAR(playedTo, 0.5f, 0.01f);

  // A `d3` of 3000 against the limit of 5000 selects level 0, while the body has been at level 1
  // since Fill.
  body.UpdateLODLevel(800.0f, 3000.0f);
  CGrannyModelInstance* coarse = body.GetModelIntance();
  ASSERT_NE(coarse, detailed);
  EXPECT_EQ(detailed->GetCurrentControl(), nullptr) << "the old level's control is released";
  ASSERT_NE(coarse->GetCurrentControl(), nullptr);
  // The coarse level must carry on at about 0.5 s; a motion restarted from its beginning would
  // show as a jump on screen.
  EXPECT_NEAR(animation::GrannyAdvanceControlLocalClock(coarse->GetCurrentControl()), playedTo, 1e-4f);
  EXPECT_EQ(weapon.GetModelIntance()->GetParentModelInstance(), coarse);

  // A refresh while the attached part has no instance only logs; clearing unlinks both ways.
  body.Clear();
  EXPECT_EQ(weapon.GetParentController(), nullptr);
  EXPECT_EQ(weapon.GetModelIntance()->GetParentModelInstance(), nullptr);
}

TEST_F(Lod, ClearedChildLeavesItsParentsRecords) {
  CGrannyLODController body;
  Fill(body, 1);
  auto weaponFile = LoadThing(model_fixture::WeaponFile());
  {
    // The inner scope destroys the weapon's controller while the body lives on. The weapon's file
    // is declared outside it and so outlives the controller that uses it.
    CGrannyLODController weapon;
    weapon.AddModel(weaponFile.get(), 0, nullptr);
    body.AttachModelInstance(&weapon, "Bip01 R Hand");
    body.AttachModelInstance(&weapon, "Bip01 Spine2");
    ASSERT_EQ(body.GetAttachedModelData().size(), 1u) << "attaching again replaces the record";
    EXPECT_EQ(body.GetAttachedModelData()[0].strBoneName, "Bip01 Spine2");
  }
  // The weapon's controller is gone, and with it its record; a refresh must not reach it.
  EXPECT_TRUE(body.GetAttachedModelData().empty());
  // Adds two levels in front of the existing one, which stays current at index 2. The update below
  // then switches to level 0 and refreshes attached parts, which would touch a destroyed
  // controller if its record were still there.
  Fill(body, 2);
  body.UpdateLODLevel(800.0f, 3000.0f);
}

TEST_F(Lod, MaterialChangesReachEveryLevel) {
  CModelFiles files;
  auto a = LoadThing(model_fixture::CharacterFile(2), "a/character.gr2");
  auto b = LoadThing(model_fixture::CharacterFile(1), "a/character_lod_01.gr2");
  CGrannyLODController controller;
  controller.AddModel(a.get(), 0, nullptr);
  controller.AddModel(b.get(), 0, nullptr);
  CGraphicImage* image = GetResourceAsImage("other.png");
  // The change must reach both levels, not just the current one, or a later switch of level would
  // bring the old image back. The match ignores letter case.
  controller.SetMaterialImagePointer("CHARACTER.png", image);
  for (size_t level = 0; level < 2; ++level)
    EXPECT_EQ(controller.GetLevelInstance(level)->GetMaterialPalette().GetMaterialRef(0).GetImagePointer(0), image);
}
