#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/GameFileDamage.h"
#include "tests/RecordingMessageBoxes.h"

namespace {

// What the box tells of the files reported since the last telling; "" when no box was shown.
std::string BoxText() {
  qv_test::CRecordingMessageBoxes boxes;
  TellDamagedGameFiles();
  const auto shown = boxes.Boxes();
  EXPECT_LE(shown.size(), 1u);
  if (shown.empty()) return "";
  EXPECT_STREQ(shown[0].caption.c_str(), kDamagedGameFilesCaption);
  return shown[0].text;
}

// The lines the game is asked to show, each answered as given.
std::vector<std::string> GameLines(bool shows) {
  std::vector<std::string> lines;
  TellDamagedGameFilesInTheGame([&](const std::string& line) {
    lines.push_back(line);
    return shows;
  });
  return lines;
}

std::string Numbered(int i) { return "icon/item/" + std::to_string(10000 + i) + ".tga"; }

// The player is told of every file reported, once, each named once whatever its spelling; the files a
// box lists and a line names are bounded, and so are those kept to tell of.
TEST(GameFileDamage, EveryFileIsToldOnceInBoundedWords) {
  ForgetDamagedGameFilesForTest();

  ReportDamagedGameFile("font/inter-medium.ttf");
  ReportDamagedGameFile("d:\\Font\\Inter-Semibold.ttf");
  ReportDamagedGameFile("font/inter-medium.ttf");
  EXPECT_EQ(
      BoxText(),
      "These files of the game are missing or damaged:\n\nfont/inter-medium.ttf\nfont/inter-semibold.ttf"
      "\n\nUpdate the game to repair them.");
  EXPECT_EQ(BoxText(), "") << "told once";
  ReportDamagedGameFile("font/inter-medium.ttf");
  EXPECT_EQ(BoxText(), "") << "a file told of is not told again";

  // In the game: a line the game cannot show yet is asked for again only once another file is reported.
  ReportDamagedGameFile("npc/sample/figure.png");
  EXPECT_EQ(GameLines(false),
            std::vector<std::string>{"A file of the game is missing or damaged: "
                                     "npc/sample/figure.png. Update the game to repair it."});
  EXPECT_TRUE(GameLines(false).empty());
  for (int i = 0; i < 4; ++i) ReportDamagedGameFile(Numbered(i));
  EXPECT_EQ(GameLines(true),
            std::vector<std::string>{"Files of the game are missing or damaged: "
                                     "npc/sample/figure.png, icon/item/10000.tga, "
                                     "icon/item/10001.tga and 2 more, each named in syserr.txt. "
                                     "Update the game to repair them."});
  EXPECT_TRUE(GameLines(true).empty());
  EXPECT_EQ(BoxText(), "") << "told in the game";

  // A box lists 20 files and counts the rest.
  for (int i = 4; i < 29; ++i) ReportDamagedGameFile(Numbered(i));
  std::string listed = "These files of the game are missing or damaged:\n\n";
  for (int i = 4; i < 24; ++i) listed += Numbered(i) + "\n";
  EXPECT_EQ(BoxText(), listed + "and 5 more, each named in syserr.txt\n\nUpdate the game to repair them.");

  // Past the files kept, only that there are more.
  for (int i = 29; i < 400; ++i) ReportDamagedGameFile(Numbered(i));
  const std::string many = BoxText();
  EXPECT_NE(many.find("\nand more, each named in syserr.txt\n"), std::string::npos) << many;
  ReportDamagedGameFile(Numbered(500));
  EXPECT_EQ(BoxText(), "") << "once told that there are more, a file past the kept ones is in the log alone";
}

}  // namespace
