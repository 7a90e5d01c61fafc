// Start values of the shell's process-wide objects, read before anything sets them.
#include <gtest/gtest.h>

#include "UserInterface/Locale.h"
#include "UserInterface/MSWindow.h"

namespace {

// The getters run here with no setup, so the values hold only while no earlier code in the same
// process has set them.
TEST(StaticDefaults, StartValuesBeforeAnythingSetsThem) {
  EXPECT_STREQ(GetGuildSymbolPath(), "mark/10/");
  EXPECT_EQ(DefaultFont_GetNormalName(), "\xC2\xB1\xC2\xBC\xC2\xB8\xC2\xB2\xC3\x83\xC2\xBC:12.fnt");
  // Length in bytes: six two-byte sequences make 12, and ":12.fnt" adds 7, which gives 19.
  EXPECT_EQ(DefaultFont_GetNormalName().size(), 19u);
  EXPECT_EQ(DefaultFont_GetSecondName().size(), 20u);
  EXPECT_EQ(DefaultFont_GetResource(), nullptr) << "no font before the resource manager exists";
  EXPECT_EQ(CMSWindow::RegisteredClassCount(), 0u);
  EXPECT_EQ(Locale_GetCodePage(), 65001u);
  EXPECT_STREQ(Locale_GetPath(), "locale/drel");
  EXPECT_EQ(Locale_GetNumber(), 10000);
}

}  // namespace
