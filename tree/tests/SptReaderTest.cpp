// Tree files: every token through the writer and back, every malformed-file message, truncated files.
#include <gtest/gtest.h>

#include <functional>

#include "tree/SptReader.h"
#include "tree/SptWriter.h"
#include "tree/TreeKitState.h"
#include "tree/tests/SampleTrees.h"

namespace {

// Token 1000 and this exact string open a well-formed file. The malformed cases below show that
// one extra character or lower-case letters are refused.
SptWriter Header() {
  SptWriter w;
  w.Token(1000).String("__DizSpt_02_");
  return w;
}

// Header, a general section with one field, end of the main part.
SptWriter Minimal() {
  // The general section needs at least one field: 1002 followed directly by 1003 is refused as
  // malformed. Tests append trailer blocks after the closing 1001.
  SptWriter w = Header();
  w.Token(1002).Token(2006).Float(50.0f).Token(1003).Token(1001);
  return w;
}

// Returns the message of the DizFileError, or an empty string when the file loads. Any other
// exception type is not caught and fails the calling test.
std::string LoadError(const std::vector<uint8_t>& bytes) {
  STreeRecords tree;
  try {
    LoadSptRecords(tree, bytes.data(), bytes.size());
  } catch (const DizFileError& e) {
    return e.what();
  }
  return "";
}

// Unlike LoadError this lets the exception through, so a file that should load but does not fails
// the test at once.
std::unique_ptr<STreeRecords> Load(const std::vector<uint8_t>& bytes) {
  auto tree = std::make_unique<STreeRecords>();
  LoadSptRecords(*tree, bytes.data(), bytes.size());
  return tree;
}

// Compares exactly, with no tolerance: the floats are expected to come back from the file with the
// value they were written with.
void ExpectTriple(const float* a, const float* b) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
}

TEST(SptReader, EveryTokenRoundTrips) {
  ResetTreeKit();
  SptTreeText text = BroadleafTreeText();
  // The broadleaf sample borrows the palm's fronds, so one file carries leaf, branch and frond
  // data and a single load can check them all.
  text.m_cFronds = PalmTreeText().m_cFronds;
  text.m_fTransitionOffset = 0.25f;
  CBillboardLeaf leaf;
  leaf.m_uColour = 0x80402010u;
  leaf.m_nRockingGroup = 2;
  leaf.m_uShade = 200;
  leaf.m_afNormal[1] = 1.0f;
  leaf.m_uLeafMap = 3;
  // The weight is a whole number of 255ths, 51 / 255 = 0.2, and is compared for exact equality
  // after the load.
  leaf.m_fWindWeight = 51.0f / 255.0f;
  leaf.m_nWindMatrix = 7;
  leaf.m_afPosition[2] = 12.5f;
  // Two levels are given while the count below announces three. The loaded tree must still have
  // three, with the last one empty.
  text.m_vLeafLods = std::vector<std::vector<CBillboardLeaf>>{{leaf, leaf}, {leaf}};
  text.m_nLeafLodCount = 3;
  auto tree = Load(WriteSptTree(text));
  const CTreeEngine& e = tree->m_cEngine;

  EXPECT_EQ(e.m_strBranchTexture, "oak_bark.dds");
  EXPECT_EQ(e.m_fFar, text.m_fFar);
  EXPECT_EQ(e.m_fNear, text.m_fNear);
  EXPECT_EQ(e.m_nSeed, 4711);
  EXPECT_EQ(e.m_fSize, 60.0f);
  EXPECT_EQ(e.m_fSizeVariance, 4.0f);
  // The size is asserted before the loop because the loop indexes the expected levels with the
  // same counter; a mismatch would read past their end.
  ASSERT_EQ(e.m_vLevels.size(), text.m_vLevels.size());
  for (size_t i = 0; i < e.m_vLevels.size(); ++i) {
    const CBranchLevel& got = e.m_vLevels[i];
    const SptBranchLevelText& want = text.m_vLevels[i];
    // The order of these pointers has to match the order of m_astrSplines, since the loop below
    // pairs both by index. When a curve is added or moved on one side, this list must follow, or
    // unrelated curves are compared.
    const BezierSpline* splines[] = {&got.m_cAngleVariation, &got.m_cGravity,        &got.m_cFlexibility,
                                     &got.m_cFlexibilityProfile, &got.m_cLength,     &got.m_cRadius,
                                     &got.m_cRadiusProfile,  &got.m_cStartAngle,     &got.m_cGravityProfile};
    for (int s = 0; s < SptBranchLevelText::SPLINE_COUNT; ++s) {
      BezierSpline expected;
      // An empty text stands for a curve that is not given, so the loaded spline must equal a
      // default-constructed one. Other texts go through FromText, the same route by which the
      // spline tests fill their tables.
      if (!want.m_astrSplines[s].empty()) expected.FromText(want.m_astrSplines[s]);
      EXPECT_EQ(*splines[s], expected) << i << " " << s;
    }
    // Both level types are viewed as SBranchLevelValues, so the comparison covers the values they
    // share. The curves are held differently on the two sides and were compared above.
    const SBranchLevelValues& values = got;
    const SBranchLevelValues& wanted = want;
    EXPECT_TRUE(values == wanted) << i;
  }
  const CLeafInfo& leafInfo = e.m_cLeafInfo;
  EXPECT_EQ(leafInfo.m_fTipThreshold, text.m_fTipThreshold);
  EXPECT_EQ(leafInfo.m_nParentDepth, text.m_nParentDepth);
  EXPECT_EQ(leafInfo.m_fTipProbability, text.m_fTipProbability);
  EXPECT_EQ(leafInfo.m_fReductionFactor, text.m_fReductionFactor);
  EXPECT_EQ(leafInfo.m_nCollisionMode, text.m_nCollisionMode);
  EXPECT_EQ(leafInfo.m_bDimming, text.m_bDimming);
  EXPECT_EQ(leafInfo.m_fDimmingAmount, text.m_fDimmingAmount);
  // Asserted rather than expected, because the lines below index three textures.
  ASSERT_EQ(leafInfo.m_vTextures.size(), 3u);
  EXPECT_EQ(leafInfo.m_vTextures[0].m_strTexture, "oak_leaf_a.dds");
  EXPECT_EQ(leafInfo.m_vTextures[1].m_strTexture, "oak_leaf_b.dds");
  EXPECT_TRUE(leafInfo.m_vTextures[2].m_bTip);
  for (size_t i = 0; i < 3; ++i) {
    const CLeafTexture& got = leafInfo.m_vTextures[i];
    const CLeafTexture& want = text.m_vLeafTextures[i];
    ExpectTriple(got.m_afColour, want.m_afColour);
    ExpectTriple(got.m_afOrigin, want.m_afOrigin);
    ExpectTriple(got.m_afRelativeSize, want.m_afRelativeSize);
    ExpectTriple(got.m_afSize, want.m_afSize);
    EXPECT_EQ(got.m_fColourVariance, want.m_fColourVariance);
  }
  EXPECT_EQ(e.m_cWindInfo.m_fBendFactor, text.m_cWind.m_fBendFactor);
  EXPECT_EQ(e.m_cWindInfo.m_fUpperBendLimit, text.m_cWind.m_fUpperBendLimit);
  EXPECT_EQ(e.m_cWindInfo.m_fStrength, text.m_cWind.m_fStrength);

  // The leaf levels are read only when this flag is set; TrailerEdgeCases shows a load that
  // succeeds and leaves it false.
  ASSERT_TRUE(e.m_bLeafLodLoaded);
  EXPECT_EQ(leafInfo.m_nLevelCount, 3);
  ASSERT_EQ(e.m_vLeafLods.size(), 3u);
  // The level sizes follow the input: two leaves, one leaf, and the announced level that was never
  // given.
  EXPECT_EQ(e.m_vLeafLods[0].size(), 2u);
  EXPECT_EQ(e.m_vLeafLods[2].size(), 0u);
  // Level 1 holds a single leaf, and the levels store pointers, hence the dereference. The sizes
  // asserted above do not cover this level, so its leaf count is taken from the text built at the
  // top.
  const CBillboardLeaf& read = *e.m_vLeafLods[1][0];
  EXPECT_EQ(read.m_uColour, leaf.m_uColour);
  EXPECT_EQ(read.m_nRockingGroup, 2);
  EXPECT_EQ(read.m_uShade, 200);
  EXPECT_EQ(read.m_uLeafMap, 3);
  EXPECT_EQ(read.m_fWindWeight, leaf.m_fWindWeight);
  EXPECT_EQ(read.m_nWindMatrix, 7);
  ExpectTriple(read.m_afPosition, leaf.m_afPosition);
  ExpectTriple(read.m_afNormal, leaf.m_afNormal);
  // The test never sets the tangent, so this checks that an untouched vector comes back as zero.
  EXPECT_EQ(read.m_afTangent[0], 0.0f);

  const CLightingInfo& l = tree->m_cLighting;
  EXPECT_EQ(l.m_nBranchMethod, 1);
  EXPECT_EQ(l.m_nLeafMethod, 1);
  EXPECT_EQ(l.m_nStaticStyle, 3);
  EXPECT_EQ(l.m_nFrondMethod, 1);
  EXPECT_EQ(l.m_sBranchMaterial.m_afValues[0], 0.8f);
  EXPECT_EQ(l.m_sLeafMaterial.m_afValues[3], 0.5f);
  EXPECT_TRUE(tree->m_cLeafGeometry.m_bStaticLit);

  // The transition and leaf size values land in the tree record while the branch level values land
  // in its engine, although all of them come from the same m_cLod block of the text.
  EXPECT_EQ(tree->m_fTransitionWidth, text.m_cLod->m_fWidth);
  EXPECT_EQ(tree->m_fTransitionExponent, text.m_cLod->m_fExponent);
  EXPECT_EQ(tree->m_fLeafSizeStep, text.m_cLod->m_fLeafSizeStep);
  EXPECT_EQ(e.m_nBranchLodLevels, 3);
  EXPECT_EQ(e.m_fLastLevelShare, text.m_cLod->m_fLastShare);
  EXPECT_EQ(e.m_fFirstLevelShare, text.m_cLod->m_fFirstShare);
  EXPECT_EQ(e.m_fLeafDropProbability, text.m_cLod->m_fLeafDrop);
  EXPECT_EQ(e.m_fBranchWeightRandom, text.m_cLod->m_fBranchRandom);
  EXPECT_EQ(e.m_fBranchKeepThreshold, text.m_cLod->m_fKeepThreshold);

  // The texture coordinates are optional and held by pointer, so the pointer is asserted before it
  // is followed. The collision list and the self-shadow below are handled the same way.
  ASSERT_TRUE(tree->m_pTexCoords);
  EXPECT_EQ(tree->m_pTexCoords->m_vLeafCoords, text.m_cTexCoords->m_vLeafCoords);
  EXPECT_EQ(tree->m_pTexCoords->m_vBillboardCoords, text.m_cTexCoords->m_vBillboardCoords);
  EXPECT_EQ(tree->m_pTexCoords->m_strComposite, "oak_composite.dds");
  EXPECT_TRUE(tree->m_pTexCoords->m_bHorizontalBillboard);
  EXPECT_TRUE(tree->m_pTexCoords->m_b360Billboards);
  EXPECT_EQ(tree->m_nWindLevel, 1);
  ASSERT_TRUE(tree->m_pCollision);
  // The three objects differ in type, and the two checked below use different dimension slots:
  // type 1 is checked at index 1 and type 2 at index 2.
  ASSERT_EQ(tree->m_pCollision->size(), 3u);
  EXPECT_EQ((*tree->m_pCollision)[1].m_nType, 1);
  EXPECT_EQ((*tree->m_pCollision)[1].m_afDimensions[1], 30.0f);
  EXPECT_EQ((*tree->m_pCollision)[2].m_nType, 2);
  EXPECT_EQ((*tree->m_pCollision)[2].m_afDimensions[2], 2.0f);

  const CFrondEngine& f = tree->m_cFrondEngine;
  EXPECT_TRUE(f.m_bEnabled);
  EXPECT_EQ(f.m_nLodLevels, 3);
  EXPECT_EQ(f.m_fLastLodFraction, 0.3f);
  ASSERT_EQ(f.m_vTextures.size(), 1u);
  EXPECT_EQ(f.m_vTextures[0].m_strTexture, "palm_frond.dds");
  EXPECT_EQ(f.m_vTextures[0].m_fMinAngleOffset, -10.0f);
  EXPECT_EQ(tree->m_nFirstFrondLevel, 1);
  EXPECT_EQ(e.m_nFlareSeed, 444);
  // The offset survives as written only because the transition mode is not 2; mode 2 replaces it
  // with 0.5, as TrailerEdgeCases shows.
  EXPECT_EQ(tree->m_fTransitionOffset, 0.25f);
  ASSERT_TRUE(tree->m_pSelfShadow);
  EXPECT_EQ(tree->m_pSelfShadow->m_strTexture, "oak_shadow.dds");
  EXPECT_EQ(tree->m_pSelfShadow->m_afThird[2], 1.0f);
  EXPECT_EQ(tree->m_strUserText, "broadleaf sample");
}

// Runs a table of broken files, each with one defect, and compares the whole error text. The order
// of the cases does not matter, because each one starts from its own writer and its own tree.
TEST(SptReader, MalformedFilesGiveTheirMessage) {
  using Build = std::function<void(SptWriter&)>;
  // The message is stored without the " []" that the loader appends; the loop at the end adds it.
  // The builder gets an empty writer and may write into it directly or replace it with Header() or
  // Minimal().
  struct Case {
    const char* message;
    Build build;
  };
  // Wraps a builder so that its tokens follow a complete minimal file, which puts the defect in
  // the trailer. The builder is captured by value because the returned lambda outlives this call's
  // parameter.
  auto trailer = [](Build b) { return [b](SptWriter& w) { w = Minimal(), b(w); }; };
  // Cases expecting "premature end of file reached parsing ..." stop after a complete field, where
  // the block's closing token should follow. The two bare "premature end of file" cases stop
  // inside a value: 2001 has no float behind it, and the length 1000000 has no such number of
  // bytes behind it. Counts are tried at -1 and, for tokens 14007 and 14008, also at sizes too
  // large to be used.
  const Case cases[] = {
      {"missing begin_file token", [](SptWriter& w) { w.Token(999).String("__DizSpt_02_"); }},
      {"not a valid SpeedTree SPT file", [](SptWriter& w) { w.Token(1000).String("__DizSpt_02_x"); }},
      {"not a valid SpeedTree SPT file", [](SptWriter& w) { w.Token(1000).String("__dizspt_02_"); }},
      {"malformed SpeedTree SPT file", [](SptWriter& w) { w = Header(), w.Token(1001); }},
      {"malformed general tree information", [](SptWriter& w) { w = Header(), w.Token(1002).Token(1003); }},
      {"malformed branch data", [](SptWriter& w) { w = Header(), w.Token(1002).Token(1014).Int(1).Token(1017); }},
      {"malformed branch data",
       [](SptWriter& w) { w = Header(), w.Token(1002).Token(1014).Int(0).Token(1003); }},
      {"malformed general branch information",
       [](SptWriter& w) { w = Header(), w.Token(1002).Token(1014).Int(1).Token(1016).Token(6100).Int(0); }},
      {"malformed general leaf information", [](SptWriter& w) { w = Header(), w.Token(1004).Token(4000); }},
      {"malformed single leaf information",
       [](SptWriter& w) { w = Header(), w.Token(1004).Token(1009).Int(0).Int(1).Token(1006).Token(3000).Int(0).Int(0); }},
      {"malformed general wind information", [](SptWriter& w) { w = Header(), w.Token(1011).Token(1012); }},
      {"too many leaf lod levels",
       [](SptWriter& w) {
         // One level is announced; 7002 and 7003 open and close it, so the second 7002 goes beyond
         // the count and must be refused.
         w = Minimal(), w.Token(7000).Int(1).Token(7002).Token(7003).Token(7002);
       }},
      {"malformed leaf lod data", [](SptWriter& w) { w = Minimal(), w.Token(7000).Int(2).Token(7004); }},
      {"malformed leaf lod data", [](SptWriter& w) { w = Minimal(), w.Token(7000).Int(2).Token(7002).Token(7005); }},
      {"malformed leaf lod data", [](SptWriter& w) { w = Minimal(), w.Token(7000).Int(-1); }},
      {"malformed billboard leaf",
       [](SptWriter& w) { w = Minimal(), w.Token(7000).Int(2).Token(7002).Token(7004).Token(7009).Int(0); }},
      {"malformed lighting information", trailer([](SptWriter& w) { w.Token(8000).Token(8010).Int(0).Int(0); })},
      {"malformed lod info", trailer([](SptWriter& w) { w.Token(9000).Token(9008).Int(0).Int(0); })},
      {"premature end of file reached parsing new lod info", trailer([](SptWriter& w) { w.Token(9000).Token(9002).Int(1); })},
      {"malformed engine lod data", trailer([](SptWriter& w) { w.Token(9000).Token(9005).Token(9002).Int(0).Int(0); })},
      {"malformed texture coord info", trailer([](SptWriter& w) { w.Token(10000).Token(10008).Int(0).Int(0); })},
      {"malformed texture coord info", trailer([](SptWriter& w) { w.Token(10000).Token(10002).Int(-1).Int(0); })},
      {"premature end of file reached parsing texture coordinate info",
       trailer([](SptWriter& w) { w.Token(10000).Token(10006).Bool(true); })},
      {"malformed texture coord info",
       trailer([](SptWriter& w) { w.Token(10000).Token(10006).Bool(true).Token(10001).Token(20000).Token(20006).Int(0); })},
      {"premature end of file reached parsing texture coordinate info",
       trailer([](SptWriter& w) { w.Token(10000).Token(10006).Bool(true).Token(10001).Token(20000).Token(20003).Bool(1); })},
      {"malformed new wind info", trailer([](SptWriter& w) { w.Token(11000).Token(11001).Int(0); })},
      {"premature end of file reached parsing new wind info", trailer([](SptWriter& w) { w.Token(11000).Token(11002).Int(2); })},
      {"malformed collision object info", trailer([](SptWriter& w) { w.Token(12000).Token(12005).Int(0); })},
      {"premature end of file reached parsing collision object info",
       trailer([](SptWriter& w) { w.Token(12000).Token(12002).Triple(0, 0, 0).Float(1); })},
      {"malformed frond info (token 13014)", trailer([](SptWriter& w) { w.Token(13000).Token(13014).Int(0).Int(0); })},
      {"malformed frond info (token 13004)", trailer([](SptWriter& w) { w.Token(13000).Token(13004).Int(0).Int(0); })},
      {"malformed frond info (token 13006)", trailer([](SptWriter& w) { w.Token(13000).Token(13006).Int(1).Int(0); })},
      {"malformed frond info (token 13009)", trailer([](SptWriter& w) { w.Token(13000).Token(13009).Int(0).Int(0); })},
      {"malformed frond info (token 14007)", trailer([](SptWriter& w) { w.Token(13000).Token(14007).Int(-1).Int(0); })},
      {"malformed frond info (token 14007)",
       trailer([](SptWriter& w) { w.Token(13000).Token(14007).Int(2147483647).Int(0); })},
      {"malformed frond info (token 14008)", trailer([](SptWriter& w) { w.Token(13000).Token(14008).Int(-1).Int(0); })},
      // 2 x 1073741825 + 1 does not fit an int.
      {"malformed frond info (token 14008)",
       trailer([](SptWriter& w) { w.Token(13000).Token(14008).Int(1073741825).Int(0); })},
      {"malformed frond texture information (token 14009)",
       trailer([](SptWriter& w) { w.Token(13000).Token(13008).Int(1).Token(14000).Token(14009).Int(0).Int(0); })},
      {"malformed texture controls", trailer([](SptWriter& w) { w.Token(15000).Token(15002).Int(0); })},
      {"malformed flare info", trailer([](SptWriter& w) { w.Token(16000).Token(16002).Int(0); })},
      {"malformed frond info (token 18006)", trailer([](SptWriter& w) { w.Token(18000).Token(18006).Int(0).Int(0); })},
      {"premature end of file", [](SptWriter& w) { w = Header(), w.Token(1002).Token(2001); }},
      {"premature end of file", [](SptWriter& w) { w.Token(1000).Int(1000000); }},
  };
  for (const Case& c : cases) {
    SptWriter w;
    c.build(w);
    // The comparison is exact, so a change to the wording or to the appended brackets fails here.
    // The streamed message names the case that failed.
    EXPECT_EQ(LoadError(w.Bytes()), std::string(c.message) + " []") << c.message;
  }
}

TEST(SptReader, TruncatedFilesAreRefusedWithoutOverrun) {
  const std::vector<uint8_t> whole = BroadleafTree();
  // The uncut file has to load first, otherwise every refusal counted below could have a cause
  // other than the cut.
  ASSERT_EQ(LoadError(whole), "");
  // Every cut inside the main part is refused; in the trailer a cut between blocks is a shorter file.
  size_t refused = 0;
  // Goes through each length from 0 to one byte short of the whole file, so cuts fall inside
  // tokens, numbers and strings as well as between them.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // Each prefix is copied into a vector of exactly that length, so a read beyond the cut leaves
    // the buffer instead of quietly finding the rest of the file.
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    if (!LoadError(part).empty()) ++refused;
  }
  // A cut between trailer blocks may load, so the test asks for a share instead of all cuts. With
  // 1000 bytes the limit is 900, and at least 901 cuts must be refused.
  EXPECT_GT(refused, whole.size() * 9 / 10);
}

TEST(SptReader, SectionsRepeatAndOverwrite) {
  SptWriter w = Header();
  // The first section sets 2006 and 2001 and the second sets only 2006. The size becomes 20, and
  // 500 stays because a later section replaces just the fields it contains.
  w.Token(1002).Token(2006).Float(10.0f).Token(2001).Float(500.0f).Token(1003);
  w.Token(1002).Token(2006).Float(20.0f).Token(1003);
  w.Token(1001);
  auto tree = Load(w.Bytes());
  EXPECT_EQ(tree->m_cEngine.m_fSize, 20.0f);
  EXPECT_EQ(tree->m_cEngine.m_fFar, 500.0f);
}

TEST(SptReader, TrailerEdgeCases) {
  {  // 7000 in the trailer ends it; the load succeeds.
    SptWriter w = Minimal();
    // The first 16013 is read before the leaf levels begin. The second comes after 7000, where
    // reading has stopped, so the seed is 5 and not 9.
    w.Token(16013).Int(5).Token(7000).Int(2).Token(16013).Int(9);
    auto tree = Load(w.Bytes());
    EXPECT_EQ(tree->m_cEngine.m_nFlareSeed, 5);
    EXPECT_FALSE(tree->m_cEngine.m_bLeafLodLoaded);
  }
  {  // Four levels announced, two given.
    SptWriter w = Minimal();
    // The first level gets one leaf and the second opens and closes without any. The two levels
    // that are announced but not given must exist and be empty, which makes the size 4.
    w.Token(7000).Int(4).Token(7002).Token(7004);
    WriteSptBillboardLeaf(w, CBillboardLeaf());
    w.Token(7003).Token(7002).Token(7003).Token(7001);
    auto tree = Load(w.Bytes());
    ASSERT_EQ(tree->m_cEngine.m_vLeafLods.size(), 4u);
    EXPECT_EQ(tree->m_cEngine.m_vLeafLods[0].size(), 1u);
    EXPECT_EQ(tree->m_cEngine.m_vLeafLods[3].size(), 0u);
  }
  {  // 20000 without an earlier table: not read, the rest ignored.
    SptWriter w = Minimal();
    // Reading stops at 20000, so the later 16013 with 7 has no effect. The seed stays at 444, the
    // value a tree has when the file gives none.
    w.Token(20000).Token(20003).Bool(true).Token(20001).Token(16013).Int(7);
    auto tree = Load(w.Bytes());
    EXPECT_FALSE(tree->m_pTexCoords);
    EXPECT_EQ(tree->m_cEngine.m_nFlareSeed, 444);
  }
  {  // 19000, 19001, 19001: the first 19001 is skipped.
    SptWriter w = Minimal();
    // The second 19001 is taken as the end of the block, so the 16013 behind it is read as an
    // ordinary trailer field again.
    w.Token(19000).Token(19001).Token(19001).Token(16013).Int(8);
    EXPECT_EQ(Load(w.Bytes())->m_cEngine.m_nFlareSeed, 8);
  }
  {  // Texture controls and flares before branch data hold only their closing token.
    SptWriter w = Minimal();
    // If either block expected more than its closing token, it would consume the 16013 that
    // follows and the seed would not become 3.
    w.Token(15000).Token(15001).Token(16000).Token(16001).Token(16013).Int(3);
    EXPECT_EQ(Load(w.Bytes())->m_cEngine.m_nFlareSeed, 3);
  }
  {  // Mode 2 becomes mode 1 with offset 0.5, whatever 16014 said.
    SptWriter w = Minimal();
    // One offset is placed before the mode and one after it. Neither 0.1 nor 0.2 may survive, so
    // the 0.5 has to win even over a value that is read later.
    w.Token(16014).Float(0.1f).Token(9000).Token(9002).Int(2).Token(9001).Token(16014).Float(0.2f);
    auto tree = Load(w.Bytes());
    EXPECT_EQ(tree->m_nTransitionMode, 1);
    EXPECT_EQ(tree->m_fTransitionOffset, 0.5f);
  }
  {  // Flipped billboard coordinates.
    // The flip is process-wide state and has to be set before the load, because the coordinates
    // are changed while the file is read. It is reset at the end of the block so that later tests
    // load unflipped.
    TreeKit().m_bTextureFlip = true;
    SptWriter w = Minimal();
    w.Token(10000).Token(10003).Int(1);
    // One billboard takes eight floats, a pair for each of its four corners. Flipping negates the
    // second of a pair and keeps the first, so 1, 1 becomes 1, -1.
    for (int i = 0; i < 8; ++i) w.Float(1.0f);
    w.Token(10001).Token(16013).Int(1);
    auto tree = Load(w.Bytes());
    EXPECT_EQ(tree->m_pTexCoords->m_vBillboardCoords[0], 1.0f);
    EXPECT_EQ(tree->m_pTexCoords->m_vBillboardCoords[1], -1.0f);
    ResetTreeKit();
  }
}

TEST(SptReader, TextureNamesKeepTheirLastPart) {
  // Both kinds of slash separate parts and the last one of either kind decides: "a/b\\c/d.dds"
  // gives "d.dds". A name that ends in a slash has an empty last part.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/c.dds", "c.dds"}, {"a\\b\\c.dds", "c.dds"}, {"a/b\\c/d.dds", "d.dds"}, {"plain.dds", "plain.dds"},
      {"folder/", ""},        {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ReduceTextureName(in), out) << in;
  // Names are limited to 1023 characters, so an input of 3000 comes back shortened and is not
  // refused.
  EXPECT_EQ(ReduceTextureName(std::string(3000, 'x')).size(), 1023u);
}

TEST(SptReader, SeedRules) {
  // Static storage lets the clock lambda read the variable without capturing it, and lets the test
  // move the time forward between loads.
  static int64_t now = 1000;
  CRandom::SetClock([] { return now; });
  // Puts the given rule into field 2005 of an otherwise empty general section and returns the seed
  // that the loaded tree ends up with.
  auto seedOf = [](int32_t rule) {
    SptWriter w = Header();
    w.Token(1002).Token(2005).Int(rule).Token(1003).Token(1001);
    return Load(w.Bytes())->m_cEngine.m_nSeed;
  };
  // Rule 1 stands for the fixed seed 1200, and a number such as 77 is used as it is. Rule 0 takes
  // the seed from the clock, so the times 1000 and 5000 must give different seeds.
  EXPECT_EQ(seedOf(1), 1200);
  EXPECT_EQ(seedOf(77), 77);
  const int32_t first = seedOf(0);
  now = 5000;
  const int32_t second = seedOf(0);
  EXPECT_NE(first, second);
  // A seed drawn from the clock is at least 2, which keeps it apart from the rule values 0 and 1.
  EXPECT_GE(first, 2);
  // Removes the test clock, which would otherwise stay in place for the tests that run afterwards
  // in this process.
  CRandom::SetClock(nullptr);
}

}  // namespace
