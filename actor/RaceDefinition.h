/*
 * Holds the record type that ties a race's appearance, motions and files together under plain
 * indices. Setup calls fill the maps, and const lookups then return pointers into them, with false
 * or null when an entry is missing. Motions lie three deep: a mode, a motion index within it, and
 * a list of weighted variants; MakeMotionKey packs that path into one number. The record owns its
 * mode records and motion data, while resources and attaching records are only referred to.
 */
#pragma once
// Everything the actors know about one race: its shapes and hairs with their texture replacements, the
// motions of each motion mode with the weights of their variants, combos and normal attacks, the bones
// parts attach to, attaching data, smoke effects, and the files of its base model, attribute data and
// tree. Filled from the race script (".msm"), the race's motion list and the script modules.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "actor/RaceData.h"
#include "core/Pool.h"

class CAttributeData;
class CRaceMotionData;
class CResource;

class CRaceData {
 public:
  static constexpr uint32_t PART_MAX_NUM = 6;
  static constexpr uint32_t SMOKE_NUM = 4;

  // One texture replacement: where a material uses the source file, the target file is meant to
  // take its place.
  struct SSkin {
    // Skins read from the race script have part 0; other parts come only from direct calls.
    int32_t m_ePart = 0;
    std::string m_stSrcFileName;  // "\" separators, the form the model's materials are compared in
    std::string m_stDstFileName;
  };

  // A model with its replacements, used for hairs and, under the name SShape, for body shapes too.
  // A shape with an empty model name relies on the race's base model.
  struct SHair {
    std::string m_stModelFileName;
    std::vector<SSkin> m_kVct_kSkin;
  };
  using SShape = SHair;

  struct SMotion {
    // Weight of this variant among those of the same motion.
    uint8_t byPercentage = 0;
    CResource* pMotion = nullptr;  // the animation file's model resource
    CRaceMotionData* pMotionData = nullptr;  // owned by the race data
  };

  // The motions of one mode by motion index. A variant's place in its vector is the sub index used
  // in motion keys, so the order of registration matters.
  struct SMotionModeData {
    virtual ~SMotionModeData() = default;
    uint16_t wMotionModeIndex = 0;
    std::map<uint16_t, std::vector<SMotion>> motionVectorMap;
  };
  using TMotionModeDataMap = std::map<uint16_t, SMotionModeData*>;
  using TMotionModeDataIterator = TMotionModeDataMap::const_iterator;

  CRaceData();
  virtual ~CRaceData();
  // A copy would share the owned mode records and motion data, and both destructors would then
  // release them.
  CRaceData(const CRaceData&) = delete;
  CRaceData& operator=(const CRaceData&) = delete;

  static CRaceData* New();
  static void Delete(CRaceData* data);
  static void ClearPools();

  void SetRace(uint32_t raceIndex) { m_dwRaceIndex = raceIndex; }
  uint32_t GetRace() const { return m_dwRaceIndex; }
  bool LoadRaceData(const char* path);
  void Destroy();

  void SetShapeModel(uint32_t shapeIndex, const char* modelFileName);
  void AppendShapeSkin(uint32_t shapeIndex, uint32_t partIndex, const char* source, const char* target);
  void RegisterHair(uint32_t hairIndex, uint32_t partIndex, const char* model, const char* source,
                    const char* target);
  void RegisterAttachingBoneName(uint32_t partIndex, const char* boneName);

  void RegisterMotionMode(uint16_t motionMode);
  CResource* RegisterMotionData(uint16_t motionMode, uint16_t motionIndex, const char* fileName,
                                uint8_t percentage = 100);
  CResource* RegisterMotion(CRaceMotionData* data, uint16_t motionMode, uint16_t motionIndex,
                            const char* fileName, uint8_t percentage);
  bool SetMotionRandomWeight(uint16_t motionMode, uint16_t motionIndex, uint16_t subIndex, uint8_t percentage);
  void RegisterNormalAttack(uint16_t motionMode, uint16_t motionIndex);
  void ReserveComboAttack(uint16_t motionMode, uint16_t comboType, uint32_t count);
  void RegisterCombo(uint16_t motionMode, uint16_t comboType, uint32_t step, uint16_t motionIndex);

  bool GetMotionModeDataPointer(uint16_t motionMode, const SMotionModeData** data) const;
  bool CreateMotionModeIterator(TMotionModeDataIterator& it) const;
  bool NextMotionModeIterator(TMotionModeDataIterator& it) const;
  bool GetMotionVectorPointer(uint16_t motionMode, uint16_t motionIndex, const std::vector<SMotion>** motions) const;
  bool GetMotionKey(uint16_t motionMode, uint16_t motionIndex, uint32_t* key) const;
  bool GetMotionDataPointer(uint16_t motionMode, uint16_t motionIndex, uint16_t subIndex,
                            CRaceMotionData** data) const;
  bool GetMotionDataPointer(uint32_t motionKey, CRaceMotionData** data) const;
  bool GetNormalAttackIndex(uint16_t motionMode, uint16_t* motionIndex) const;
  bool GetComboDataPointer(uint16_t motionMode, uint16_t comboType, const std::vector<uint32_t>** combo) const;

  const SShape* GetShapeDataPointer(uint32_t shapeIndex) const;
  const SHair* GetHairDataPointer(uint32_t hairIndex) const;
  bool GetAttachingBoneName(uint32_t partIndex, const char** boneName) const;
  uint32_t GetAttachingDataCount() const { return static_cast<uint32_t>(m_AttachingDataVector.size()); }
  bool GetAttachingDataPointer(uint32_t index, const NRaceData::SAttachingData** data) const;
  uint32_t GetSmokeEffectID(uint32_t smoke) const;
  const std::string& GetSmokeBoneName() const { return m_strSmokeBoneName; }

  const std::string& GetBaseModelFileName() const { return m_strBaseModelFileName; }
  CResource* GetBaseModelThing();
  CResource* GetLODModelThing();
  CAttributeData* GetAttributeDataPointer() const;
  bool IsTree() const { return !m_strTreeFileName.empty(); }
  const std::string& GetTreeFileName() const { return m_strTreeFileName; }
  const std::string& GetMotionListFileName() const { return m_strMotionListFileName; }

  // Requests the files of one appearance and tells whether they are all loaded.
  bool PrepareForScene(uint32_t shapeIndex, uint32_t hairIndex, uint8_t priority, uint16_t motionMode,
                       bool allMotions);

  // The file of a model's level of detail (1 to 3): the name without its extension + "_lod_%.2u.gr2".
  static std::string MakeLODFileName(const std::string& modelFileName, uint32_t level);
  // Packs mode, motion and sub index into 8, 16 and 8 bits: mode 2, motion 5, sub index 1 give
  // 0x02000501. The mode has to fit in 8 bits to survive the round trip.
  static uint32_t MakeMotionKey(uint16_t motionMode, uint16_t motionIndex, uint8_t subIndex = 0) {
    return uint32_t(uint8_t(motionMode)) << 24 | uint32_t(motionIndex) << 8 | subIndex;
  }

 private:
  void Initialize();
  void LoadShapes(CTextFileLoader& loader);
  void LoadHairs(CTextFileLoader& loader);

  uint32_t m_dwRaceIndex = 0;
  // One effect id per smoke stage; 0 means the stage has no effect.
  uint32_t m_adwSmokeEffectID[SMOKE_NUM] = {};
  // This pointer and the next are caches filled by their getters on first use, and Destroy sets
  // them back to null.
  CResource* m_pBaseModelThing = nullptr;
  CResource* m_pLODModelThing = nullptr;
  std::string m_strBaseModelFileName;
  std::string m_strTreeFileName;
  std::string m_strAttributeFileName;
  std::string m_strMotionListFileName;
  std::string m_strSmokeBoneName;
  // The mode records come from g_motionModeDataPool and go back to it in Destroy.
  TMotionModeDataMap m_pMotionModes;
  std::map<uint32_t, std::string> m_AttachingBoneNameMap;
  // Keyed by mode in the upper 16 bits and combo type in the lower; each value lists the motion
  // indices of the combo's steps.
  std::map<uint32_t, std::vector<uint32_t>> m_ComboAttackDataMap;
  // From motion mode to the motion index of its normal attack.
  std::map<uint16_t, uint16_t> m_NormalAttackIndexMap;
  std::map<uint32_t, SHair> m_kMap_dwHairKey_kHair;
  std::map<uint32_t, SShape> m_kMap_dwShapeKey_kShape;
  // The records are held by value, but the data they point to belongs to the NRaceData pools, so
  // clearing this vector frees none of it.
  std::vector<NRaceData::SAttachingData> m_AttachingDataVector;
};

extern CDynamicPool<CRaceData> g_raceDataPool;
extern CDynamicPool<CRaceData::SMotionModeData> g_motionModeDataPool;
