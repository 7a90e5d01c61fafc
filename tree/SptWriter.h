/*
 * Holds a tree as plain values and declares the functions that turn it into file bytes. A caller
 * fills an SptTreeText, and WriteSptTree walks it with an SptWriter of its own and returns the
 * buffer. The block functions take a writer from outside, so a single block can also be written
 * alone or placed in a stream built by hand.
 */
#pragma once
// Writes tree files: the value types, every block the reader takes, and whole trees from a description.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tree/BillboardLeaf.h"
#include "tree/BranchGrowth.h"
#include "tree/FrondEngine.h"
#include "tree/LeafGeometry.h"
#include "tree/Lighting.h"
#include "tree/SelfShadow.h"
#include "tree/SptReader.h"
#include "tree/Wind.h"

// Append-only: nothing already written can be changed, so a count must be known before its records
// are written.
class SptWriter {
 public:
  SptWriter& Token(int32_t token) { return Int(token); }
  SptWriter& Int(int32_t value);
  SptWriter& Float(float value);
  SptWriter& Bool(bool value) { return Byte(value ? 1 : 0); }
  SptWriter& Byte(uint8_t value);
  SptWriter& Triple(const float v[3]) { return Float(v[0]).Float(v[1]).Float(v[2]); }
  SptWriter& Triple(float a, float b, float c) { return Float(a).Float(b).Float(c); }
  SptWriter& String(const std::string& text);
  // Eight bytes whose upper half is zero whatever the sign: -1 becomes four FF bytes and four zero
  // bytes.
  SptWriter& WideInt(int32_t value) { return Int(value).Int(0); }
  SptWriter& Raw(const std::vector<uint8_t>& bytes);
  // Refers to the live buffer, so it changes with later writes and must not outlive the writer.
  const std::vector<uint8_t>& Bytes() const { return m_vBytes; }

 private:
  std::vector<uint8_t> m_vBytes;
};

void WriteSptWindInfo(SptWriter& writer, const CWindInfo& wind);
void WriteSptSelfShadow(SptWriter& writer, const CSelfShadowProjection& shadow);
void WriteSptBillboardLeaf(SptWriter& writer, const CBillboardLeaf& leaf);

// One branch level of a tree description. An empty spline text leaves its token out.
struct SptBranchLevelText : SBranchLevelValues {
  // The order is tied to the spline token table in WriteBranchLevel; a new entry goes before
  // SPLINE_COUNT and needs a token at the same index there.
  enum { ANGLE_VARIATION, GRAVITY, FLEXIBILITY, FLEXIBILITY_PROFILE, LENGTH, RADIUS, RADIUS_PROFILE, START_ANGLE,
         GRAVITY_PROFILE, SPLINE_COUNT };
  std::string m_astrSplines[SPLINE_COUNT];
};

// Adds the blade profile in the text form that the file stores.
struct SptFrondText : SFrondSettings {
  std::string m_strProfile = CFrondEngine::kDefaultProfile;
};

// The transition values, leaf size step, branch level count, shares, leaf drop and keep threshold
// start out equal to the defaults of STreeRecords and CTreeEngine, so writing an untouched block
// states what those records hold anyway.
struct SptLodText {
  int32_t m_nMode = 1;
  float m_fWidth = 0.07f;
  float m_fExponent = 0.7f;
  float m_fLeafSizeStep = 0.5f;
  int32_t m_nBranchLods = 6;
  float m_fLastShare = 0.5f;
  float m_fLeafDrop = 0.3f;
  int32_t m_nLeafLods = 4;
  float m_fFirstShare = 1.0f;
  float m_fBranchRandom = 0.0f;
  float m_fKeepThreshold = 0.05f;
};

// Everything a tree file can say. Optional parts are written only when set.
struct SptTreeText {
  std::string m_strBranchTexture = "bark.dds";
  float m_fFar = 1100.0f;
  float m_fNear = 100.0f;
  int32_t m_nSeedRule = 1200;
  float m_fSize = 50.0f;
  float m_fSizeVariance = 0.0f;
  std::vector<SptBranchLevelText> m_vLevels;
  float m_fTipThreshold = 0.75f;
  int32_t m_nParentDepth = 1;
  float m_fTipProbability = 0.8f;
  float m_fReductionFactor = 0.5f;
  int32_t m_nCollisionMode = 2;
  bool m_bDimming = true;
  float m_fDimmingAmount = 1.0f;
  std::vector<CLeafTexture> m_vLeafTextures;
  CWindInfo m_cWind;
  std::optional<std::vector<std::vector<CBillboardLeaf>>> m_vLeafLods;
  // Written only together with m_vLeafLods, and not derived from it.
  int32_t m_nLeafLodCount = 0;
  std::optional<CLightingInfo> m_cLighting;
  std::optional<SptLodText> m_cLod;
  std::optional<CTextureCoordTable> m_cTexCoords;
  // Has an effect only when m_cTexCoords is set.
  bool m_bSecondTexCoordForm = false;
  std::optional<int32_t> m_nWindLevel;
  std::optional<std::vector<CCollisionObject>> m_vCollision;
  std::optional<SptFrondText> m_cFronds;
  // This flag and m_bFlares each add a block with one entry for each element of m_vLevels.
  bool m_bTextureControls = false;
  bool m_bFlares = false;
  std::optional<int32_t> m_nFlareSeed;
  std::optional<float> m_fTransitionOffset;
  std::optional<CSelfShadowProjection> m_cSelfShadow;
  std::optional<std::string> m_strUserText;
};

std::vector<uint8_t> WriteSptTree(const SptTreeText& tree);
