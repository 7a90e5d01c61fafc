#pragma once
// The public face of the tree kit. One object is either a tree, which owns the records of one tree type,
// or an engine instance, which borrows a tree's records and keeps only a position and a level of detail.
// Every failing operation leaves a text for GetLastErrorText and the object usable. Class-wide state
// (camera, wind time, wind matrices, lights, switches, error text) is shared by every tree without locks:
// the kit runs on one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct STreeRecords;

class CSpeedTreeRT {
 public:
  // Geometry request bits.
  enum EGeometry : uint32_t {
    BRANCH_GEOMETRY = 1,
    FROND_GEOMETRY = 2,
    LEAF_GEOMETRY = 4,
    BILLBOARD_GEOMETRY = 8,
    SIMPLE_BILLBOARD_OVERRIDE = 16,
    ALL_GEOMETRY = 15,
  };
  enum ECollisionType : int32_t { CO_SPHERE = 0, CO_CYLINDER = 1, CO_BOX = 2 };

  // Branches or fronds: the strips of one level and the vertex arrays shared by every level.
  struct SIndexedBlock {
    int32_t m_nDiscreteLodLevel = -1;
    uint16_t m_usNumStrips = 0;
    const uint16_t* m_pStripLengths = nullptr;
    const uint16_t* const* m_pStrips = nullptr;
    uint16_t m_usVertexCount = 0;
    const uint32_t* m_pColors = nullptr;
    const float* m_pNormals = nullptr;
    const float* m_pBinormals = nullptr;
    const float* m_pTangents = nullptr;
    const float* m_pCoords = nullptr;
    const float* m_pTexCoords0 = nullptr;
    const float* m_pTexCoords1 = nullptr;
    const float* m_pWindWeights = nullptr;
    const uint8_t* m_pWindMatrixIndices = nullptr;
    float m_fAlphaTestValue = -1.0f;
  };

  // The leaf cards of one level, turned towards the camera.
  struct SLeafBlock {
    bool m_bIsActive = false;
    float m_fAlphaTestValue = -1.0f;
    int32_t m_nDiscreteLodLevel = -1;
    uint16_t m_usLeafCount = 0;
    const float* m_pCenterCoords = nullptr;           // 3 per card
    const float* const* m_pLeafMapTexCoords = nullptr;  // per card: 4 corners x 2
    const float* const* m_pLeafMapCoords = nullptr;     // per card: 4 corners x 4, offsets from the centre
    const uint32_t* m_pColors = nullptr;              // per card
  };

  struct SBillboardBlock {
    bool m_bIsActive = false;
    const float* m_pTexCoords = nullptr;  // 4 corners x 2
    const float* m_pCoords = nullptr;     // 4 corners x 3, relative to the tree position
    float m_fAlphaTestValue = -1.0f;
  };

  struct SGeometryRecord {
    SIndexedBlock m_sBranches;
    SIndexedBlock m_sFronds;
    SLeafBlock m_sLeaves0;
    SLeafBlock m_sLeaves1;
    SBillboardBlock m_sBillboard0;
    SBillboardBlock m_sBillboard1;
    SBillboardBlock m_sHorizontalBillboard;
  };

  // Texture names of a computed tree; the texts belong to the tree.
  struct STextureNames {
    const char* m_pBranchTextureFilename = nullptr;
    uint32_t m_uiNumLeafTextures = 0;
    std::vector<const char*> m_pLeafTextureFilenames;
    uint32_t m_uiNumFrondTextures = 0;
    std::vector<const char*> m_pFrondTextureFilenames;
    const char* m_pCompositeFilename = nullptr;
    const char* m_pSelfShadowFilename = nullptr;
  };

  struct SFade {
    int32_t m_nIndex1;
    float m_fAlpha1;
    int32_t m_nIndex2;
    float m_fAlpha2;
  };

  CSpeedTreeRT();
  ~CSpeedTreeRT();
  CSpeedTreeRT(const CSpeedTreeRT&) = delete;
  CSpeedTreeRT& operator=(const CSpeedTreeRT&) = delete;

  bool LoadTree(const char* path);
  bool LoadTree(const uint8_t* data, int32_t size);
  bool Compute(const float* transform = nullptr, uint32_t seed = 1, bool compositeStrips = true);
  CSpeedTreeRT* MakeInstance();
  bool DeleteTransientData();
  bool IsComputed() const;

  void GetGeometry(SGeometryRecord& record, uint32_t mask = ALL_GEOMETRY, int16_t branchLevel = -1,
                   int16_t frondLevel = -1, int16_t leafLevel = -1);
  void GetTextures(STextureNames& names);
  void GetBoundingBox(float* box) const;
  uint16_t GetBranchLodCount() const;
  uint16_t GetFrondLodCount() const;
  uint16_t GetLeafLodCount() const;
  uint32_t GetCollisionObjectCount() const;
  void GetCollisionObject(uint32_t index, int32_t& type, float* position, float* dimensions) const;
  const float* GetPosition() const;
  void SetPosition(float x, float y, float z);

  float GetLodLevel() const;
  void SetLodLevel(float level);
  void SetLodLimits(float nearDistance, float farDistance);
  void ComputeLodLevel();
  int32_t GetDiscreteBranchLod(float lod = -1.0f) const;
  int32_t GetDiscreteFrondLod(float lod = -1.0f) const;
  int32_t GetDiscreteLeafLod(float lod = -1.0f) const;

  void SetBranchLightingMethod(int32_t method);
  void SetLeafLightingMethod(int32_t method);
  void SetFrondLightingMethod(int32_t method);
  void SetBranchWindMethod(int32_t method);
  void SetFrondWindMethod(int32_t method);
  void SetLeafWindMethod(int32_t method);
  void SetNumLeafRockingGroups(int32_t count);
  void SetLeafRockingState(bool on);
  void SetTreeSize(float size, float variance = 0.0f);
  float SetWindStrength(float strength, float previous = -1.0f, float phase = -1.0f);
  void SetLocalMatrices(uint32_t first, uint32_t count);

  // The records this tree reads; shared with its instances.
  STreeRecords& Records();
  const STreeRecords& Records() const;

  static SFade ComputeFade(float lod, int32_t levels, float width, float offset, float exponent, float baseAlpha);

  static const char* GetLastErrorText();
  static void SetError(const std::string& text);
  static void SetNumWindMatrices(uint16_t count);
  static void SetTime(float time);
  static void SetCamera(const float* position, const float* direction);
  static void SetLightAttributes(uint32_t light, const float values[16]);
  static void SetLightEnabled(uint32_t light, bool on);
  static void SetTextureCoordFlip(bool on);
  static void SetFadeToBillboard(bool on);
  static void NotifyAllTreesOfEvent(int event);
  // Trees (not instances) alive, and every object alive.
  static size_t GetTreeCount();
  static size_t GetObjectCount();

 private:
  struct SShared;
  struct SInstance {
    CSpeedTreeRT* m_pSource;
    float m_afPosition[3];
    float m_fLodLevel;
  };
  explicit CSpeedTreeRT(CSpeedTreeRT* source);
  bool RefuseAfterCompute(const char* operation);
  bool FadeToBillboardActive() const;
  void FillIndexed(SIndexedBlock& block, bool fronds, int16_t overrideLevel);
  void FillLeaves(SGeometryRecord& record, int16_t overrideLevel);
  void FillBillboards(SGeometryRecord& record, uint32_t mask);
  void OnEvent(int event);

  SShared* m_pShared = nullptr;
  std::unique_ptr<SInstance> m_pInstance;
};
