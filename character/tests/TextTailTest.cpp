// The text tails over characters and ground items: item names pushed apart so that none overlaps another,
// where a character's lines, marks and pictures go, which tails are shown, the depth of far tails, chat
// lines over names and their expiry, picking item names, and the country flag's file name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "character/tests/CharacterTestSupport.h"
#include "character/tests/TextTailTestSupport.h"
#include "core/ErrorLog.h"
#include "core/GuildNameLookup.h"
#include "render/Camera.h"
#include "render/GraphicImageInstance.h"
#include "render/Screen.h"
#include "ui/TextInstance.h"

using character_test::CCharacterFixture;
using character_test::CFixedTailServices;
using character_test::CTailOwner;
using character_test::Image;
using character_test::Line;

namespace {

class TextTails : public testing::Test, public CCharacterFixture {
 protected:
  TextTails() : tails(services) {}

  // A ground item named by the text with its tail shown, its owner object at screen (x, y).
  void Item(uint32_t id, float x, float y, const char* name = "item") {
    owners.push_back(std::make_unique<CTailOwner>(x, y));
    tails.RegisterItemTextTail(id, name, owners.back().get());
    tails.ShowItemTextTail(id);
  }
  // One frame of the scripts' cycle.
  void Cycle() {
    tails.UpdateAllTextTail();
    tails.ShowAllTextTail();
    tails.UpdateShowingTextTail();
    tails.ArrangeTextTail();
  }
  float ItemY(uint32_t id) { return tails.FindItemTail(id)->y; }

  CFixedTailServices services;
  CPythonTextTail tails;
  std::vector<std::unique_ptr<CTailOwner>> owners;
};

TEST_F(TextTails, ItemNamesArePushedApart) {
  struct SCase {
    const char* label;
    std::vector<std::pair<float, float>> spots;  // item i+1 stands at spots[i]
    std::vector<float> expectedY;
  };
  // Every name is "item": 24 wide, so the rectangle spans x -14..14 and y -2..12 about the spot.
  std::vector<SCase> cases = {
      {"one alone stays", {{100, 100}}, {100}},
      {"two on one spot: the later goes 5 below the earlier", {{100, 100}, {100, 100}}, {100, 117}},
      {"a third goes below the second", {{100, 100}, {100, 100}, {100, 100}}, {100, 117, 134}},
      {"rectangles that only touch overlap", {{100, 100}, {128, 100}}, {100, 117}},
      {"a pixel apart they stay", {{100, 100}, {129, 100}}, {100, 100}},
      {"touching at the bottom edge", {{100, 100}, {100, 114}}, {100, 117}},
      {"names in far cells never meet", {{100, 100}, {400, 100}, {100, 400}}, {100, 100, 400}},
      {"spanning a cell border they still meet", {{60, 60}, {70, 66}}, {60, 77}},
  };
  for (const SCase& c : cases) {
    tails.DeleteAllTextTail();
    owners.clear();
    uint32_t id = 1;
    for (auto [x, y] : c.spots) Item(id++, x, y);
    tails.UpdateShowingTextTail();
    tails.ArrangeTextTail();
    for (size_t i = 0; i < c.expectedY.size(); ++i)
      EXPECT_FLOAT_EQ(ItemY(uint32_t(i + 1)), c.expectedY[i]) << c.label << ", item " << i + 1;
  }
}

TEST_F(TextTails, ATailStaysWhereItsTwentiethMoveLeftIt) {
  for (uint32_t id = 1; id <= 22; ++id) Item(id, 0, 0);
  tails.UpdateShowingTextTail();
  tails.ArrangeTextTail();
  // Item k needs k - 1 moves to clear those before it; item 22 would need 21 and stops on item 21.
  EXPECT_FLOAT_EQ(ItemY(21), 20 * 17.0f);
  EXPECT_FLOAT_EQ(ItemY(22), 20 * 17.0f);
  // The main line follows the tail.
  EXPECT_FLOAT_EQ(Line(tails.FindItemTail(22)->pTextInstance)->y, 20 * 17.0f);
}

// The grid only narrows the search: on any scene the names must land where a plain search of every
// earlier name puts them. Scenes of crowds on one spot, clusters, names wider than a cell, owner lines,
// points far off the screen, and a crowd spread over many cells between small scenes.
TEST_F(TextTails, ItemNamesLandWhereAPlainSearchPutsThem) {
  struct SRect {
    float x0, y0, x1, y1;
  };
  // The names' places by the rule alone: each is pushed below the first earlier name it overlaps
  // (touching counts), at most 20 times.
  auto plainSearch = [](const std::vector<const CPythonTextTail::STextTail*>& shown) {
    std::vector<SRect> placed;
    std::vector<float> ys;
    for (const auto* t : shown) {
      float y = t->y;
      SRect r{t->x + t->xStart, y + t->yStart, t->x + t->xEnd, y + t->yEnd};
      for (int move = 0; move < 20; ++move) {
        const SRect* hit = nullptr;
        for (const SRect& u : placed) {
          if (u.x1 >= r.x0 && r.x1 >= u.x0 && u.y1 >= r.y0 && r.y1 >= u.y0) {
            hit = &u;
            break;
          }
        }
        if (!hit) break;
        y = hit->y1 + 5.0f;
        r.y0 = y + t->yStart;
        r.y1 = y + t->yEnd;
      }
      placed.push_back(r);
      ys.push_back(y);
    }
    return ys;
  };
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };

  std::mt19937 random(2024);
  auto below = [&](uint32_t n) { return int32_t(random() % n); };
  auto around = [&](int32_t centre, int32_t spread) {
    return float(centre + below(2 * spread + 1) - spread);
  };
  const float inf = std::numeric_limits<float>::infinity();
  const int32_t spreads[] = {0, 10, 40, 150, 600, 5000};
  for (int scene = 0; scene < 240; ++scene) {
    tails.DeleteAllTextTail();
    owners.clear();
    const bool wide = scene == 100 || scene == 101;
    const int count = wide ? 3000 : below(160);
    const int32_t spread = wide ? 2500 : spreads[below(6)];
    const int32_t cx = below(4001) - 2000, cy = below(4001) - 2000;
    std::vector<uint32_t> ids;
    for (int k = 0; k < count; ++k) {
      const uint32_t id = uint32_t(k + 1);
      float x = around(cx, spread), y = around(cy, spread);
      const int32_t odd = below(60);
      if (odd == 0) x = inf;
      if (odd == 1) y = -inf;
      if (odd == 2) x = std::nanf("");
      if (odd == 3) y = 1.0e30f;
      if (odd == 4) y = around(16777216, 40);  // where floats step by two
      if (odd == 5) x = float(cx);
      if (odd == 5) y = float(cy);
      owners.push_back(std::make_unique<CTailOwner>(x, y));
      const size_t length = below(25) == 0 ? size_t(20 + below(60)) : size_t(below(12));
      tails.RegisterItemTextTail(id, std::string(length, 'n').c_str(), owners.back().get());
      if (below(4) == 0) tails.SetItemTextTailOwner(id, std::string(size_t(1 + below(15)), 'o').c_str());
      ids.push_back(id);
    }
    // The shown order, not the ids, decides who gives way.
    std::shuffle(ids.begin(), ids.end(), random);
    for (uint32_t id : ids) tails.ShowItemTextTail(id);
    tails.UpdateShowingTextTail();
    const std::vector<const CPythonTextTail::STextTail*> shown(tails.GetShownItemTails().begin(),
                                                               tails.GetShownItemTails().end());
    const std::vector<float> expected = plainSearch(shown);
    tails.ArrangeTextTail();
    for (size_t i = 0; i < shown.size(); ++i) {
      const auto* t = shown[i];
      ASSERT_TRUE(same(t->y, expected[i])) << "scene " << scene << ", name " << i << " of " << shown.size()
                                           << ": " << t->y << " for " << expected[i];
      const float lineY = t->pOwnerTextInstance ? t->y + 15.0f : t->y;
      ASSERT_TRUE(same(Line(t->pTextInstance)->y, lineY)) << "scene " << scene << ", name " << i;
    }
  }
}

TEST_F(TextTails, NamesProjectedFarOffTheScreenAreArrangedWithoutHarm) {
  // Points behind the viewer project anywhere: huge, infinite or not a number.
  const float inf = std::numeric_limits<float>::infinity();
  Item(1, 1.0e30f, -1.0e30f);
  Item(2, 1.0e30f, -1.0e30f);
  Item(3, inf, inf);
  Item(4, std::nanf(""), 0.0f);
  Item(5, 100, 100);
  tails.UpdateShowingTextTail();
  tails.ArrangeTextTail();
  EXPECT_FLOAT_EQ(ItemY(1), -1.0e30f);
  EXPECT_FLOAT_EQ(ItemY(5), 100.0f);
}

TEST_F(TextTails, AnOwnersNameWidensTheItemTailAndGoesAboveTheItemName) {
  Item(1, 50, 50, "ab");
  const auto* tail = tails.FindItemTail(1);
  EXPECT_FLOAT_EQ(tail->xStart, -8.0f);
  services.ownerSuffix = "";
  tails.SetItemTextTailOwner(1, "Longname");
  EXPECT_EQ(Line(tail->pOwnerTextInstance)->text, "Longname's");
  // "Longname's" is 60 wide: the rectangle takes its width and grows by its height and 4.
  EXPECT_FLOAT_EQ(tail->xStart, -31.0f);
  EXPECT_FLOAT_EQ(tail->xEnd, 31.0f);
  EXPECT_FLOAT_EQ(tail->yEnd, 28.0f);
  EXPECT_EQ(Line(tail->pOwnerTextInstance)->color, 0xFFFFFF00u);
  tails.UpdateShowingTextTail();
  tails.ArrangeTextTail();
  EXPECT_FLOAT_EQ(Line(tail->pOwnerTextInstance)->y, 50.0f);
  EXPECT_FLOAT_EQ(Line(tail->pTextInstance)->y, 65.0f);

  // Ownership told again, or of another owner, makes the rectangle anew instead of growing it.
  struct SCase {
    const char* owner;
    float xStart, xEnd, yEnd;
  } cases[] = {
      {"Longname", -31.0f, 31.0f, 28.0f}, {"Longname", -31.0f, 31.0f, 28.0f}, {"Bo", -13.0f, 13.0f, 28.0f}};
  for (const SCase& c : cases) {
    tails.SetItemTextTailOwner(1, c.owner);
    EXPECT_FLOAT_EQ(tail->xStart, c.xStart) << c.owner;
    EXPECT_FLOAT_EQ(tail->xEnd, c.xEnd) << c.owner;
    EXPECT_FLOAT_EQ(tail->yStart, -2.0f) << c.owner;
    EXPECT_FLOAT_EQ(tail->yEnd, c.yEnd) << c.owner;
  }

  tails.SetItemTextTailOwner(1, "");
  EXPECT_EQ(tail->pOwnerTextInstance, nullptr);
  EXPECT_FLOAT_EQ(tail->xStart, -8.0f);
  EXPECT_FLOAT_EQ(tail->yEnd, 12.0f);
}

TEST_F(TextTails, PickingHitsTheBorderAndHighlightsOnlyAHit) {
  Item(7, 100, 100);
  tails.UpdateShowingTextTail();
  tails.ArrangeTextTail();
  const auto* line = Line(tails.FindItemTail(7)->pTextInstance);
  EXPECT_EQ(tails.Pick(50, 50), -1);
  EXPECT_EQ(line->color, 0xFFFFFFFFu);
  EXPECT_EQ(tails.Pick(114, 112), 7);  // the right and bottom borders
  EXPECT_EQ(line->color, 0xFF1AE61Au);
  EXPECT_EQ(tails.Pick(86, 98), 7);  // the left and top borders
  EXPECT_EQ(tails.Pick(115, 100), -1);
}

TEST_F(TextTails, ItemTailsDrawOnABackdrop) {
  Item(1, 100, 100);
  tails.UpdateShowingTextTail();
  tails.ArrangeTextTail();
  tails.Render();
  EXPECT_EQ(services.drawn, (std::vector<std::string>{"box 86,98,114,112", "bar"}));
  EXPECT_EQ(services.lineRenders, 1);
}

TEST_F(TextTails, CharacterLinesMarksAndPicturesAreLaidOutAroundTheName) {
  struct SGuilds : IGuildNameLookup {
    bool LookupGuildName(uint32_t id, std::string& name) const override {
      if (id != 12) return false;
      name = "Oakhold";
      return true;
    }
  } guilds;
  SetGuildNameLookup(&guilds);
  services.files = {{"icon/country/de.png", 20}, {"icon/guild/crowns.png", 10}};
  services.marks[12] = true;

  auto data = Record(3, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  data.name = "Hero";  // 24 wide
  data.guildId = 12;
  data.guildMemberGrade = 3;
  data.level = 7;
  data.isMain = true;
  std::memcpy(data.countryCode, "de", 2);
  CInstanceBase* hero = manager->CreateInstance(data);
  ASSERT_NE(hero, nullptr);
  tails.AttachTitle(3, "Knight", {0, 0, 1, 0.5f});
  Cycle();

  const auto* tail = tails.FindCharacterTail(3);
  ASSERT_NE(tail, nullptr);
  const float x = tail->x, y = tail->y;
  EXPECT_EQ(Line(tail->pTextInstance)->text, "Hero");
  EXPECT_TRUE(Line(tail->pTextInstance)->outline);
  EXPECT_EQ(Line(tail->pTextInstance)->vAlign, 48);
  EXPECT_FLOAT_EQ(tail->fHeight, hero->GetActorInstance().GetRaceHeight() + 10.0f);
  // The guild name ("Oakhold", 42 wide) 15 above, the mark left of it, the rank icon right of it.
  EXPECT_EQ(Line(tail->pGuildNameTextInstance)->text, "Oakhold");
  EXPECT_FLOAT_EQ(Line(tail->pGuildNameTextInstance)->y, y - 15);
  EXPECT_FLOAT_EQ(Image(tail->pMarkInstance)->x, x - 21 - 16 - 4);
  EXPECT_FLOAT_EQ(Image(tail->pMarkInstance)->y, y - 26);
  EXPECT_FLOAT_EQ(Image(tail->pGuildRankIcon)->x, x + 21 + 4);
  EXPECT_FLOAT_EQ(Image(tail->pGuildRankIcon)->y, y - 25);
  // The title right of the name, at full alpha; the level ("Lv 7", 24 wide) left; the flag left of that.
  EXPECT_FLOAT_EQ(Line(tail->pTitleTextInstance)->x, x + 12 + 4);
  EXPECT_EQ(Line(tail->pTitleTextInstance)->color, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(Line(tail->pLevelTextInstance)->x, x - 12 - 4);
  EXPECT_FLOAT_EQ(Image(tail->pCountryFlag)->x, x - 12 - 24 - 20 - 8);
  EXPECT_FLOAT_EQ(Image(tail->pCountryFlag)->y, y - 12);

  tails.Render();
  EXPECT_EQ(services.drawn,
            (std::vector<std::string>{"mark 12", "icon/country/de.png", "icon/guild/crowns.png"}));
  EXPECT_EQ(services.lineRenders, 4);
  SetGuildNameLookup(nullptr);
}

TEST_F(TextTails, AMissingGuildAndMissingFilesLeaveTheirPiecesOut) {
  auto data = Record(4, CInstanceBase::TYPE_PC, kPlayerRace);
  data.guildId = 99;
  data.guildMemberGrade = 2;
  std::memcpy(data.countryCode, "fr", 2);
  ASSERT_NE(manager->CreateInstance(data), nullptr);
  const auto* tail = tails.FindCharacterTail(4);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(Line(tail->pGuildNameTextInstance)->text, "Noname");
  EXPECT_TRUE(tail->pMarkInstance->IsEmpty());
  EXPECT_EQ(tail->pCountryFlag, nullptr);
  EXPECT_EQ(tail->pGuildRankIcon, nullptr);
  EXPECT_EQ(services.loaded, (std::vector<std::string>{"icon/guild/sword.png", "icon/country/fr.png"}));
}

TEST_F(TextTails, OnlyPlainCountryCodesNameAFlag) {
  struct SCase {
    const char* bytes;  // four bytes as the server sends them
    const char* expected;
  };
  const SCase cases[] = {
      {"de\0\0", "icon/country/de.png"},
      {"GB01", "icon/country/GB01.png"},
      {"\0\0\0\0", nullptr},
      {"../a", nullptr},
      {"a/b\0", nullptr},
      {"d e\0", nullptr},
      {"\xC3\xA9\0\0", nullptr},
  };
  for (const SCase& c : cases) {
    char code[4];
    std::memcpy(code, c.bytes, 4);
    const auto path = CPythonTextTail::CountryFlagPath(code);
    if (c.expected)
      EXPECT_EQ(path.value_or("none"), c.expected);
    else
      EXPECT_FALSE(path.has_value()) << *path;
  }
  // Four letters with no terminator after them are read as four letters and no more.
  const char packed[8] = {'a', 'b', 'c', 'd', '/', '.', '.', '\0'};
  EXPECT_EQ(CPythonTextTail::CountryFlagPath(packed).value_or("none"), "icon/country/abcd.png");
}

TEST_F(TextTails, ShownCharactersAndTheDepthOfFarOnes) {
  ShareRace(14201);
  auto main = Record(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  main.isMain = true;
  ASSERT_NE(manager->CreateInstance(main), nullptr);
  ASSERT_NE(Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1299, 0), nullptr);
  ASSERT_NE(Create(3, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1300, 0), nullptr);
  ASSERT_NE(Create(4, CInstanceBase::TYPE_ENEMY, kMonsterRace, 3499, 0), nullptr);
  ASSERT_NE(Create(5, CInstanceBase::TYPE_ENEMY, kMonsterRace, 3500, 0), nullptr);
  ASSERT_NE(Create(6, CInstanceBase::TYPE_NPC, 14201, 10, 0), nullptr);
  CInstanceBase* dead = Create(7, CInstanceBase::TYPE_ENEMY, kMonsterRace, 20, 0);
  ASSERT_NE(dead, nullptr);
  dead->Die();
  ASSERT_TRUE(dead->IsDead());
  CInstanceBase* hidden = Create(8, CInstanceBase::TYPE_ENEMY, kMonsterRace, 30, 0);
  hidden->GetActorInstance().Hide();
  Cycle();

  std::vector<uint32_t> shown;
  for (const auto* tail : tails.GetShownCharacterTails()) shown.push_back(tail->dwVirtualID);
  EXPECT_EQ(shown, (std::vector<uint32_t>{1, 2, 3, 4}));

  const auto* near = tails.FindCharacterTail(2);
  const auto* far = tails.FindCharacterTail(3);
  EXPECT_FLOAT_EQ(near->fDistanceFromPlayer, 1299.0f);
  EXPECT_FLOAT_EQ(near->z, 0.0f);
  const float projected = (far->pActor->GetPosition().z + far->fHeight) / 1000.0f;
  EXPECT_FLOAT_EQ(far->z, 10.0f - 2.0f * projected);
  // Screen rows come from the world position (y negated from the map), floored to whole pixels.
  EXPECT_FLOAT_EQ(far->x, 1300.0f);

  // Showing again adds nothing; hiding empties the list.
  tails.ShowCharacterTextTail(2);
  EXPECT_EQ(tails.GetShownCharacterTails().size(), 4u);
  tails.HideAllTextTail();
  EXPECT_TRUE(tails.GetShownCharacterTails().empty());
}

TEST_F(TextTails, ChatLinesLiftTheNameAndExpire) {
  auto main = Record(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  main.isMain = true;
  ASSERT_NE(manager->CreateInstance(main), nullptr);
  ASSERT_NE(Create(2, CInstanceBase::TYPE_PC, kPlayerRace, 100, 0), nullptr);

  CPythonTextTail::SetTextTailLivingTime(5000);
  services.now = 10000;
  tails.RegisterChatTail(2, "hello");
  tails.RegisterInfoTail(1, "info");
  EXPECT_TRUE(tails.IsChat(2));
  // A chat shows the name tail by itself, lifted 17 above the chat line; an info line does not lift.
  tails.UpdateAllTextTail();
  tails.UpdateShowingTextTail();
  ASSERT_EQ(tails.GetShownCharacterTails().size(), 1u);
  EXPECT_FLOAT_EQ(tails.FindCharacterTail(2)->y, tails.FindChatTail(2)->y - 17.0f);
  tails.ShowCharacterTextTail(1);
  tails.UpdateShowingTextTail();
  EXPECT_FLOAT_EQ(tails.FindCharacterTail(1)->y, tails.FindChatTail(1)->y);
  tails.ArrangeTextTail();
  EXPECT_EQ(Line(tails.FindChatTail(1)->pTextInstance)->color, 0xFFFFC8C8u);

  // A second chat replaces the text and restarts the time; it adds no bubble.
  const int made = services.linesMade;
  services.now = 13000;
  tails.RegisterChatTail(2, "again");
  EXPECT_EQ(services.linesMade, made);
  EXPECT_EQ(Line(tails.FindChatTail(2)->pTextInstance)->text, "again");
  services.now = 18000;
  tails.ArrangeTextTail();
  EXPECT_TRUE(tails.IsChat(2));
  EXPECT_FALSE(tails.IsChat(1));  // registered at 10000, gone after 15000
  services.now = 18001;
  tails.ArrangeTextTail();
  EXPECT_FALSE(tails.IsChat(2));

  // An info line replaces a chat line of the same character, colour and all; deleting the name drops it.
  tails.RegisterChatTail(2, "chat");
  tails.RegisterInfoTail(2, "info");
  EXPECT_EQ(tails.FindChatTail(2)->bIsChat, 0u);
  EXPECT_EQ(Line(tails.FindChatTail(2)->pTextInstance)->color, 0xFFFFC8C8u);
  tails.DeleteCharacterTextTail(2);
  EXPECT_FALSE(tails.IsChat(2));
  // A chat for a VID without a character, or with a number for text through the module, does nothing.
  tails.RegisterChatTail(77, "nobody");
  EXPECT_FALSE(tails.IsChat(77));
}

// The clock's milliseconds go round after 49.7 days: a chat line said before that lives its time across
// it, no shorter and no longer.
TEST_F(TextTails, AChatLineLivesItsTimeAcrossTheClocksWrap) {
  ASSERT_NE(Create(2, CInstanceBase::TYPE_PC, kPlayerRace, 100, 0), nullptr);
  CPythonTextTail::SetTextTailLivingTime(5000);
  struct SCase {
    const char* name;
    uint32_t said;
  } cases[] = {{"two seconds before the wrap", 0u - 2000u},
               {"the moment before it", 0u - 1u},
               {"past 24.8 days", 0x80000000u + 7u}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    services.now = c.said;
    tails.RegisterChatTail(2, "hello");
    for (const uint32_t after : {1u, 2500u, 5000u}) {
      services.now = c.said + after;
      tails.ArrangeTextTail();
      EXPECT_TRUE(tails.IsChat(2)) << after << " ms after";
    }
    services.now = c.said + 5001u;
    tails.ArrangeTextTail();
    EXPECT_FALSE(tails.IsChat(2));
  }
}

TEST_F(TextTails, TitlesFollowTheFlagAndDeletionsOfNothingAreLogged) {
  ASSERT_NE(Create(2, CInstanceBase::TYPE_PC, kPlayerRace), nullptr);
  CPythonTextTail::EnablePKTitle(false);
  tails.AttachTitle(2, "Knight", {1, 1, 1, 1});
  EXPECT_EQ(tails.FindCharacterTail(2)->pTitleTextInstance, nullptr);
  CPythonTextTail::EnablePKTitle(true);
  tails.AttachTitle(2, "Knight", {1, 1, 1, 1});
  ASSERT_NE(tails.FindCharacterTail(2)->pTitleTextInstance, nullptr);
  CPythonTextTail::EnablePKTitle(false);
  tails.DetachTitle(2);
  EXPECT_NE(tails.FindCharacterTail(2)->pTitleTextInstance, nullptr);
  CPythonTextTail::EnablePKTitle(true);
  tails.DetachTitle(2);
  EXPECT_EQ(tails.FindCharacterTail(2)->pTitleTextInstance, nullptr);

  // A second registration keeps the first tail and takes no record or line for the one it refuses.
  const auto* first = tails.FindCharacterTail(2);
  const uint32_t color = Line(first->pTextInstance)->color;
  CTailOwner owner(0.0f, 0.0f);
  tails.RegisterItemTextTail(9, "first", &owner);
  const auto* item = tails.FindItemTail(9);
  const uint32_t made = tails.GetMadeTailCount();
  const int lines = services.linesMade;
  tails.RegisterCharacterTextTailImpl(0, 2, {1, 0, 0, 1}, 10.0f);
  tails.RegisterItemTextTail(9, "second", &owner);
  EXPECT_EQ(tails.FindCharacterTail(2), first);
  EXPECT_EQ(Line(first->pTextInstance)->color, color);
  EXPECT_EQ(tails.FindItemTail(9), item);
  EXPECT_EQ(Line(item->pTextInstance)->text, "first");
  EXPECT_EQ(tails.GetMadeTailCount(), made);
  EXPECT_EQ(services.linesMade, lines);
  tails.DeleteItemTextTail(9);

  std::string stats;
  tails.AppendStatsText(stats);
  EXPECT_EQ(stats.rfind("TextTail: ChatTail 0, ChrTail (Map 1, List 0), ItemTail (Map 0, List 0), Pool ", 0),
            0u);
  tails.DeleteAllTextTail();
  EXPECT_EQ(tails.FindCharacterTail(2), nullptr);
}

// Whatever tails hang over a character go when it goes: a chat line over a character whose name tail was
// taken away, and a name tail a script registered for a character that never attached one.
// Each frame asks the character table for every tail's owner again; characters coming and going before an
// owner move it in the table, and its tail still goes by the owner alone, never by a neighbour.
TEST_F(TextTails, ShownNamesFollowTheirOwnCharactersAsOthersComeAndGo) {
  auto main = Record(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  main.isMain = true;
  ASSERT_NE(manager->CreateInstance(main), nullptr);
  for (uint32_t vid = 2; vid <= 4; ++vid)
    ASSERT_NE(Create(vid, CInstanceBase::TYPE_ENEMY, kMonsterRace, int32_t(vid) * 10, 0), nullptr);
  manager->GetInstancePtr(4)->Die();  // no name for the dead
  const auto shownAfterCycle = [this] {
    tails.HideAllTextTail();
    Cycle();
    std::vector<uint32_t> shown;
    for (const auto* tail : tails.GetShownCharacterTails()) shown.push_back(tail->dwVirtualID);
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  using Ids = std::vector<uint32_t>;
  EXPECT_EQ(shownAfterCycle(), (Ids{1, 2, 3}));
  EXPECT_EQ(shownAfterCycle(), (Ids{1, 2, 3}));
  // The dead one now stands where the third stood.
  manager->DeleteCharacterInstance(2);
  EXPECT_EQ(shownAfterCycle(), (Ids{1, 3}));
  // And back: a new one before them.
  ASSERT_NE(Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 20, 0), nullptr);
  EXPECT_EQ(shownAfterCycle(), (Ids{1, 2, 3}));
}

// A name over a character that keeps still under a still camera is not projected again; whatever moves
// the character or the camera, or deepens the interface, shows in the name after the next frame.
TEST_F(TextTails, ANameFollowsItsCharacterAndTheCameraFromFrameToFrame) {
  auto main = Record(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  main.isMain = true;
  ASSERT_NE(manager->CreateInstance(main), nullptr);
  CInstanceBase* near = Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 100, 0);
  CInstanceBase* far = Create(3, CInstanceBase::TYPE_ENEMY, kMonsterRace, 2000, 0);
  ASSERT_TRUE(near && far);
  Cycle();
  struct SCase {
    const char* label;
    std::function<void()> change;
    bool projects;  // whether any name is projected again
  } cases[] = {
      {"nothing moves", [] {}, false},
      {"the near one walks", [&] { near->SetPixelPosition(130.0f, 40.0f); }, true},
      {"the camera moves",
       [&] {
         services.camera = {50.0f, -20.0f, 0.0f};
       },
       true},
      {"the far one walks as the camera moves back",
       [&] {
         far->SetPixelPosition(2100.0f, 10.0f);
         services.camera = {};
       },
       true},
      {"the interface deepens", [&] { services.interfaceDepth = 3.0f; }, false},
  };
  for (const SCase& c : cases) {
    const int before = services.projections;
    c.change();
    Cycle();
    EXPECT_EQ(services.projections > before, c.projects) << c.label;
    for (uint32_t vid : {2u, 3u}) {
      const auto* tail = tails.FindCharacterTail(vid);
      ASSERT_NE(tail, nullptr);
      const Vector3 position = tail->pActor->GetPosition();
      EXPECT_FLOAT_EQ(tail->x, std::floor(position.x - services.camera.x)) << c.label << ", vid " << vid;
      EXPECT_FLOAT_EQ(tail->y, std::floor(position.y - services.camera.y)) << c.label << ", vid " << vid;
      const float depth = (position.z + tail->fHeight) / 1000.0f;
      EXPECT_FLOAT_EQ(tail->z, vid == 2 ? 0.0f : 10.0f - services.interfaceDepth * depth) << c.label;
    }
  }
  EXPECT_FLOAT_EQ(tails.FindCharacterTail(3)->x, 2100.0f);
}

TEST_F(TextTails, TailsGoWithTheCharacterTheyHangOver) {
  struct SCase {
    const char* what;
    bool scriptName;  // the name tail registered from outside the character
    bool byFade;
  };
  const SCase cases[] = {{"chat, deleted", false, false},
                         {"chat, faded out", false, true},
                         {"script's name and chat, deleted", true, false},
                         {"script's name and chat, faded out", true, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CInstanceBase* guard = Create(5, CInstanceBase::TYPE_PC, kPlayerRace);
    ASSERT_NE(guard, nullptr);
    guard->DetachTextTail();
    if (c.scriptName) tails.RegisterCharacterTextTailImpl(0, 5, {1, 1, 1, 1}, 10.0f);
    tails.RegisterChatTail(5, "hello");
    ASSERT_TRUE(tails.IsChat(5));
    ASSERT_EQ(tails.FindCharacterTail(5) != nullptr, c.scriptName);

    if (c.byFade)
      manager->DeleteInstanceByFade(5);
    else
      manager->DeleteCharacterInstance(5);
    EXPECT_FALSE(tails.IsChat(5));
    EXPECT_EQ(tails.FindCharacterTail(5), nullptr);
    manager->DestroyDeadInstanceList();
  }
}

// A character still fading out leaves alone the tails of the one that took its VID meanwhile.
TEST_F(TextTails, AFadingCharacterLeavesTheTailsOfItsSuccessor) {
  ASSERT_NE(Create(5, CInstanceBase::TYPE_PC, kPlayerRace), nullptr);
  manager->DeleteInstanceByFade(5);
  CInstanceBase* next = Create(5, CInstanceBase::TYPE_PC, kPlayerRace);
  ASSERT_NE(next, nullptr);
  tails.RegisterChatTail(5, "here again");
  const auto* name = tails.FindCharacterTail(5);
  ASSERT_NE(name, nullptr);
  manager->DestroyDeadInstanceList();
  EXPECT_EQ(tails.FindCharacterTail(5), name);
  EXPECT_TRUE(tails.IsChat(5));
  manager->DeleteCharacterInstance(5);
  EXPECT_EQ(tails.FindCharacterTail(5), nullptr);
  EXPECT_FALSE(tails.IsChat(5));
}

TEST_F(TextTails, AMissingDefaultFontIsLogged) {
  services.hasFont = false;
  testing::internal::CaptureStderr();
  tails.Initialize();
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("CPythonTextTail::Initialize - CANNOT_FIND_DEFAULT_FONT"),
      std::string::npos);
}

// Deleting what is not there writes one line each to the general log, when logging is on.
TEST_F(TextTails, DeletingWhatIsNotThereIsLoggedInTheGeneralLog) {
  const std::filesystem::path home = std::filesystem::current_path();
  char pattern[] = "/tmp/qv_text_tail_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::filesystem::current_path(pattern);
  StartLogging(true);
  tails.DeleteCharacterTextTail(4000000000u);
  tails.DeleteItemTextTail(12);
  StopLoggingForTest();
  std::ifstream file("log.txt");
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::current_path(home);
  std::filesystem::remove_all(pattern);
  EXPECT_NE(log.find("CPythonTextTail::DeleteCharacterTextTail - Find VID[-294967296] Error"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" CPythonTextTail::DeleteItemTextTail - None Item Text Tail\n"), std::string::npos)
      << log;
}

}  // namespace

namespace {

// The services over the interface toolkit answer from the application's hooks: a picture only for a file
// that exists, a guild mark that stays empty until the guild's mark is known, and the locale's word.
TEST(TextTailToolkit, PicturesMarksAndWordsComeFromTheHooks) {
  std::vector<std::string> asked;
  STextTailToolkitHooks hooks;
  hooks.fileExists = [&](const std::string& path) {
    asked.push_back(path);
    return false;
  };
  hooks.guildMark = [](uint32_t) { return std::optional<std::pair<std::string, uint32_t>>(); };
  hooks.ownerSuffix = [] { return std::string(" owns"); };
  {
    auto services = CreateToolkitTextTailServices(hooks);
    EXPECT_FALSE(services->TakeDefaultFont());
    EXPECT_EQ(services->LoadImage("icon/country/de.png"), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"icon/country/de.png"}));
    auto mark = services->LoadGuildMark(5);
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->IsEmpty());
    EXPECT_EQ(mark->GetWidth(), 0);
    EXPECT_EQ(services->GetOwnerSuffix(), " owns");
    auto line = services->CreateLine();
    line->SetDefaultFont();
    line->SetText("Hero");
    EXPECT_EQ(line->GetText(), "Hero");
    line->Clear();
    EXPECT_EQ(line->GetText(), "");
  }
  CGraphicTextInstance::DestroyPool();
  CGraphicMarkInstance::DestroyPool();
}

// Names are projected again only under a new number: any change of the view, the projection or the
// viewport gives one, and nothing else does.
TEST(TextTailToolkit, ANewCameraGivesANewRoundOfProjections) {
  auto services = CreateToolkitTextTailServices({});
  CCameraManager cameras;
  CScreen::SetViewport(0, 0, 800, 600, 0.0f, 1.0f);
  CScreen::SetPerspective(40.0f, 800.0f / 600.0f, 100.0f, 10000.0f);
  CScreen::SetEyeCamera(0.0f, -1000.0f, 500.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  const uint64_t first = services->BeginProjections();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(services->BeginProjections(), first);
  struct SCase {
    const char* label;
    std::function<void()> change;
    bool moves;
  } cases[] = {
      {"the same view again", [] { CScreen::SetEyeCamera(0, -1000, 500, 0, 0, 0, 0, 0, 1); }, false},
      {"the eye moves", [] { CScreen::SetEyeCamera(10, -1000, 500, 0, 0, 0, 0, 0, 1); }, true},
      {"the field of view narrows", [] { CScreen::SetPerspective(30.0f, 800.0f / 600.0f, 100.0f, 10000.0f); },
       true},
      {"the window grows", [] { CScreen::SetViewport(0, 0, 1024, 768, 0.0f, 1.0f); }, true},
      {"the depth range changes", [] { CScreen::SetViewport(0, 0, 1024, 768, 0.0f, 0.5f); }, true},
  };
  uint64_t last = first;
  for (const SCase& c : cases) {
    c.change();
    const uint64_t now = services->BeginProjections();
    EXPECT_EQ(now != last, c.moves) << c.label;
    EXPECT_NE(now, 0u) << c.label;
    last = now;
  }
}

// The projection handed out as one matrix puts every point where the point by point projection does, on a
// window placed anywhere, with any depth range.
TEST(TextTailToolkit, TheScreenTransformProjectsAsThePointsDo) {
  auto services = CreateToolkitTextTailServices({});
  CCameraManager cameras;
  ASSERT_TRUE(CScreen::SetupDeviceState(800, 600));
  CScreen::SetPerspective(40.0f, 800.0f / 600.0f, 100.0f, 10000.0f);
  CScreen::SetEyeCamera(300.0f, -1000.0f, 500.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 1.0f);
  const struct {
    uint32_t x, y, width, height;
    float minDepth, maxDepth;
  } viewports[] = {{0, 0, 800, 600, 0.0f, 1.0f}, {40, 30, 1024, 768, 0.25f, 0.5f}};
  for (const auto& v : viewports) {
    CScreen::SetViewport(v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth);
    Matrix4 transform;
    ASSERT_TRUE(services->GetScreenTransform(&transform));
    for (const Vector3& point : {Vector3{0, 0, 0}, Vector3{120, 40, 180}, Vector3{-500, 800, 20}}) {
      float x = 0, y = 0, z = 0;
      services->ProjectPosition(point, &x, &y, &z);
      const Vector4 p = Vector4Transform({point.x, point.y, point.z, 1.0f}, transform);
      EXPECT_NEAR(p.x / p.w, x, 1e-2f) << v.width;
      EXPECT_NEAR(p.y / p.w, y, 1e-2f) << v.width;
      EXPECT_NEAR(p.z / p.w, z, 1e-5f) << v.width;
    }
  }
}

}  // namespace
