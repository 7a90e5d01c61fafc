// Fly scripts: defaults, required keys, attach groups, effect names relative to the script, the writer
// and reading back what it wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Paths.h"
#include "effect/EffectManager.h"
#include "effect/FlyingData.h"
#include "effect/tests/EffectFiles.h"
#include "effect/tests/EffectTestSupport.h"
#include "effect/tests/FlyTestSupport.h"

namespace {

// Puts two tiny effect files into the fly folder, so a bare effect name resolves only for a script
// lying directly in that folder. One data object serves a whole test, and several loads may run on
// it one after the other.
struct FlyingDataTest : ::testing::Test {
  SEffectFiles files;
  CTestEffectClock clock;
  CEffectManager effects;
  CFlyingData data;

  FlyingDataTest() {
    files.AddText("fly/arrow.mse", "BoundingSphereRadius 0\n");
    files.AddText("fly/bomb.mse", "BoundingSphereRadius 0\n");
  }
  // The data is emptied while the effect manager is still filled, so nothing it clears can reach
  // into a destroyed manager. The members themselves go afterwards in reverse order of
  // declaration, the data first.
  ~FlyingDataTest() override {
    data.Reset();
    effects.Destroy();
  }

  // The name does more than store the text: its folder is put in front of the relative effect
  // names in the script. A test moves that folder by passing another name.
  bool Load(const std::string& text, const char* name = "fly/a.msf") {
    files.AddText(name, text);
    return data.LoadScriptFile(name);
  }
};

// The body has to end with a line break, because the closing brace follows it directly. Another
// group name gives a group the loader does not take for an attachment.
std::string AttachGroup(const std::string& body, const char* name = "AttachData") {
  return std::string("Group ") + name + "\n{\n" + body + "}\n";
}

}  // namespace

// FlyScript supplies the velocity and the range, here 300 and 800. The values checked after those
// two come from loading without their keys.
TEST_F(FlyingDataTest, ScriptWithOnlyTheRequiredKeysTakesTheDefaultsButNoTurnLimit) {
  ASSERT_TRUE(Load(FlyScript(300, 800)));
  EXPECT_EQ(data.m_fileName, "fly/a.msf");
  EXPECT_FLOAT_EQ(data.m_initialVelocity, 300.0f);
  EXPECT_FLOAT_EQ(data.m_range, 800.0f);
  EXPECT_FALSE(data.m_spreading);
  EXPECT_FALSE(data.m_homing);
  EXPECT_FLOAT_EQ(data.m_bombRange, 10.0f);
  EXPECT_EQ(data.m_bombEffectCRC, 0u);
  EXPECT_EQ(data.m_pierceCount, 0);
  // Unlike a reset object (3), a script without the key has no turn limit at all.
  EXPECT_FLOAT_EQ(data.m_homingMaxAngle, 0.0f);
  EXPECT_EQ(data.GetAttachDataCount(), 0u);
  // An object that never loaded anything has a turn limit of 3, so the 0 above is set by loading
  // and not left over from construction.
  CFlyingData fresh;
  EXPECT_FLOAT_EQ(fresh.m_homingMaxAngle, 3.0f);
  EXPECT_FLOAT_EQ(fresh.m_initialVelocity, 200.0f);
  EXPECT_FLOAT_EQ(fresh.m_range, 500.0f);
}

TEST_F(FlyingDataTest, MissingRequiredKeysOrFileFail) {
  EXPECT_FALSE(Load("Range 100\nGravity -5\n"));
  EXPECT_FALSE(Load("InitialVelocity 100\nGravity -5\n"));
  EXPECT_FLOAT_EQ(data.m_gravity, -5.0f);  // read before the missing range
  EXPECT_FALSE(data.LoadScriptFile("fly/missing.msf"));
  // Both required keys are present here, so the group that is never closed is what makes the load
  // fail.
  EXPECT_FALSE(Load("InitialVelocity 100\nRange 100\nGroup AttachData\n{\nType 1\n"));
}

TEST_F(FlyingDataTest, FlagsNumbersAndVectors) {
  ASSERT_TRUE(Load(FlyScript(100, 200,
                             "SpreadingFlag 1\nMaintainParallelFlag 0\nConeAngle 15\nRollAngle 30\n"
                             "AngularVelocity 1 2 3\nGravity -9\nHitOnBackground 4294967296\nHitOnAnotherMonster 2\n"
                             "PierceCount 3\nBombRange 25\nHomingFlag 1\nHomingStartTime 0.5\nHomingMaxAngle 5\n"
                             "Acceleration 1 2\n")));
  EXPECT_TRUE(data.m_spreading);
  EXPECT_FALSE(data.m_maintainParallel);
  EXPECT_FLOAT_EQ(data.m_angularVelocity.z, 3.0f);
  // A flag is read as a 64-bit number cut to 32 bits: 2^32 reads as 0.
  EXPECT_FALSE(data.m_hitOnBackground);
  // The script says 2, so a flag counts as set for a number other than 1 too.
  EXPECT_TRUE(data.m_hitOnAnotherMonster);
  EXPECT_EQ(data.m_pierceCount, 3);
  EXPECT_FLOAT_EQ(data.m_homingStartTime, 0.5f);
  EXPECT_FLOAT_EQ(data.m_homingMaxAngle, 5.0f);
  // Two values are not an acceleration.
  EXPECT_FLOAT_EQ(data.m_acceleration.x, 0.0f);
}

TEST_F(FlyingDataTest, AttachGroupsAndEffectNames) {
  // The misnamed group writes to stderr although the load succeeds, so the message has to be
  // captured to be checked.
  testing::internal::CaptureStderr();
  // Of the five groups, the first, fourth and fifth survive as indices 0, 1 and 2. The second has
  // no type and the third is called Attach, so neither takes up an index.
  ASSERT_TRUE(Load(FlyScript(100, 200,
                             "BombEffect \"bomb.mse\"\n" +
                                 AttachGroup("Type 1\nFlyType 3\nAttachFile \"arrow.mse\"\nPeriod 0\nAmplitude 4\n") +
                                 AttachGroup("FlyType 2\nAttachFile \"arrow.mse\"\n") +
                                 AttachGroup("Type 1\n", "Attach") +
                                 AttachGroup("Type 7\nAttachFile \"d:/x/y.mse\"\nTailFlag 1\nTailSize 3\nPeriod -2\n") +
                                 AttachGroup("Type 1\nTailFlag 0\nTailColor 5\nTailSize 3\n")),
                   "fly/sub/a.msf"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("CFlyingData::LoadScriptFile Wrong Data : fly/sub/a.msf"), std::string::npos) << log;

  // The bomb effect is looked for beside the script; it is not there, yet its key is kept.
  EXPECT_EQ(data.m_bombEffectName, "fly/sub/bomb.mse");
  // The key is computed from the full name after the script's folder was put in front, and loading
  // keeps it for a missing effect. SetBombEffect differs: it leaves the key at 0 when the effect
  // cannot be loaded.
  EXPECT_EQ(data.m_bombEffectCRC, GetEffectNameCRC("fly/sub/bomb.mse"));

  ASSERT_EQ(data.GetAttachDataCount(), 3u);  // no type: skipped silently; misnamed: logged and skipped
  const CFlyingData::SAttachData& sine = data.GetAttachData(0);
  EXPECT_EQ(sine.pathType, 3u);
  EXPECT_EQ(sine.fileName, "fly/sub/arrow.mse");
  // The script's period of 0 becomes 1, and so does the -2 of the next attachment: a period that
  // is not positive is replaced.
  EXPECT_FLOAT_EQ(sine.period, 1.0f);
  EXPECT_FLOAT_EQ(sine.amplitude, 4.0f);
  EXPECT_FALSE(sine.tail);
  const CFlyingData::SAttachData& drive = data.GetAttachData(1);
  // The type number is stored as written, and the group is kept with it.
  EXPECT_EQ(drive.type, 7u);
  EXPECT_EQ(drive.fileName, "d:/x/y.mse");
  EXPECT_TRUE(drive.tail);
  // With the tail flag on, missing tail keys get defaults: opaque white and a length of 1. The
  // size of 3 comes from the script.
  EXPECT_EQ(drive.tailColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(drive.tailLength, 1.0f);
  EXPECT_FLOAT_EQ(drive.tailSize, 3.0f);
  EXPECT_FLOAT_EQ(drive.period, 1.0f);
  // Without the tail flag the tail keys are not read.
  const CFlyingData::SAttachData& plain = data.GetAttachData(2);
  EXPECT_EQ(plain.tailColor, 0u);
  EXPECT_FLOAT_EQ(plain.tailSize, 0.0f);
}

// Round trip: fill an object in code, write it to a real folder, then load the text under another
// folder name and compare the fields.
TEST_F(FlyingDataTest, WrittenScriptReadsBackRelativeToItsFolder) {
  char folderTemplate[] = "/tmp/qv_msfXXXXXX";
  // mkdtemp replaces the six X characters in place, which is why the template is a writable array
  // and not a string literal.
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;

  CFlyingData written;
  written.m_spreading = true;
  written.m_initialVelocity = 321.5f;
  written.m_coneAngle = 12.0f;
  written.m_angularVelocity = {1, 2, 3};
  written.m_gravity = -7.25f;
  written.m_hitOnAnotherMonster = true;
  written.m_pierceCount = 2;
  written.m_collisionSphereRadius = 9.0f;
  written.m_bombRange = 30.0f;
  // This name lies in the folder the script is saved to, so it is written as plain bomb.mse and
  // can follow the script to another folder.
  written.m_bombEffectName = folder + "/bomb.mse";
  written.m_homing = true;
  written.m_homingMaxAngle = 4.0f;
  written.m_range = 1500.0f;
  written.m_acceleration = {0, -10, 5};
  written.AddAttachData(CFlyingData::ATTACH_PATH_SWELL, (folder + "/arrow.mse").c_str(), 45.0f, 0.5f, 8.0f);
  // The second number goes by the path type: for the swell path above it reads back as the period
  // 0.5, for the offset path as the distance 6.
  const size_t tailed = written.AddAttachData(CFlyingData::ATTACH_PATH_OFFSET, "other/arrow.mse", 0.0f, 6.0f, 0.0f);
  written.DuplicateAttachData(tailed);
  written.RemoveAttachData(tailed);  // the duplicate, now last, keeps the order of the rest
  ASSERT_EQ(written.GetAttachDataCount(), 2u);
  // Index 1 is the duplicate. The list was swell, offset, copy, and removing index 1 moved the
  // copy down from 2.
  written.GetAttachData(1).tail = true;
  written.GetAttachData(1).tailRectangle = true;

  const std::string path = folder + "/out.msf";
  ASSERT_TRUE(written.SaveScriptFile(path.c_str()));
  // Saving does not create folders, so a path through one that does not exist reports failure.
  EXPECT_FALSE(written.SaveScriptFile((folder + "/no/such/folder/out.msf").c_str()));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("BombEffect              \"bomb.mse\"\n"), std::string::npos) << text.str();
  // White is also the default when the key is absent, so the value read back further down could
  // not show that the colour was written; the text does.
  EXPECT_NE(text.str().find("    TailColor     4294967295d\n"), std::string::npos) << text.str();
  std::remove(path.c_str());
  RemoveDirectoryTree(folder.c_str());
  written.Reset();

  // The text is stored as fly/out.msf, so its relative names now resolve against fly and no longer
  // against the temporary folder.
  ASSERT_TRUE(Load(text.str(), "fly/out.msf"));
  EXPECT_TRUE(data.m_spreading);
  EXPECT_FLOAT_EQ(data.m_initialVelocity, 321.5f);
  EXPECT_FLOAT_EQ(data.m_coneAngle, 12.0f);
  EXPECT_FLOAT_EQ(data.m_angularVelocity.y, 2.0f);
  EXPECT_FLOAT_EQ(data.m_gravity, -7.25f);
  EXPECT_TRUE(data.m_hitOnAnotherMonster);
  EXPECT_EQ(data.m_pierceCount, 2);
  EXPECT_FLOAT_EQ(data.m_collisionSphereRadius, 0.0f);  // written, never read
  EXPECT_FLOAT_EQ(data.m_bombRange, 30.0f);
  EXPECT_EQ(data.m_bombEffectName, "fly/bomb.mse");
  EXPECT_EQ(data.m_bombEffectCRC, GetEffectNameCRC("fly/bomb.mse"));
  EXPECT_TRUE(data.m_homing);
  EXPECT_FLOAT_EQ(data.m_homingMaxAngle, 4.0f);
  EXPECT_FLOAT_EQ(data.m_range, 1500.0f);
  EXPECT_FLOAT_EQ(data.m_acceleration.z, 5.0f);
  ASSERT_EQ(data.GetAttachDataCount(), 2u);
  const CFlyingData::SAttachData& swell = data.GetAttachData(0);
  EXPECT_EQ(swell.fileName, "fly/arrow.mse");
  EXPECT_EQ(swell.pathType, 4u);
  EXPECT_FLOAT_EQ(swell.roll, 45.0f);
  EXPECT_FLOAT_EQ(swell.period, 0.5f);
  EXPECT_FLOAT_EQ(swell.amplitude, 8.0f);
  EXPECT_FALSE(swell.tail);
  const CFlyingData::SAttachData& offset = data.GetAttachData(1);
  // The name other/arrow.mse was outside the save folder and was written unchanged; on reading it
  // is treated as relative like the rest.
  EXPECT_EQ(offset.fileName, "fly/other/arrow.mse");
  EXPECT_FLOAT_EQ(offset.distance, 6.0f);
  EXPECT_TRUE(offset.tail);
  EXPECT_TRUE(offset.tailRectangle);
  EXPECT_EQ(offset.tailColor, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(offset.tailLength, 1.0f);
  EXPECT_FLOAT_EQ(offset.tailSize, 10.0f);
}

// The name is lowercased and its backslashes become slashes before the key is computed, so
// different spellings of one file share a key.
TEST_F(FlyingDataTest, BombEffectSetByNameIsNormalisedAndKeyedOnlyWhenItLoads) {
  data.SetBombEffect("FLY\\Bomb.MSE");
  EXPECT_EQ(data.m_bombEffectName, "fly/bomb.mse");
  EXPECT_EQ(data.m_bombEffectCRC, GetEffectNameCRC("fly/bomb.mse"));
  testing::internal::CaptureStderr();
  data.SetBombEffect("fly/none.mse");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(data.m_bombEffectCRC, 0u);
  // A name that loads is set again first; the failed one already left the key at 0, and Reset
  // would have had nothing to clear.
  data.SetBombEffect("fly/bomb.mse");
  data.Reset();
  EXPECT_EQ(data.m_bombEffectCRC, 0u);
  EXPECT_TRUE(data.m_bombEffectName.empty());
}
