/*
 * Turns a tree description into the token stream of a tree file. The small writers append to one
 * byte buffer and return the writer, so a token and its values chain in one expression. The block
 * functions frame their values between a begin and an end token, and WriteSptTree strings the
 * blocks together: the main part first, then the trailer blocks whose optional or flag is set.
 * Values go out as given, without range checks, and the stream holds no type marks, so the token
 * alone tells a reader what follows it.
 */
#include "tree/SptWriter.h"

#include <cstring>

// Copies the value in the machine's own byte order, so the little-endian layout of the file rests
// on a little-endian host. Token 1011 (0x3F3) goes out as F3 03 00 00.
SptWriter& SptWriter::Int(int32_t value) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  m_vBytes.insert(m_vBytes.end(), b, b + 4);
  return *this;
}

// The bit pattern goes out unchanged, with no rounding: 1.0f becomes 00 00 80 3F.
SptWriter& SptWriter::Float(float value) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  m_vBytes.insert(m_vBytes.end(), b, b + 4);
  return *this;
}

// No padding follows, so later four-byte values can start at any offset and have to be copied out
// rather than read through a cast pointer.
SptWriter& SptWriter::Byte(uint8_t value) {
  m_vBytes.push_back(value);
  return *this;
}

// The length counts bytes and there is no terminator: "ab" takes six bytes, and an empty text is
// just four zero bytes.
SptWriter& SptWriter::String(const std::string& text) {
  Int(static_cast<int32_t>(text.size()));
  m_vBytes.insert(m_vBytes.end(), text.begin(), text.end());
  return *this;
}

// Adds no length, unlike String. The argument must not be this writer's own buffer, because a
// vector may not insert a range of itself.
SptWriter& SptWriter::Raw(const std::vector<uint8_t>& bytes) {
  m_vBytes.insert(m_vBytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// Tokens 5000, 5001, 5003 and 5006 have no source in CWindInfo here and carry zeros, which keeps
// the run from 5000 to 5006 complete. In a whole tree this block belongs to the main part, before
// token 1001.
void WriteSptWindInfo(SptWriter& w, const CWindInfo& wind) {
  w.Token(1011);
  w.Token(5000).Triple(0, 0, 0);
  w.Token(5001).Triple(0, 0, 0);
  w.Token(5002).Triple(wind.m_fLowerBendLimit, wind.m_fUpperBendLimit, wind.m_fOscillationSpeed);
  w.Token(5003).Triple(0, 0, 0);
  w.Token(5004).Triple(wind.m_fBendFactor, wind.m_fSpeedFactor, wind.m_fThirdResponse);
  w.Token(5005).Float(wind.m_fStrength);
  w.Token(5006).Byte(0);
  w.Token(1012);
}

// The end token is numbered right after the begin token, ahead of the contents, so tokens do not
// rise through a block. The other trailer blocks follow the same pattern.
void WriteSptSelfShadow(SptWriter& w, const CSelfShadowProjection& shadow) {
  w.Token(18000);
  w.Token(18002).Triple(shadow.m_afAxis1);
  w.Token(18003).Triple(shadow.m_afAxis2);
  w.Token(18004).Triple(shadow.m_afThird);
  w.Token(18005).String(shadow.m_strTexture);
  w.Token(18001);
}

// Writes the body and the end token 7005 of one leaf; the caller has to write the opening 7004
// first, as WriteSptTree does.
void WriteSptBillboardLeaf(SptWriter& w, const CBillboardLeaf& leaf) {
  // The colour keeps its 32 bits through the cast and takes eight bytes in the file, the last four
  // zero.
  w.Token(7006).WideInt(static_cast<int32_t>(leaf.m_uColour));
  // One byte holds the group, so it must lie in 0 to 255 to come back unchanged.
  w.Token(7007).Byte(static_cast<uint8_t>(leaf.m_nRockingGroup));
  w.Token(7008).Byte(leaf.m_uShade);
  w.Token(7010).Triple(leaf.m_afNormal);
  w.Token(7011).Byte(leaf.m_uLeafMap);
  // Maps a weight of 0 to 1 onto 0 to 255; the added half rounds to nearest before the cast cuts
  // the fraction. 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255. A weight outside 0
  // to 1 does not fit the byte.
  w.Token(7012).Byte(static_cast<uint8_t>(leaf.m_fWindWeight * 255.0f + 0.5f));
  w.Token(7013).Int(leaf.m_nWindMatrix);
  w.Token(7015).Triple(leaf.m_afPosition);
  w.Token(7016).Float(0.0f);
  w.Token(7005);
}

namespace {

// Writes no count: the length of the material array is part of the format, and changing it shifts
// everything after it in the file.
void WriteMaterial(SptWriter& w, const SMaterial& m) {
  for (const float v : m.m_afValues) w.Float(v);
}

// A table holds eight floats for each map and the count is in maps: 16 floats give a count of 2.
// The length must be a multiple of eight, since the division drops a remainder while the loop
// still writes it.
void WriteCoords(SptWriter& w, int32_t token, const std::vector<float>& coords) {
  w.Token(token).Int(static_cast<int32_t>(coords.size() / 8));
  for (const float v : coords) w.Float(v);
}

void WriteBranchLevel(SptWriter& w, const SptBranchLevelText& level) {
  // Indexed by the spline enum of SptBranchLevelText, so both must keep the same order.
  // GRAVITY_PROFILE comes last and takes 6017, because 6008 to 6016 belong to the plain values
  // below.
  static const int32_t kSplineTokens[] = {6000, 6001, 6002, 6003, 6004, 6005, 6006, 6007, 6017};
  w.Token(1016);
  for (int i = 0; i < SptBranchLevelText::SPLINE_COUNT; ++i)
    if (!level.m_astrSplines[i].empty()) w.Token(kSplineTokens[i]).String(level.m_astrSplines[i]);
  w.Token(6008).Int(level.m_nSides);
  w.Token(6009).Int(level.m_nSegments);
  w.Token(6010).Float(level.m_fFirstChild);
  w.Token(6011).Float(level.m_fLastChild);
  w.Token(6012).Float(level.m_fFrequency);
  w.Token(6013).Float(level.m_fRepeatAround);
  w.Token(6014).Float(level.m_fRepeatAlong);
  w.Token(6015).Bool(level.m_bAroundAbsolute);
  w.Token(6016).Bool(level.m_bAlongAbsolute);
  w.Token(1017);
}

// 1008 closes one texture; 1007 is left to the caller, which writes it once after the last
// texture.
void WriteLeafTexture(SptWriter& w, const CLeafTexture& t) {
  w.Token(1006);
  w.Token(4000).Bool(t.m_bTip);
  w.Token(4001).Triple(t.m_afColour);
  w.Token(4002).Float(t.m_fColourVariance);
  w.Token(4003).String(t.m_strTexture);
  w.Token(4004).Triple(t.m_afOrigin);
  w.Token(4005).Triple(t.m_afRelativeSize);
  w.Token(4006).Triple(t.m_afSize);
  w.Token(4007).Float(0.0f);
  w.Token(1008);
}

}  // namespace

// Order matters in the main part, from 1000 to 1001, where counts stand before the records they
// announce. The result is a copy of the buffer, as the writer itself ends with the call.
std::vector<uint8_t> WriteSptTree(const SptTreeText& tree) {
  SptWriter w;
  w.Token(1000).String("__DizSpt_02_");

  w.Token(1002);
  w.Token(2000).String(tree.m_strBranchTexture);
  w.Token(2001).Float(tree.m_fFar);
  w.Token(2002).Bool(false);
  w.Token(2003).Float(tree.m_fNear);
  w.Token(2004).Int(0);
  w.Token(2005).Int(tree.m_nSeedRule);
  w.Token(2006).Float(tree.m_fSize);
  w.Token(2007).Float(tree.m_fSizeVariance);
  w.Token(1014).Int(static_cast<int32_t>(tree.m_vLevels.size()));
  for (const SptBranchLevelText& level : tree.m_vLevels) WriteBranchLevel(w, level);
  w.Token(1015);
  w.Token(1003);

  w.Token(1004);
  w.Token(3000).Float(tree.m_fTipThreshold);
  w.Token(3001).Int(tree.m_nParentDepth);
  w.Token(3002).Float(tree.m_fTipProbability);
  w.Token(3003).Bool(false);
  w.Token(3004).Float(0.0f);
  w.Token(3005).Float(0.0f);
  w.Token(3006).Bool(false);
  w.Token(3007).Float(tree.m_fReductionFactor);
  w.Token(3008).Int(tree.m_nCollisionMode);
  w.Token(3009).Bool(tree.m_bDimming);
  w.Token(3010).Float(tree.m_fDimmingAmount);
  w.Token(1009).Int(0).Int(static_cast<int32_t>(tree.m_vLeafTextures.size()));
  for (const CLeafTexture& texture : tree.m_vLeafTextures) WriteLeafTexture(w, texture);
  w.Token(1007);
  w.Token(1005);

  WriteSptWindInfo(w, tree.m_cWind);
  // Closes the main part opened by 1000; what follows is the optional trailer.
  w.Token(1001);

  if (tree.m_vLeafLods) {
    // The level count comes from its own field and not from the size of the lists, so a caller
    // that fills the lists sets both.
    w.Token(7000).Int(tree.m_nLeafLodCount);
    for (const auto& level : *tree.m_vLeafLods) {
      // An empty level still writes its 7002 and 7003 pair, which keeps the levels after it at
      // their right index.
      w.Token(7002);
      for (const CBillboardLeaf& leaf : level) {
        w.Token(7004);
        WriteSptBillboardLeaf(w, leaf);
      }
      w.Token(7003);
    }
    w.Token(7001);
  }

  if (tree.m_cLighting) {
    const CLightingInfo& l = *tree.m_cLighting;
    w.Token(8000);
    w.Token(8002).Int(l.m_nBranchMethod);
    // The token is written while the argument is evaluated, so it lands ahead of the material
    // values.
    WriteMaterial(w.Token(8003), l.m_sBranchMaterial);
    w.Token(8004).Int(l.m_nLeafMethod);
    WriteMaterial(w.Token(8005), l.m_sLeafMaterial);
    w.Token(8006).Float(l.m_fLeafAdjustment);
    w.Token(8007).Int(l.m_nStaticStyle);
    w.Token(8008).Int(l.m_nFrondMethod);
    WriteMaterial(w.Token(8009), l.m_sFrondMaterial);
    w.Token(8001);
  }
  if (tree.m_cLod) {
    const SptLodText& lod = *tree.m_cLod;
    w.Token(9000);
    w.Token(9002).Int(lod.m_nMode);
    w.Token(9003).Float(lod.m_fWidth);
    w.Token(9004).Float(lod.m_fExponent);
    // Opens a group nested in the block. It closes with 9006, and the leaf size step 9009 stands
    // outside it again.
    w.Token(9005);
    w.Token(9007).Int(lod.m_nBranchLods);
    w.Token(9008).Float(lod.m_fLastShare);
    w.Token(9010).Float(lod.m_fLeafDrop);
    w.Token(9011).Int(lod.m_nLeafLods);
    w.Token(9012).Float(lod.m_fFirstShare);
    w.Token(9013).Float(lod.m_fBranchRandom);
    w.Token(9014).Float(lod.m_fKeepThreshold);
    w.Token(9006);
    w.Token(9009).Float(lod.m_fLeafSizeStep);
    w.Token(9001);
  }
  if (tree.m_cTexCoords) {
    const CTextureCoordTable& t = *tree.m_cTexCoords;
    w.Token(10000);
    WriteCoords(w, 10002, t.m_vLeafCoords);
    WriteCoords(w, 10003, t.m_vBillboardCoords);
    WriteCoords(w, 10004, t.m_vFrondCoords);
    w.Token(10005).String(t.m_strComposite);
    w.Token(10006).Bool(t.m_bHorizontalBillboard);
    w.Token(10007).Bool(t.m_b360Billboards);
    w.Token(10001);
    // The second form repeats the composite name and both flags and adds the eight self-shadow
    // coordinates, which the first form does not carry. It depends on the tables being set; the
    // flag alone writes nothing.
    if (tree.m_bSecondTexCoordForm) {
      w.Token(20000);
      w.Token(20002).String(t.m_strComposite);
      w.Token(20003).Bool(t.m_bHorizontalBillboard);
      w.Token(20004).Bool(t.m_b360Billboards);
      w.Token(20005);
      for (const float v : t.m_afSelfShadowCoords) w.Float(v);
      w.Token(20001);
    }
  }
  if (tree.m_nWindLevel) w.Token(11000).Token(11002).Int(*tree.m_nWindLevel).Token(11001);
  if (tree.m_vCollision) {
    w.Token(12000);
    for (const CCollisionObject& o : *tree.m_vCollision) {
      // The type is not stored but implied by the token, which also fixes the number of
      // dimensions: one for type 0, two for type 1, three for the rest.
      if (o.m_nType == 0) w.Token(12002).Triple(o.m_afPosition).Float(o.m_afDimensions[0]);
      else if (o.m_nType == 1) w.Token(12003).Triple(o.m_afPosition).Float(o.m_afDimensions[0]).Float(o.m_afDimensions[1]);
      else w.Token(12004).Triple(o.m_afPosition).Triple(o.m_afDimensions);
    }
    w.Token(12001);
  }
  if (tree.m_cFronds) {
    const SptFrondText& f = *tree.m_cFronds;
    w.Token(13000);
    w.Token(13002).Int(f.m_nFirstLevel);
    w.Token(13003).Int(f.m_nType);
    w.Token(13004).Int(f.m_nBlades);
    w.Token(13005).String(f.m_strProfile);
    w.Token(13006).Int(f.m_nProfileSegments);
    w.Token(13007).Bool(f.m_bEnabled);
    w.Token(13008).Int(static_cast<int32_t>(f.m_vTextures.size()));
    for (const SFrondTexture& t : f.m_vTextures) {
      w.Token(14000);
      w.Token(14002).String(t.m_strTexture);
      w.Token(14003).Float(t.m_fSizeFactor);
      w.Token(14004).Float(t.m_fAspect);
      w.Token(14005).Float(t.m_fMinAngleOffset);
      w.Token(14006).Float(t.m_fMaxAngleOffset);
      w.Token(14001);
    }
    w.Token(13009).Int(f.m_nLodLevels);
    w.Token(13010).Float(f.m_fFirstLodFraction);
    w.Token(13011).Float(f.m_fLastLodFraction);
    w.Token(13012).Float(f.m_fLodRandomness);
    w.Token(13013).Float(f.m_fLargestMargin);
    // 14007 and 14008 are part of the 13000 block in spite of their numbers, so they must come
    // before 13001.
    w.Token(14007).Int(f.m_nMinLengthSegments);
    w.Token(14008).Int(f.m_nMinProfileSegments);
    w.Token(13001);
  }
  if (tree.m_bTextureControls) {
    w.Token(15000);
    // Levels carry neither index nor count here; a pair belongs to a level by position, in the
    // order of the main part.
    for (const SptBranchLevelText& level : tree.m_vLevels)
      w.Token(15002).Bool(level.m_bRandomTextureOffset).Token(15003).Float(level.m_fTextureOffset);
    w.Token(15001);
  }
  if (tree.m_bFlares) {
    w.Token(16000);
    for (const SptBranchLevelText& level : tree.m_vLevels) {
      w.Token(16002).Float(level.m_fSegmentExponent);
      w.Token(16003).Int(level.m_nFlareCount);
      // Nine values take tokens 16004 to 16012, which leaves 16013 free for the flare seed below.
      for (int i = 0; i < 9; ++i) w.Token(16004 + i).Float(*level.FlareValues(i));
    }
    w.Token(16001);
  }
  // The flare seed and the transition offset are bare token and value pairs with no begin or end
  // token.
  if (tree.m_nFlareSeed) w.Token(16013).Int(*tree.m_nFlareSeed);
  if (tree.m_fTransitionOffset) w.Token(16014).Float(*tree.m_fTransitionOffset);
  if (tree.m_cSelfShadow) WriteSptSelfShadow(w, *tree.m_cSelfShadow);
  if (tree.m_strUserText) w.Token(19000).Token(19002).String(*tree.m_strUserText).Token(19001);
  return w.Bytes();
}
