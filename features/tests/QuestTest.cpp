// The quest list: how server updates make, move, change and remove quests, counting by type, the
// countdown, and the icon with its fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/PythonQuest.h"
#include "render/GraphicImage.h"
#include "render/tests/ImageFiles.h"

namespace {

// Holds a quest list driven by a clock the test moves by hand, with helpers to build an update and
// to read back the order of the list.
class QuestTest : public ::testing::Test {
 protected:
  // Fields not named here keep the record's defaults, so an update made this way carries no texts
  // and sets no flags. Tests add just the parts they want the server to have sent.
  SQuestInfoRecord Update(uint16_t index, uint32_t mode, uint8_t type = 0, uint8_t confirmed = 0) {
    SQuestInfoRecord info;
    info.questIndex = index;
    info.mode = mode;
    info.type = type;
    info.confirmed = confirmed;
    return info;
  }
  // Walks the list by position, the way a quest window would, so a comparison checks both which
  // quests are listed and where.
  std::vector<uint32_t> Order() const {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < quests.GetQuestCount(); ++i)
      order.push_back(quests.GetQuestInstancePtr(i)->questIndex);
    return order;
  }

  // Declared before the quest list because the list's clock reads it through the captured this.
  // Adding to it moves time for countdowns that are already running.
  int32_t now = 100;
  CPythonQuest quests{[this] { return now; }};
};

TEST_F(QuestTest, MakeModeMovesTheQuestToTheEndAndDropsWhatTheUpdateLacks) {
  SQuestInfoRecord first = Update(1, SQuestInfoRecord::MODE_MAKE, 1);
  first.title = "Wolves";
  first.counterName = "killed";
  // The flags say which of the two numbers the update really carries; a number without its flag is
  // ignored, as the next test shows.
  first.flags = SQuestInfoRecord::FLAG_COUNTER | SQuestInfoRecord::FLAG_CLOCK;
  first.counterValue = 3;
  first.clockValue = 60;
  quests.ApplyQuestInfo(first);
  quests.ApplyQuestInfo(Update(2, SQuestInfoRecord::MODE_MAKE));
  EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 2}));

  // Quest 1 is sent again with no texts or flags. It leaves its place and goes behind quest 2, and
  // the earlier title, counter and clock are dropped rather than kept.
  quests.ApplyQuestInfo(Update(1, SQuestInfoRecord::MODE_MAKE, 1));
  EXPECT_EQ(Order(), (std::vector<uint32_t>{2, 1}));
  const CPythonQuest::SQuestInstance* quest = quests.FindQuest(1);
  EXPECT_EQ(quest->title, "");
  EXPECT_EQ(quest->counterName, "");
  EXPECT_EQ(quest->counterValue, 0);
  EXPECT_EQ(quest->clockValue, 0);
}

TEST_F(QuestTest, OtherModesAddUnlistedQuestsAndChangeOnlyWhatTheyCarry) {
  SQuestInfoRecord make = Update(5, 0, 2);
  make.title = "Ore";
  make.iconFileName = "ore.tga";
  make.flags = SQuestInfoRecord::FLAG_COUNTER;
  make.counterValue = 4;
  quests.ApplyQuestInfo(make);
  // Mode 0 on an index that isn't listed appends it, so quest 6 lands after quest 5.
  quests.ApplyQuestInfo(Update(6, 0));
  ASSERT_EQ(Order(), (std::vector<uint32_t>{5, 6}));

  // Type and confirmed always change; empty texts and absent values keep what is stored.
  SQuestInfoRecord change = Update(5, 7, 12, 1);
  change.clockName = "time";
  // No counter flag is set on this update, so the 99 must not replace the stored 4.
  change.counterValue = 99;
  quests.ApplyQuestInfo(change);
  EXPECT_EQ(Order(), (std::vector<uint32_t>{5, 6}));
  const CPythonQuest::SQuestInstance* quest = quests.FindQuest(5);
  EXPECT_EQ(quest->type, 0) << "a type of 12 is stored as 0";
  EXPECT_EQ(quest->confirmed, 1);
  EXPECT_EQ(quest->title, "Ore");
  EXPECT_EQ(quest->clockName, "time");
  EXPECT_EQ(quest->iconFileName, "ore.tga");
  EXPECT_EQ(quest->counterValue, 4);

  quests.ApplyQuestInfo(Update(5, SQuestInfoRecord::MODE_REMOVE));
  // Quest 77 was never listed; removing it has to leave quest 6 alone.
  quests.ApplyQuestInfo(Update(77, SQuestInfoRecord::MODE_REMOVE));
  EXPECT_EQ(Order(), (std::vector<uint32_t>{6}));
}

TEST_F(QuestTest, CountingByTypeKeepsTypeEightApart) {
  struct SQuest {
    uint16_t index;
    uint8_t type, confirmed;
  };
  for (SQuest q :
       {SQuest{1, 0, 0}, SQuest{2, 0, 1}, SQuest{3, 3, 0}, SQuest{4, 8, 0}, SQuest{5, 8, 1}, SQuest{6, 7, 1}})
    quests.ApplyQuestInfo(Update(q.index, SQuestInfoRecord::MODE_MAKE, q.type, q.confirmed));
  // Asking for type 9 counts the quests of every type except 8. Of the six above, quests 1, 2, 3
  // and 6 match, which gives 4; leaving out the confirmed 2 and 6 gives 2. Type 8 is counted only
  // when asked for by name, here quests 4 and 5.
  const struct {
    uint8_t type;
    bool onlyUnconfirmed;
    uint32_t count;
  } cases[] = {{0, false, 2}, {0, true, 1},  {3, false, 1}, {8, false, 2},
               {8, true, 1},  {9, false, 4}, {9, true, 2},  {5, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(quests.GetQuestCountByType(c.type, c.onlyUnconfirmed), c.count)
        << "type " << int(c.type) << " only unconfirmed " << c.onlyUnconfirmed;
}

// The clock is set to 60 at time 100. At 110 there are 50 left, and at 180 the result is 60 - 80 =
// -20: an expired countdown goes below zero and isn't held at it.
TEST_F(QuestTest, TheCountdownRunsFromWhenTheClockWasLastSet) {
  SQuestInfoRecord info = Update(1, SQuestInfoRecord::MODE_MAKE);
  info.flags = SQuestInfoRecord::FLAG_CLOCK;
  info.clockValue = 60;
  quests.ApplyQuestInfo(info);
  now += 10;
  EXPECT_EQ(quests.GetQuestLastTime(*quests.FindQuest(1)), 50);
  now += 70;
  EXPECT_EQ(quests.GetQuestLastTime(*quests.FindQuest(1)), -20);
  // Setting the value also restarts the countdown from the current time, 180, so the full 30 is
  // left and the 80 seconds already passed no longer count.
  quests.SetQuestClockValue(1, 30);
  EXPECT_EQ(quests.GetQuestLastTime(*quests.FindQuest(1)), 30);
  // A negative clock value is different from an expired one: it reads as 0, not as -5.
  quests.SetQuestClockValue(1, -5);
  EXPECT_EQ(quests.GetQuestLastTime(*quests.FindQuest(1)), 0);
}

// The setters change quests but never create them, so the list stays empty. Asking for a position
// past the end gives null, which callers have to check.
TEST_F(QuestTest, SettersIgnoreUnlistedQuests) {
  quests.SetQuestTitle(3, "x");
  quests.SetQuestClockValue(3, 1);
  quests.MarkQuestConfirmed(3, 1);
  quests.SetQuestType(3, 1, 1);
  EXPECT_EQ(quests.GetQuestCount(), 0u);
  EXPECT_EQ(quests.GetQuestInstancePtr(0), nullptr);
}

TEST(QuestIcon, NamedIconElseTheScrollImages) {
  render_test::CImageFiles files;
  files.Add("drel work/ui/game/quest/questicon/sword.tga", render_test::EncodeImage("tga", 2, 2));
  files.Add("icon/item/scroll_open.tga", render_test::EncodeImage("tga", 3, 3));
  // Files a name that leaves the folder would reach, were it looked up.
  files.Add("drel work/ui/game/quest/questicon/sub/sword.tga", render_test::EncodeImage("tga", 2, 2));
  files.Add("drel work/ui/game/quest/questicon/../sword.tga", render_test::EncodeImage("tga", 2, 2));
  files.Add("drel work/ui/game/quest/questicon/c:sword.tga", render_test::EncodeImage("tga", 2, 2));
  // Each image has its own width, so the width alone tells which file was used: 2 is the named
  // icon and 3 the scroll.
  struct {
    const char* name;
    int width;  // 0: no image
  } cases[] = {
      {"sword.tga", 2},
      {"", 3},
      {"missing.tga", 3},
      // Names from the server never leave the icon folder.
      {"sub/sword.tga", 3},
      {"sub\\sword.tga", 3},
      {"../sword.tga", 3},
      {"..\\sword.tga", 3},
      {"c:sword.tga", 3},
  };
  for (const auto& c : cases) {
    CGraphicImage* image = CPythonQuest::GetQuestIconImage(c.name);
    // Stops the test on null, since the next line reads through the pointer.
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->GetWidth(), c.width) << c.name;
  }
}

// Both scroll images exist and the named icon doesn't. The width of 4 shows that the season folder
// is tried first, with the item folder as the last resort.
TEST(QuestIcon, TheSeasonScrollComesBeforeTheItemScroll) {
  render_test::CImageFiles files;
  files.Add("icon/item/scroll_open.tga", render_test::EncodeImage("tga", 3, 3));
  files.Add("season1/icon/scroll_open.tga", render_test::EncodeImage("tga", 4, 4));
  CGraphicImage* image = CPythonQuest::GetQuestIconImage("missing.tga");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 4);
}

// With no files registered even the scrolls are missing, so the result is null and a caller can't
// count on always getting an image.
TEST(QuestIcon, NoImageAtAllIsNull) {
  render_test::CImageFiles files;
  EXPECT_EQ(CPythonQuest::GetQuestIconImage("sword.tga"), nullptr);
}

}  // namespace
