// Texture sets: the entries a set file yields, the tokens each entry takes, the clamps, the error entry
// and the texture matrices.
#include <gtest/gtest.h>

#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "world/TextureSet.h"
#include "world/tests/WorldTestSupport.h"

namespace {

using world_test::CErrorLines;
using world_test::CWorldFiles;

// World units to tile coordinates: at a scale of 1 a texture repeats once every 3200 units, so the
// scale of 4 that Entry writes repeats it every 800.
constexpr float kFactor = 1.0f / 3200.0f;

// A block of the set file from its tokens, one a line.
std::string Block(int index, const std::vector<std::string>& tokens) {
  char head[64];
  // The index is padded to three digits, giving names such as Texture002; the loader's message for
  // a bad entry shows that name in lower case.
  std::snprintf(head, sizeof(head), "Start Texture%03d\n", index);
  std::string text = head;
  for (const std::string& t : tokens) text += "\t" + t + "\n";
  // The buffer can be reused because text already holds its own copy of the start line.
  std::snprintf(head, sizeof(head), "End Texture%03d\n", index);
  return text + head;
}

// The eight tokens are, in order, picture, U scale, V scale, U offset, V offset, splat flag, begin
// and end. The picture is quoted because its path contains a space. Extras follow as tokens nine
// to thirteen: normal picture, its sign, enhanced picture, its scale and the specular value.
std::vector<std::string> Entry(const char* file, std::vector<std::string> extra = {}) {
  std::vector<std::string> t = {std::string("\"") + file + "\"", "4", "2", "0.5", "0.25", "1", "3", "70000"};
  t.insert(t.end(), extra.begin(), extra.end());
  return t;
}

// Each test starts with a fresh set and the same five ground pictures plus the error picture. Any
// other picture name, such as missing.tga, counts as a missing file until a test adds it.
class TextureSetTest : public testing::Test {
 protected:
  void SetUp() override {
    files.AddErrorPicture();
    const uint8_t green[3] = {0, 200, 0};
    for (const char* name : {"grass", "rock", "sand", "grass_n", "grass_e"})
      files.Add(std::string("d:/drel work/terrainmaps/t/") + name + ".tga",
                mapwriter::GroundTexturePicture(green, 4, 2));
  }
  bool Load(const std::string& text) {
    // The text is stored under a forward slash and loaded with a backslash, so both spellings have
    // to reach the same file. A second call in one test replaces the text and loads it into the
    // same set.
    files.Add("textureset/t.txt", text);
    return set.Load("textureset\\t.txt", kFactor);
  }

  // Declared before the set, so it is constructed first and outlives it.
  CWorldFiles files;
  CTextureSet set;
};

TEST_F(TextureSetTest, CountMakesEntriesAndMissingBlocksStayDefault) {
  // Three counted textures plus the base at index 0 make four entries. Block 2 is left out on
  // purpose: the count, not the blocks present, decides the size.
  ASSERT_TRUE(Load("TextureSet\nTextureCount 3\n" + Block(1, Entry("d:/drel work/terrainmaps/t/grass.tga")) +
                   Block(3, Entry("d:/drel work/terrainmaps/t/rock.tga"))));
  ASSERT_EQ(set.GetTextureCount(), 4u);
  EXPECT_EQ(set.GetFileName(), "textureset\\t.txt");
  const TTerrainTexture& first = set.GetTexture(1);
  EXPECT_EQ(first.stFilename, "d:/drel work/terrainmaps/t/grass.tga");
  EXPECT_FALSE(first.ImageInstance->IsEmpty());
  EXPECT_FLOAT_EQ(first.UScale, 4.0f);
  EXPECT_FLOAT_EQ(first.VScale, 2.0f);
  EXPECT_EQ(first.bSplat, 1);
  EXPECT_EQ(first.Begin, 3);
  // 70000 - 65536 leaves 4464.
  EXPECT_EQ(first.End, uint16_t(70000));  // kept in 16 bits
  const TTerrainTexture& second = set.GetTexture(2);
  EXPECT_TRUE(second.stFilename.empty());
  // The default scale equals the 4 that Entry writes, so it is the empty name that shows the entry
  // was never filled.
  EXPECT_FLOAT_EQ(second.UScale, 4.0f);
  EXPECT_TRUE(second.ImageInstance->IsEmpty());
  EXPECT_EQ(set.GetTexture(3).stFilename, "d:/drel work/terrainmaps/t/rock.tga");
  EXPECT_TRUE(set.GetTexture(0).stFilename.empty());  // the base under everything
}

TEST_F(TextureSetTest, TextureMatrixMapsWorldToTiles) {
  ASSERT_TRUE(Load("TextureSet\nTextureCount 1\n" + Block(1, Entry("d:/drel work/terrainmaps/t/grass.tga"))));
  // Positions multiply as row vectors, so the offsets sit in row 3. V is negated in both scale and
  // offset, and the zero at [2][2] drops the height.
  const Matrix4& m = set.GetTexture(1).m_matTransform;
  EXPECT_FLOAT_EQ(m.m[0][0], kFactor * 4.0f);
  EXPECT_FLOAT_EQ(m.m[1][1], -kFactor * 2.0f);
  EXPECT_FLOAT_EQ(m.m[2][2], 0.0f);
  EXPECT_FLOAT_EQ(m.m[3][0], 0.5f);
  EXPECT_FLOAT_EQ(m.m[3][1], -0.25f);
  EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
  // (x, y) = (3200, 3200) moves four tiles in u and two back in v.
  EXPECT_FLOAT_EQ(3200.0f * m.m[0][0] + m.m[3][0], 4.5f);
  EXPECT_FLOAT_EQ(3200.0f * m.m[1][1] + m.m[3][1], -2.25f);
}

// The extra tokens of one entry and the values expected after clamping; the two flags say whether
// a file name was stored.
struct ExtraCase {
  const char* name;
  std::vector<std::string> extra;
  float normalSign, enhancedScale, specular;
  bool hasNormal, hasEnhanced;
};

TEST_F(TextureSetTest, OptionalTokensAndTheirClamps) {
  const char* normal = "\"d:/drel work/terrainmaps/t/grass_n.tga\"";
  const char* enhanced = "\"d:/drel work/terrainmaps/t/grass_e.tga\"";
  // Sign: only a negative number gives -1, so zero counts as +1. Enhanced scale is held to 0.25 to
  // 8, so 0.1 becomes 0.25 and 20 becomes 8. Specular is held to 0 to 8, so 9 becomes 8 and -1
  // becomes 0.
  const ExtraCase cases[] = {
      {"eight_tokens", {}, 1.0f, 1.0f, 0.0f, false, false},
      {"normal_only", {normal}, 1.0f, 1.0f, 0.0f, true, false},
      {"sign_zero", {normal, "0"}, 1.0f, 1.0f, 0.0f, true, false},
      {"sign_negative", {normal, "-0.5"}, -1.0f, 1.0f, 0.0f, true, false},
      {"enhanced_no_scale", {normal, "1", enhanced}, 1.0f, 1.0f, 0.0f, true, true},
      {"scale_low", {normal, "1", enhanced, "0.1"}, 1.0f, 0.25f, 0.0f, true, true},
      {"scale_high", {normal, "1", enhanced, "20"}, 1.0f, 8.0f, 0.0f, true, true},
      {"specular_high", {normal, "1", enhanced, "2", "9"}, 1.0f, 2.0f, 8.0f, true, true},
      {"specular_low", {normal, "1", enhanced, "2", "-1"}, 1.0f, 2.0f, 0.0f, true, true},
  };
  for (const ExtraCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load("TextureSet\nTextureCount 1\n" +
                     Block(1, Entry("d:/drel work/terrainmaps/t/grass.tga", c.extra))));
    TTerrainTexture& t = set.GetTexture(1);
    EXPECT_FLOAT_EQ(t.fNormalSign, c.normalSign);
    EXPECT_FLOAT_EQ(t.fEnhancedScale, c.enhancedScale);
    EXPECT_FLOAT_EQ(t.fSpecularValue, c.specular);
    EXPECT_EQ(!t.stNormalFilename.empty(), c.hasNormal);
    EXPECT_EQ(!t.stEnhancedFilename.empty(), c.hasEnhanced);
    // The enhanced picture tiles relative to the base one. For scale_low, 4 / 3200 times 0.25
    // gives one repeat every 3200 units.
    EXPECT_FLOAT_EQ(t.m_matEnhancedTransform.m[0][0], t.m_matTransform.m[0][0] * c.enhancedScale);
    EXPECT_FLOAT_EQ(t.m_matEnhancedTransform.m[1][1], t.m_matTransform.m[1][1] * c.enhancedScale);
    // The extras load on first use, once per reload.
    EXPECT_EQ(set.LoadNormalTexture(1), c.hasNormal);
    EXPECT_EQ(set.LoadEnhancedDiffuseTexture(1), c.hasEnhanced);
    // Set even for eight_tokens, which names no normal picture: the flag records the attempt, not
    // its success.
    EXPECT_EQ(t.bNormalLoadTried, 1);
  }
}

TEST_F(TextureSetTest, MissingExtrasAreTriedOnceUntilReload) {
  ASSERT_TRUE(Load("TextureSet\nTextureCount 1\n" +
                   Block(1, Entry("d:/drel work/terrainmaps/t/grass.tga", {"\"d:/nowhere/n.tga\"", "1"}))));
  // The reference is used again after Reload, so the test also relies on Reload keeping the entry
  // in place.
  TTerrainTexture& t = set.GetTexture(1);
  EXPECT_EQ(t.stNormalFilename, "d:/nowhere/n.tga");  // the name stays although the file is missing
  EXPECT_FALSE(set.LoadNormalTexture(1));
  EXPECT_EQ(t.bNormalLoadTried, 1);
  const uint8_t grey[3] = {90, 90, 90};
  // The file appears only after the failed attempt, so the next call can fail only because of the
  // remembered flag.
  files.Add("d:/nowhere/n.tga", mapwriter::GroundTexturePicture(grey, 4, 3));
  EXPECT_FALSE(set.LoadNormalTexture(1));  // not looked up again
  set.Reload(kFactor);
  EXPECT_EQ(t.bNormalLoadTried, 0);
  EXPECT_TRUE(set.LoadNormalTexture(1));
}

TEST_F(TextureSetTest, ErrorEntryAndBadEntries) {
  CErrorLines log;
  // Block 1 names a missing picture, block 2 stops after three of the eight tokens, block 3 is
  // good and block 4 is absent. Load still succeeds, since a bad entry is logged and does not fail
  // the set.
  ASSERT_TRUE(Load("TextureSet\nTextureCount 4\n" +
                   Block(1, Entry("d:/drel work/terrainmaps/t/missing.tga")) +
                   Block(2, {"\"d:/drel work/terrainmaps/t/grass.tga\"", "4", "4"}) +
                   Block(3, Entry("d:/drel work/terrainmaps/t/sand.tga"))));
  EXPECT_TRUE(
      log.Has("CTerrainImpl::GenerateTexture : d:/drel work/terrainmaps/t/missing.tga is NOT Image File"));
  EXPECT_TRUE(
      log.Has("CTextureSet::Load : SetTexture failed : Filename: d:/drel work/terrainmaps/t/missing.tga"));
  EXPECT_TRUE(log.Has("CTextureSet::Load : incomplete texture entry: texture002"));
  EXPECT_EQ(set.GetTextureCount(), 5u);
  // A missing picture shows the error picture.
  EXPECT_EQ(set.GetTexture(1).ImageInstance->GetGraphicImagePointer(),
            set.GetTexture(300).ImageInstance->GetGraphicImagePointer());
  // Two null pointers would also compare equal above, so this proves a picture is really there.
  EXPECT_NE(set.GetTexture(1).ImageInstance->GetGraphicImagePointer(), nullptr);
  EXPECT_TRUE(set.GetTexture(2).stFilename.empty());
  EXPECT_EQ(&set.GetTexture(300), &set.GetTexture(5));  // past the end: the error entry
  // Five entries end at index 4, so 5 is the first index refused. The setters reject an index past
  // the end as well as an empty name.
  EXPECT_FALSE(set.SetTexture(5, "x.tga", 1, 1, 0, 0, true, 0, 0, kFactor));
  EXPECT_FALSE(set.SetTexture(1, "", 1, 1, 0, 0, true, 0, 0, kFactor));
  EXPECT_FALSE(set.SetNormalTexture(9, "x.tga", 1));
  EXPECT_FALSE(set.SetEnhancedDiffuseTexture(1, "", 1));
}

TEST_F(TextureSetTest, FileLevelFailuresAndTheCountCap) {
  CErrorLines log;
  // Three separate failures: no file, no TextureSet header, and a header without a count.
  EXPECT_FALSE(set.Load("textureset\\none.txt", kFactor));
  EXPECT_FALSE(Load("TextureCount 1\n"));
  EXPECT_FALSE(Load("TextureSet\n"));
  EXPECT_TRUE(log.Has("TextureSet::Load : cannot load textureset\\none.txt"));
  EXPECT_TRUE(log.Has("TextureSet::Load : syntax error, TextureSet (filename: textureset\\t.txt)"));
  EXPECT_TRUE(log.Has("TextureSet::Load : syntax error, TextureCount (filename: textureset\\t.txt)"));
  // Tile maps index with bytes: a count past 255 is cut there rather than allocated.
  EXPECT_TRUE(Load("TextureSet\nTextureCount 4000000000\n"));
  // 255 textures plus the base entry.
  EXPECT_EQ(set.GetTextureCount(), 256u);
  EXPECT_TRUE(Load("TextureSet\nTextureCount -3\n"));
  // A negative count is treated as zero, which leaves the base entry alone.
  EXPECT_EQ(set.GetTextureCount(), 1u);
}

TEST(CurrentTextureSet, DefaultUntilOneIsSelected) {
  // With no set selected this is the default one, never null; the later checks compare against
  // this pointer.
  CTextureSet* first = GetCurrentTextureSet();
  ASSERT_NE(first, nullptr);
  {
    // The inner scope destroys the selected set before the next check, so a pointer left behind
    // would show up there.
    CTextureSet own;
    SetCurrentTextureSet(&own);
    EXPECT_EQ(GetCurrentTextureSet(), &own);
  }
  // A set that is destroyed is no longer current.
  EXPECT_EQ(GetCurrentTextureSet(), first);
  // Selecting null means going back to the default set, not having none.
  SetCurrentTextureSet(nullptr);
  EXPECT_EQ(GetCurrentTextureSet(), first);
}

}  // namespace
