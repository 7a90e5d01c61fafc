// Sub-image files: a table of good and broken files, the folder rule of each version, and the texture
// shared with the sheet.
#include <gtest/gtest.h>

#include <string>

#include "render/GraphicImageInstance.h"
#include "render/GraphicSubImage.h"
#include "render/tests/ImageFiles.h"
#include "render/tests/RecordingDevice.h"

namespace {

// Checks how the text of a sub-image file becomes a rectangle on a sheet image. SetUp registers a
// few sheets; Load adds a sub-image text under a path, requests it through GetResourceAsImage and
// hands it back if it loaded. Sub-images taken from a request stay in held with one reference each
// until TearDown releases them. The sheets differ in size, so a width alone tells which file was
// picked. Calling Reload on the parent plays a sheet that arrives or changes after its sub-image.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class SubImages : public testing::Test {
 protected:
  void SetUp() override {
    files.Add("drel work/ui/sheet.tga", render_test::EncodeImage("tga", 64, 32));
    files.Add("drel work/ui/art/sheet.tga", render_test::EncodeImage("tga", 16, 16));
    files.Add("drel work/ui/game/b.tga", render_test::EncodeImage("tga", 8, 8));
    files.Add("drel work/ui/game/with space.tga", render_test::EncodeImage("tga", 8, 8));
    files.Add("drel work/ui/x.sub",
              Text("title subimage\nimage sheet.tga\nleft 0\ntop 0\nright 1\nbottom 1\n"));
  }
  // Loads a sub-image file of the text at the path; null when it failed.
  CGraphicSubImage* Load(const std::string& path, const std::string& text) {
    // The file is added without its drive while the request below keeps it: "d:/drel
    // work/ui/game/a.sub" is stored as "drel work/ui/game/a.sub".
    files.Add(path.rfind("d:/", 0) == 0 ? path.substr(3) : path, Text(text));
    CGraphicImage* image = GetResourceAsImage(path.c_str());
    if (!image || !image->CallOnIsType(CGraphicSubImage::Type())) return nullptr;
    // The reference is taken before the state is looked at, so a failed sub-image is also kept
    // alive and then released once in TearDown.
    image->AddReference();
    held.push_back(image);
    // STATE_EXIST speaks for the text file only: a sub-image whose sheet is missing is still
    // returned, and CallOnIsEmpty tells the difference.
    return image->GetState() == CResource::STATE_EXIST ? static_cast<CGraphicSubImage*>(image) : nullptr;
  }
  // Runs before the fixture's members are destroyed, so files still exists while the images are
  // released.
  void TearDown() override {
    for (CGraphicImage* image : held) image->Release();
  }

  render_test::CImageFiles files;
  std::vector<CGraphicImage*> held;
};

// On the 64 x 32 sheet this is 40 - 8 = 32 pixels wide and 20 - 4 = 16 high.
const std::string kRect = "left 8\ntop 4\nright 40\nbottom 20\n";

// A rectangle needs left below right and top below bottom. The number past 32 bits is 2^32 + 1,
// which would wrap to 1 and pass as a good right edge if the overflow went unnoticed.
TEST_F(SubImages, GoodAndBrokenFiles) {
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  } cases[] = {
      {"first version", "title subimage\nimage sheet.tga\n" + kRect, true},
      {"mixed-case keys and values, CR LF lines", "Title SubImage\r\nIMAGE Sheet.TGA\r\n" + kRect, true},
      {"blank lines and blanks around words", "\n  title \t subimage  \n\n image sheet.tga\n\n" + kRect,
       true},
      {"a key given twice keeps its last value", "title other\ntitle subimage\nimage sheet.tga\n" + kRect,
       true},
      {"unknown keys are ignored", "title subimage\ncomment x\nimage sheet.tga\n" + kRect, true},
      {"drive and back-slashes in the image value", "title subimage\nimage D:\\Art\\Sheet.TGA\n" + kRect,
       true},
      {"no end of line at the end", "title subimage\nimage sheet.tga\nleft 8\ntop 4\nright 40\nbottom 20",
       true},
      {"missing title", "image sheet.tga\n" + kRect, false},
      {"wrong title", "title image\nimage sheet.tga\n" + kRect, false},
      {"title line of three words", "title subimage now\nimage sheet.tga\n" + kRect, false},
      {"key without value", "title subimage\nimage\n" + kRect, false},
      {"missing image", "title subimage\n" + kRect, false},
      {"empty quoted image", "title subimage\nimage \"\"\n" + kRect, false},
      {"unclosed quote", "title subimage\nimage \"sheet.tga\n" + kRect, false},
      {"a sub-image as sheet", "title subimage\nimage x.sub\n" + kRect, false},
      {"a sheet of no image kind", "title subimage\nimage sheet.txt\n" + kRect, false},
      {"missing bottom", "title subimage\nimage sheet.tga\nleft 8\ntop 4\nright 40\n", false},
      {"left equal to right", "title subimage\nimage sheet.tga\nleft 10\ntop 4\nright 10\nbottom 20\n",
       false},
      {"negative left", "title subimage\nimage sheet.tga\nleft -1\ntop 4\nright 10\nbottom 20\n", false},
      {"bottom above top", "title subimage\nimage sheet.tga\nleft 0\ntop 20\nright 10\nbottom 4\n", false},
      {"a unit after the number", "title subimage\nimage sheet.tga\nleft 0\ntop 0\nright 32px\nbottom 4\n",
       false},
      {"a number past 32 bits",
       "title subimage\nimage sheet.tga\nleft 0\ntop 0\nright 4294967297\nbottom 4\n", false},
      {"a lone minus", "title subimage\nimage sheet.tga\nleft -\ntop 0\nright 4\nbottom 4\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own path (case0.sub, case1.sub and so on), because asking again for a
    // loaded path returns the object already there.
    const std::string path = "drel work/ui/case" + std::to_string(n++) + ".sub";
    CGraphicSubImage* sub = Load(path, c.text);
    EXPECT_EQ(sub != nullptr, c.loads) << c.name;
  }
}

// A sheet that is itself a sub-image is refused for what it is, not for its name: a value cut short at a
// NUL on its way to the resource manager can name the file itself, or two files can name each other.
// Loading them must end (no endless loading of a file that loads itself) and leave them failed.
TEST_F(SubImages, ASheetThatIsASubImageIsRefusedWhateverItsName) {
  // The length is given because building from the literal alone would stop at the NUL and leave
  // the string empty.
  const std::string nul("\0", 1);
  auto file = [](const std::string& image) {
    return "title subimage\nimage " + image + "\nleft 0\ntop 0\nright 1\nbottom 1\n";
  };
  // As a whole string the value ends in .tga, but read as a C string it stops at self.sub, so the
  // file names itself as its sheet.
  files.Add("drel work/ui/self.sub", Text(file("self.sub" + nul + ".tga")));
  files.Add("drel work/ui/first.sub", Text(file("second.sub" + nul + ".tga")));
  files.Add("drel work/ui/second.sub", Text(file("first.sub" + nul + ".tga")));
  // The quotes let the value hold a blank after the NUL. x.sub is good on its own, so this case
  // has no loop, only a sheet of the wrong kind.
  files.Add("drel work/ui/quoted.sub", Text(file("\"x.sub" + nul + " .tga\"")));
  for (const char* name : {"self", "first", "second", "quoted"}) {
    SCOPED_TRACE(name);
    // Load would return null for these files, and the checks below need the failed object itself.
    CGraphicImage* image = GetResourceAsImage((std::string("d:/drel work/ui/") + name + ".sub").c_str());
    ASSERT_NE(image, nullptr);
    image->AddReference();
    held.push_back(image);
    EXPECT_EQ(image->GetState(), CResource::STATE_ERROR);
    // The one reference is the test's own from AddReference; a file still holding itself as its
    // sheet would show 2.
    EXPECT_EQ(image->GetReferenceCount(), 1) << "no reference of its own to itself";
    EXPECT_EQ(static_cast<CGraphicSubImage*>(image)->GetParentImage(), nullptr);
    EXPECT_TRUE(image->CallOnIsEmpty());
  }
}

TEST_F(SubImages, RectangleParentAndSharedTexture) {
  CGraphicSubImage* sub = Load("drel work/ui/a.sub", "title subimage\nimage sheet.tga\n" + kRect);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetWidth(), 32);
  EXPECT_EQ(sub->GetHeight(), 16);
  ASSERT_NE(sub->GetParentImage(), nullptr);
  EXPECT_EQ(sub->GetParentImage()->GetWidth(), 64);
  // The left edge lies at 8 / 64 = 0.125 of the texture; dividing by the sub-image's own width of
  // 32 would give 0.25, the wrong part of the sheet.
  EXPECT_EQ(sub->GetTexturePointer()->GetWidth(), 64) << "texture coordinates divide by the sheet's size";
  EXPECT_TRUE(sub->CallOnIsType(CGraphicImage::Type())) << "passes as an image";
  EXPECT_EQ(GetResourceAsImage("drel work/ui/a.sub"), sub);

  render_test::RecordingDevice device;
  ASSERT_TRUE(device.started);
  EXPECT_EQ(quorvan::bgfx_ui::GetTextureHandle(sub->GetTexturePointer()->GetUITexture()),
            quorvan::bgfx_ui::GetTextureHandle(sub->GetParentImage()->GetTexturePointer()->GetUITexture()))
      << "one texture for the sheet and its parts";
}

// The sheet loads after its sub-image (late, or again with new pixels): the sub-image draws from the
// sheet as it is then, never from a copy taken at its own load.
TEST_F(SubImages, ASheetThatLoadsLaterIsDrawnFrom) {
  // later.tga is not registered yet, but the sub-image must already have a parent object, since
  // Reload is called on it below.
  CGraphicSubImage* sub = Load("drel work/ui/late.sub", "title subimage\nimage later.tga\n" + kRect);
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(sub->CallOnIsEmpty()) << "the sheet is not there yet";
  files.Add("drel work/ui/later.tga", render_test::EncodeImage("tga", 64, 32));
  sub->GetParentImage()->Reload();
  EXPECT_FALSE(sub->CallOnIsEmpty());
  EXPECT_EQ(sub->GetTexturePointer()->GetWidth(), 64);
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(sub);
  EXPECT_FALSE(instance->IsEmpty());
  CGraphicImageInstance::Delete(instance);

  files.Add("drel work/ui/later.tga", render_test::EncodeImage("tga", 128, 32));
  sub->GetParentImage()->Reload();
  EXPECT_EQ(sub->GetTexturePointer()->GetWidth(), 128) << "a reloaded sheet is drawn as it is now";
  render_test::RecordingDevice device;
  ASSERT_TRUE(device.started);
  EXPECT_EQ(quorvan::bgfx_ui::GetTextureHandle(sub->GetTexturePointer()->GetUITexture()),
            quorvan::bgfx_ui::GetTextureHandle(sub->GetParentImage()->GetTexturePointer()->GetUITexture()));
}

// Unlike sheet.txt in the table, none.tga has the extension of an image, so the sub-image file is
// accepted and only its picture is absent.
TEST_F(SubImages, AMissingSheetLeavesTheSubImageEmpty) {
  CGraphicSubImage* sub = Load("drel work/ui/m.sub", "title subimage\nimage none.tga\n" + kRect);
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->CallOnIsEmpty());
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(sub);
  EXPECT_TRUE(instance->IsEmpty());
  CGraphicImageInstance::Delete(instance);
}

TEST_F(SubImages, VersionTwoFindsTheSheetBesideTheFile) {
  // kRect reaches to 40 x 20 while b.tga is 8 x 8, so this test relies on loading not to refuse a
  // rectangle larger than its sheet.
  CGraphicSubImage* v2 =
      Load("d:/drel work/ui/game/a.sub", "title subimage\nversion 2.0\nimage b.tga\n" + kRect);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->GetParentImage()->GetWidth(), 8) << "game/b.tga beside the file";
  CGraphicSubImage* quoted =
      Load("d:/drel work/ui/game/q.sub", "title subimage\nversion 2.0\nimage \"With Space.tga\"\n" + kRect);
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->GetParentImage()->GetWidth(), 8);
  // The image line is the same as in a.sub, but b.tga exists only under game/, so the default
  // folder has no such sheet.
  CGraphicSubImage* v1 = Load("d:/drel work/ui/game/c.sub", "title subimage\nimage b.tga\n" + kRect);
  ASSERT_NE(v1, nullptr);
  EXPECT_TRUE(v1->CallOnIsEmpty())
      << "without the version line the sheet is looked for in the default folder";
  // The drive is dropped, the folder kept and the case ignored; sheet.tga directly under ui would
  // give a width of 64 instead.
  CGraphicSubImage* drive = Load("drel work/ui/d.sub", "title subimage\nimage D:\\Art\\Sheet.TGA\n" + kRect);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->GetParentImage()->GetWidth(), 16) << "art/sheet.tga under the default folder";
}

}  // namespace
