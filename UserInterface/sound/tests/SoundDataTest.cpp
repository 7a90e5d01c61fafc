/*
 * Checks the sound-set text format in both directions. One test saves a list to the disk, inspects
 * the text, feeds it back through the fixture's named files and turns entries into frames; the
 * other loads small hand-written texts to pin down which errors are refused and what the output
 * list holds afterwards.
 */
#include <fstream>
#include <sstream>

#include "UserInterface/sound/SoundData.h"
#include "UserInterface/sound/tests/SoundTestSupport.h"

namespace {

class SoundDataTest : public SoundFilesFixture {
 protected:
  // Stores the text under a new name on each call, so that no case is answered with text the
  // loader keeps from an earlier one.
  bool Load(const std::string& text, std::vector<SSoundData>& out) {
    const std::string name = "sound/case" + std::to_string(++cases) + ".mss";
    files[name] = text;
    return LoadSoundInformation(name.c_str(), out);
  }
  int cases = 0;
};

TEST_F(SoundDataTest, WrittenFileReadsBackWithItsFrames) {
  std::vector<SSoundData> data;
  // 102 entries take the keys from two digits (SoundData00) to three (SoundData101). Times grow by
  // 0.05, which makes the last one 101 * 0.05 = 5.05.
  for (int i = 0; i < 102; ++i) data.push_back({0.5f * float(i) / 10.0f, "sound/effect/step" + std::to_string(i) + ".wav"});
  const std::string path = diskDir + "/motion.mss";
  ASSERT_TRUE(SaveSoundInformation(path.c_str(), data));
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str().rfind("ScriptType        CharacterSoundInformation\n\nSoundDataCount    102\nSoundData00 ", 0),
            0u);
  EXPECT_NE(text.str().find("SoundData101       5.050000 \"sound/effect/step101.wav\"\n"), std::string::npos);

  std::vector<SSoundData> read;
  ASSERT_TRUE(Load(text.str(), read));
  ASSERT_EQ(read.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_NEAR(read[i].time, data[i].time, 1e-6f);
    EXPECT_EQ(read[i].fileName, data[i].fileName);
  }
  std::vector<SSoundInstance> instances;
  // The frames stay below time * 60: 0.5 gives 29 and not 30, 1.0 gives 59, and 0.0166, just short
  // of one frame, gives 0.
  BuildSoundInstanceList({{0.5f, "a.wav"}, {0.0166f, "b.wav"}, {1.0f, "c.wav"}}, instances);
  ASSERT_EQ(instances.size(), 3u);
  // The frames the effects' and motions' reader gives for the same times.
  EXPECT_EQ(instances[0].frame, 29);
  EXPECT_EQ(instances[1].frame, 0);
  EXPECT_EQ(instances[2].frame, 59);
  EXPECT_EQ(instances[2].fileName, "c.wav");
  BuildSoundInstanceList({}, instances);  // nothing of the previous motion stays
  EXPECT_TRUE(instances.empty());

  // Saving an empty list succeeds and removes the file written above, so no sound set without
  // entries is left behind.
  ASSERT_TRUE(SaveSoundInformation(path.c_str(), {}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(SaveSoundInformation((diskDir + "/no/such/folder.mss").c_str(), data));
}

TEST_F(SoundDataTest, CountsAndEntryLinesAreChecked) {
  const struct {
    const char* what;
    const char* text;
    bool ok;
    size_t entries;
  } cases[] = {
      {"capital keys", "SOUNDDATACOUNT 2\nSOUNDDATA00 0.5 \"a.wav\"\nsounddata01 1 \"b.wav\"\n", true, 2},
      {"no entries", "ScriptType CharacterSoundInformation\nSoundDataCount 0\n", true, 0},
      {"time without digits", "SoundDataCount 1\nSoundData00 abc \"a.wav\"\n", true, 1},
      {"stray token", "SoundDataCount 1\nSoundData00 0.5 \"a.wav\" 7\n", false, 0},
      {"name missing", "SoundDataCount 1\nSoundData00 0.5\n", false, 0},
      {"entry missing", "SoundDataCount 2\nSoundData00 0.5 \"a.wav\"\n", false, 1},
      {"count missing", "SoundData00 0.5 \"a.wav\"\n", false, 0},
      {"huge count", "SoundDataCount 2147483647\nSoundData00 0.5 \"a.wav\"\n", false, 0},
      {"count past the limit", "SoundDataCount 10001\n", false, 0},
  };
  for (const auto& c : cases) {
    // The stale entry shows whether the list was touched: a refused count leaves it in place,
    // while an accepted count replaces it. A failure after that keeps the entries read so far, as
    // in "entry missing", where one of two was read.
    std::vector<SSoundData> out{{9.0f, "stale.wav"}};
    EXPECT_EQ(Load(c.text, out), c.ok) << c.what;
    const bool countRefused = std::string(c.what) == "count missing" || std::string(c.what) == "huge count" ||
                              std::string(c.what) == "count past the limit";
    EXPECT_EQ(out.size(), countRefused ? 1u : c.entries) << c.what;  // a refused count keeps the list
  }
  std::vector<SSoundData> out;
  // A time that is no number reads as 0 and does not fail the load.
  ASSERT_TRUE(Load("SoundDataCount 1\nSoundData00 abc \"a.wav\"\n", out));
  EXPECT_EQ(out[0].time, 0.0f);
  EXPECT_FALSE(LoadSoundInformation("sound/missing.mss", out));
}

}  // namespace
