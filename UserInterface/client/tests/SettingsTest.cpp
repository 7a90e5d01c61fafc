// The settings file "configs/client" and "interface.cfg": reading rules, first run, writing back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UserInterface/PythonSystem.h"
#include "UserInterface/client/tests/ShellTestSupport.h"

namespace {

using shelltest::ReadFile;
using shelltest::ScopedWorkFolder;
using shelltest::WriteFile;

// A display with fixed answers, so the expected sizes do not depend on the machine. The work area
// is 40 lower than the screen, which lets a test tell from the height, 1040 or 1080, which of the
// two rectangles was used.
class FakeDisplay : public IDisplayInfo {
 public:
  // Empty unless a test fills it; the position in the vector is the index that GetMode is asked
  // for.
  std::vector<SDisplayMode> modes;
  SDisplayMode current{1920, 1080, 32, 60};
  bool GetCurrentMode(SDisplayMode* out) override {
    *out = current;
    return true;
  }
  bool GetMode(int32_t index, SDisplayMode* out) override {
    // The sign is checked before the cast, as -1 turned into size_t would be a huge index. The
    // false past the end tells a caller that the list is over.
    if (index < 0 || size_t(index) >= modes.size()) return false;
    *out = modes[size_t(index)];
    return true;
  }
  SDisplayRect GetScreen() override { return {0, 0, 1920, 1080}; }
  SDisplayRect GetWorkArea() override { return {0, 0, 1920, 1040}; }
};

// One settings file and what must hold after it is read; the name appears in the message when a
// check fails.
struct LoadCase {
  const char* name;
  std::string file;
  std::function<void(const CPythonSystem&)> check;
};

TEST(SettingsFile, ReadingRules) {
  using S = CPythonSystem;
  // Rows without a longer check follow the same rules of repair. Shadow distances go to the
  // nearest 500, halves upward, within 2000 to 15000: 2001 gives 2000, 2250 gives 2500, 99999
  // gives 15000 and 0 gives 2000. Old volume keys are turned into percent, so 0.5 becomes 50 and
  // step 3 of the music 40. A percentage above 100 is cut to 100, and one with letters stuck to it
  // counts as 0.
  const LoadCase cases[] = {
      {"small windowed size grows to the minimum", "WIDTH 800\nHEIGHT 600\nWINDOWED 1\nFULL_WINDOWED 0\n",
       [](const S& s) {
         EXPECT_EQ(s.GetConfig().width, 1024u);
         EXPECT_EQ(s.GetConfig().height, 768u);
       }},
      {"full windowed keeps the requested mode, window takes the screen",
       "WIDTH 800\nHEIGHT 600\nWINDOWED 1\nFULL_WINDOWED 1\n",
       [](const S& s) {
         // The size from the file is kept apart from the size in use, so the wish for 800 is not
         // lost while the window covers the screen.
         EXPECT_EQ(s.GetRequestedMode().width, 800u);
         EXPECT_EQ(s.GetConfig().width, 1920u);
         EXPECT_EQ(s.GetConfig().height, 1080u);
       }},
      {"full windowed with task bar takes the work area",
       "WIDTH 800\nHEIGHT 600\nWINDOWED 1\nFULL_WINDOWED 1\nFULL_WINDOWEDT 1\n",
       [](const S& s) { EXPECT_EQ(s.GetConfig().height, 1040u); }},
      {"shadow level alone", "SHADOW_LEVEL 1\n",
       [](const S& s) {
         EXPECT_EQ(s.GetConfig().shadowType, 2);
         EXPECT_EQ(s.GetConfig().shadowQuality, 0);
       }},
      {"shadow level with a type", "SHADOW_LEVEL 1\nSHADOW_TYPE 1\n",
       [](const S& s) {
         // An explicit type wins over the one the level implies, which was 2 in the case before.
         // The level then reads 2 although the file says 1, so it is not simply the number from
         // the file.
         EXPECT_EQ(s.GetConfig().shadowType, 1);
         EXPECT_EQ(s.GetConfig().shadowQuality, 0);
         EXPECT_EQ(s.GetConfig().shadowLevel, 2);
       }},
      {"shadow distance 2001", "SHADOW_DISTANCE 2001\n", [](const S& s) { EXPECT_EQ(s.GetConfig().shadowDistance, 2000); }},
      {"shadow distance 2250", "SHADOW_DISTANCE 2250\n", [](const S& s) { EXPECT_EQ(s.GetConfig().shadowDistance, 2500); }},
      {"shadow distance 99999", "SHADOW_DISTANCE 99999\n", [](const S& s) { EXPECT_EQ(s.GetConfig().shadowDistance, 15000); }},
      {"shadow distance 0", "SHADOW_DISTANCE 0\n", [](const S& s) { EXPECT_EQ(s.GetConfig().shadowDistance, 2000); }},
      {"legacy music fraction", "MUSIC_VOLUME 0.5\n", [](const S& s) { EXPECT_EQ(s.GetConfig().musicVolume, 50); }},
      {"legacy music step", "MUSIC_VOLUME 3\n", [](const S& s) { EXPECT_EQ(s.GetConfig().musicVolume, 40); }},
      {"legacy voice step", "VOICE_VOLUME 2\n", [](const S& s) { EXPECT_EQ(s.GetConfig().soundVolume, 40); }},
      {"percent above 100", "MUSIC_VOLUME_PERCENT 150\n", [](const S& s) { EXPECT_EQ(s.GetConfig().musicVolume, 100); }},
      {"percent with trailing letters", "SOUND_VOLUME_PERCENT 12x\n",
       [](const S& s) { EXPECT_EQ(s.GetConfig().soundVolume, 0); }},
      {"field music in capitals accepted", "FIELD_MUSIC town.MP3\n",
       [](const S& s) { EXPECT_STREQ(s.GetConfig().fieldMusic, "town.MP3"); }},
      {"field music with a folder ignored", "FIELD_MUSIC first.mp3\nFIELD_MUSIC bgm/town.mp3\nFIELD_MUSIC a.wav\n",
       [](const S& s) { EXPECT_STREQ(s.GetConfig().fieldMusic, "first.mp3"); }},
      {"antialiasing snaps", "ANTIALIASING 7\nFPS_LIMIT -5\n",
       [](const S& s) {
         // Values outside the permitted ones are moved, not refused: 7 samples become 4, and a
         // negative frame limit becomes 0.
         EXPECT_EQ(s.GetConfig().antialiasing, 4);
         EXPECT_EQ(s.GetConfig().fpsLimit, 0);
       }},
      // A blank line no longer ends the reading: a hand-edited file keeps what follows it.
      {"blank line is skipped", "GAMMA 1\n\n   \nVISIBILITY 2\n",
       [](const S& s) {
         EXPECT_EQ(s.GetConfig().gamma, 1);
         EXPECT_EQ(s.GetConfig().visibility, 2u);
       }},
      {"keys ignore case and later lines win", "gamma 1\nGaMmA 4\n", [](const S& s) { EXPECT_EQ(s.GetConfig().gamma, 4); }},
      {"an empty value is skipped", "SAVE_ID\nIS_SAVE_ID 1\n",
       [](const S& s) {
         EXPECT_STREQ(s.GetConfig().saveID, "");
         EXPECT_EQ(s.GetConfig().isSaveID, 1);
       }},
      // A text is kept whole or not at all; a long line is one setting, however long.
      {"a saved id longer than the settings keep is forgotten, not cut", "SAVE_ID abcdefghijklmnopqrstuvwxyz\n",
       [](const S& s) { EXPECT_STREQ(s.GetConfig().saveID, ""); }},
      {"a saved id with blanks inside comes back whole", "SAVE_ID\t\tann lee  of  x \r\nGAMMA 1\n",
       [](const S& s) {
         // The tabs after the key, the blank at the end and the carriage return are dropped, while
         // double blanks inside the text stay.
         EXPECT_STREQ(s.GetConfig().saveID, "ann lee  of  x");
         EXPECT_EQ(s.GetConfig().gamma, 1);
       }},
      {"a saved id with '=' comes back whole", "SAVE_ID a=b\n", [](const S& s) { EXPECT_STREQ(s.GetConfig().saveID, "a=b"); }},
      {"the tail of a long line is no setting of its own",
       "GAMMA 1\nSAVE_ID " + std::string(247, 'x') + "GAMMA 4\nFIELD_MUSIC " + std::string(243, 'm') +
           "VISIBILITY 1\n",
       [](const S& s) {
         // The filler is measured: "SAVE_ID " and 247 letters make 255 characters, as do
         // "FIELD_MUSIC " and 243. A reader that took lines in pieces of 255 would find "GAMMA 4"
         // and "VISIBILITY 1" at the start of the next piece and obey them. Visibility therefore
         // stays at 3, the value it has when the file sets none.
         EXPECT_EQ(s.GetConfig().gamma, 1);
         EXPECT_EQ(s.GetConfig().visibility, 3u);
         EXPECT_STREQ(s.GetConfig().saveID, "");
         EXPECT_STREQ(s.GetConfig().fieldMusic, "");
       }},
      {"numbers read their first word", "MUSIC_VOLUME_PERCENT 35 percent\nGAMMA 2 or so\n",
       [](const S& s) {
         EXPECT_EQ(s.GetConfig().musicVolume, 35);
         EXPECT_EQ(s.GetConfig().gamma, 2);
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, and the file is written before the system is made,
    // because the constructor does the reading. The display is declared first so that it outlives
    // the system that holds its address.
    ScopedWorkFolder folder;
    WriteFile("configs/client", c.file);
    FakeDisplay display;
    CPythonSystem system(&display);
    EXPECT_FALSE(system.IsFirstRun());
    c.check(system);
  }
}

// With no file, the settings come from the display: the work area's 1920 by 1040 and the current
// 60 Hz. SaveConfig must refuse and leave no file behind until SaveInitialConfig has written the
// first one.
TEST(SettingsFile, FirstRunWritesOnlyAfterTheInitialSave) {
  ScopedWorkFolder folder;
  FakeDisplay display;
  CPythonSystem system(&display);
  EXPECT_TRUE(system.IsFirstRun());
  EXPECT_EQ(system.GetWindowMode(), 1);
  EXPECT_EQ(system.GetConfig().width, 1920u);
  EXPECT_EQ(system.GetConfig().height, 1040u);
  EXPECT_EQ(system.GetConfig().frequency, 60u);
  EXPECT_FALSE(system.SaveConfig());
  EXPECT_FALSE(shelltest::fs::exists("configs/client"));
  EXPECT_TRUE(system.SaveInitialConfig());
  EXPECT_TRUE(shelltest::fs::exists("configs/client"));
}

TEST(SettingsFile, WrittenFileReadsBackToTheSameBytes) {
  ScopedWorkFolder folder;
  WriteFile("configs/client",
            "WIDTH 1280\nHEIGHT 800\nWINDOWED 1\nSHOW_DAMAGE 0\nALWAYS_VIEW_NAME 0\nFIELD_MUSIC town.mp3\n"
            "SAVE_ID player\nIS_SAVE_ID 1\nMUSIC_VOLUME_PERCENT 35\nPRE_LOADING_DELAY_TIME 7\n");
  FakeDisplay display;
  std::string first;
  {
    // The inner block ends the first system before the second one is made, so the second can know
    // the settings only from the file.
    CPythonSystem system(&display);
    ASSERT_TRUE(system.SaveConfig());
    first = ReadFile("configs/client");
  }
  // The tabs are part of the expected text, so a change to the columns of the written file fails
  // here.
  EXPECT_NE(first.find("SHOW_DAMAGE\t\t0\n"), std::string::npos);
  EXPECT_EQ(first.find("VIEW_CHAT"), std::string::npos) << "flags on by default are written only when off";
  EXPECT_NE(first.find("WIDTH\t\t\t\t\t\t1280\n"), std::string::npos);
  EXPECT_NE(first.find("PRE_LOADING_DELAY_TIME\t\t7\n"), std::string::npos);
  CPythonSystem again(&display);
  // A flag missing from the file reads as on. That is why leaving out the flags that are on loses
  // nothing, and why SHOW_DAMAGE, being off, has to be written.
  EXPECT_TRUE(again.GetConfig().viewChat);
  EXPECT_FALSE(again.GetConfig().showDamage);
  ASSERT_TRUE(again.SaveConfig());
  EXPECT_EQ(ReadFile("configs/client"), first);
}

TEST(SettingsFile, InterfaceStatusFileAndIndexes) {
  ScopedWorkFolder folder;
  FakeDisplay display;
  // 30 bytes: the first record whole, the second's first two values, and half a value that is ignored.
  std::string bytes(30, '\0');
  // A record is five 32-bit values, 20 bytes. Setting the low byte of each gives the values 1 to 7
  // in little-endian order: the fifth ends record 0, and the seventh, at byte 24, is value 1 of
  // record 1.
  for (int i = 0; i < 7; ++i) bytes[size_t(i) * 4] = char(i + 1);
  // Byte 28 begins a value of which only two bytes exist. Had the reader taken it, value 2 of
  // record 1 would be 9 and not 0.
  bytes[28] = 9;
  WriteFile("interface.cfg", bytes);
  CPythonSystem system(&display);
  EXPECT_TRUE(system.IsInterfaceConfig());
  EXPECT_EQ(system.GetInterfaceStatus(0)->values[4], 5);
  EXPECT_EQ(system.GetInterfaceStatus(1)->values[1], 7);
  EXPECT_EQ(system.GetInterfaceStatus(1)->values[2], 0);
  const int32_t values[5] = {1, 2, 3, 4, 5};
  // Valid indexes run from 0 to 9; outside them the setter refuses and the getter gives null.
  EXPECT_FALSE(system.SetInterfaceStatus(10, values));
  EXPECT_FALSE(system.SetInterfaceStatus(-1, values));
  EXPECT_EQ(system.GetInterfaceStatus(-1), nullptr);
  EXPECT_TRUE(system.SetInterfaceStatus(9, values));
  // Without a handler nothing is written.
  system.SaveInterfaceStatus();
  // Record 9 was changed in memory just before, so equal bytes prove that the file was left alone.
  EXPECT_EQ(ReadFile("interface.cfg"), bytes);
}

TEST(SettingsFile, ResolutionTableAndApplyRollBack) {
  ScopedWorkFolder folder;
  FakeDisplay display;
  // These are 25 frequencies, 50 to 74, for one size, of which the table keeps 20. Of the three
  // modes added next, 800 by 600 and the 16-bit one are left out, so two resolutions remain and
  // 1280 by 1024 has index 1.
  for (uint32_t f = 50; f < 75; ++f) display.modes.push_back({1920, 1080, 32, f});
  display.modes.push_back({800, 600, 32, 60});
  display.modes.push_back({1280, 1024, 16, 60});
  display.modes.push_back({1280, 1024, 32, 75});
  CPythonSystem system(&display);
  system.EnumerateResolutions();
  ASSERT_EQ(system.GetResolutionCount(), 2);
  EXPECT_EQ(system.GetFrequencyCount(0), 20);
  EXPECT_EQ(system.GetFrequencyCount(-1), 0);
  uint32_t frequency = 0;
  // With 20 frequencies kept, the last index is 19, so 20 is the first one refused.
  EXPECT_FALSE(system.GetFrequency(0, 20, &frequency));
  EXPECT_TRUE(system.GetFrequency(1, 0, &frequency));
  EXPECT_EQ(frequency, 75u);
  EXPECT_EQ(system.GetResolutionIndex(1280, 1024, 32), 1);

  CPythonSystem::SApplyHooks hooks;
  // The hook plays a display that refuses the new mode, which is the case where the old settings
  // must come back.
  hooks.display = [](uint32_t, uint32_t, uint32_t, uint32_t, int32_t, bool) { return false; };
  system.SetApplyHooks(hooks);
  CPythonSystem::SClientSettings wanted = system.GetConfig();
  const uint32_t before = system.GetConfig().width;
  wanted.width = 1280;
  wanted.height = 1024;
  // Flipping the window mode as well as the size makes sure that the wanted settings differ from
  // those in use, so there is a change to apply and to take back.
  wanted.windowed = !wanted.windowed;
  system.SetConfig(wanted);
  EXPECT_FALSE(system.ApplyConfig());
  EXPECT_EQ(system.GetConfig().width, before);
}

}  // namespace
