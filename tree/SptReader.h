#pragma once
// Tree files (".spt"): a little-endian stream of tokens and values that fills the records of one tree
// type. The reader checks every read against the end of the bytes and every count against what can follow.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tree/FrondEngine.h"
#include "tree/IndexedGeometry.h"
#include "tree/LeafGeometry.h"
#include "tree/Lighting.h"
#include "tree/SelfShadow.h"
#include "tree/TreeEngine.h"
#include "tree/Wind.h"

// The tree kit's one exception: "message [system text]", the brackets empty unless asked for.
class DizFileError : public std::runtime_error {
 public:
  explicit DizFileError(const std::string& message, bool withSystemError = false);
};

class CSptReader {
 public:
  CSptReader(const void* data, size_t size);
  bool AtEnd() const { return static_cast<size_t>(m_nPos) >= m_vBytes.size(); }
  size_t Remaining() const { return AtEnd() ? 0 : m_vBytes.size() - static_cast<size_t>(m_nPos); }
  int32_t ReadToken() { return ReadInt(); }
  int32_t ReadInt();
  int32_t PeekInt() const;
  float ReadFloat();
  bool ReadBool();
  uint8_t ReadByte();
  void ReadTriple(float out[3]);
  std::string ReadString();
  int32_t ReadWideInt();
  // A count n whose records take at least minBytes each: throws the message when n is negative or more
  // than the remaining bytes can hold.
  int32_t ReadCount(int minBytes, const char* message);

 private:
  const uint8_t* Take(size_t n);
  std::vector<uint8_t> m_vBytes;
  int32_t m_nPos = 0;
};

struct CTextureCoordTable {
  std::vector<float> m_vLeafCoords;
  std::vector<float> m_vBillboardCoords;
  std::vector<float> m_vFrondCoords;
  std::string m_strComposite;
  bool m_bHorizontalBillboard = false;
  bool m_b360Billboards = false;
  float m_afSelfShadowCoords[8] = {1, 1, 0, 1, 0, 0, 1, 0};
};

struct CCollisionObject {
  int32_t m_nType = 0;
  float m_afPosition[3] = {0, 0, 0};
  float m_afDimensions[3] = {0, 0, 0};
};

// The records of one tree type, as a file fills them and as the computation turns them into geometry.
struct STreeRecords {
  STreeRecords();
  STreeRecords(const STreeRecords&) = delete;
  STreeRecords& operator=(const STreeRecords&) = delete;

  CWindSettings m_cWind;
  CIndexedGeometry m_cBranchGeometry;
  CIndexedGeometry m_cFrondGeometry;
  CTreeEngine m_cEngine;
  CLeafGeometry m_cLeafGeometry;
  CLightingInfo m_cLighting;
  CFrondEngine m_cFrondEngine;
  int32_t m_nTransitionMode = 1;
  float m_fTransitionWidth = 0.07f;
  float m_fTransitionExponent = 0.7f;
  float m_fLeafSizeStep = 0.5f;
  float m_fTransitionOffset = 0.0f;
  std::unique_ptr<CTextureCoordTable> m_pTexCoords;
  std::unique_ptr<std::vector<CCollisionObject>> m_pCollision;
  std::unique_ptr<CSelfShadowProjection> m_pSelfShadow;
  std::optional<std::string> m_strUserText;
  int32_t m_nWindLevel = -1;
  int32_t m_nFirstFrondLevel = -1;
  // After computing.
  bool m_bComputed = false;
  CRegion m_cBox;
  float m_fBillboardWidth = 1.0f;
  float m_afHorizontalQuad[12] = {};
  uint16_t m_nFrondLodCount = 0;
};

std::string ReduceTextureName(const std::string& name);

bool ParseSptFile(CTreeEngine& engine, CSptReader& reader);
// Reads the main part and the trailer blocks; applies the post-load rules. Throws DizFileError.
void LoadSptRecords(STreeRecords& tree, const void* data, size_t size);

// Builds the geometry of a loaded tree once: skeleton, fronds, leaves, static lighting, wind settings,
// texture coordinates, joined strips, placement, bounds, self-shadow and the horizontal billboard.
void ComputeTreeRecords(STreeRecords& tree, const CTransform* transform, uint32_t seed, bool compositeStrips);
