/*
 * Keeps switches, running state and fallback counts in parallel arrays with one slot per feature.
 * Settings are loaded and then validated, capabilities are set, and features are requested after
 * that. The query methods accept a bad index and answer with a neutral value such as 0 or false.
 */
#pragma once
// Switches of the optional ("enhanced") rendering features: what the player enabled, what actually ran,
// and which features fell back to the plain look because the adapter or their own set-up could not
// run them. The switches are saved as tagged lines of the client settings file.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/Singleton.h"

class CGraphicFeatureManager : public CSingleton<CGraphicFeatureManager> {
 public:
  // These values index the arrays below and the resource table in the source file; a new feature
  // needs a row at the same position there. RESOURCE_COUNT has to stay last.
  enum : int32_t {
    RESOURCE_SHADOWS,
    RESOURCE_WATER,
    RESOURCE_EFFECTS,
    RESOURCE_VEGETATION,
    RESOURCE_POST_PROCESS,
    RESOURCE_DEATH_CAMERA,
    RESOURCE_UNDERWATER_CAMERA,
    RESOURCE_WATER_BUBBLES,
    RESOURCE_TERRAIN_NORMAL,
    RESOURCE_TERRAIN_SPECULAR,
    RESOURCE_COUNT,
  };
  // Written by SaveConfig. ValidateConfig accepts this version and converts version 1; other
  // numbers lead back to the defaults.
  static constexpr int32_t CONFIG_VERSION = 2;

  struct SCapabilities {
    // False until SetCapabilities runs; until then the capability check fails.
    bool known = false;
    bool largeTextures = false;
    uint32_t value1280a = 0;
    uint32_t value1280b = 0;
    uint32_t maxTextureSize = 0;
    uint32_t maxTextureSize2 = 0;
    uint32_t value16 = 0;
    bool sceneTarget = false;
  };

  CGraphicFeatureManager();
  ~CGraphicFeatureManager() override;

  void SetCapabilities(uint32_t maxTextureSize, bool sceneTargetSupported);
  void ResetToDefaults();
  void LoadConfigValue(const char* key, const char* value);
  void ValidateConfig();
  void SaveConfig(FILE* file) const;

  static bool FindResource(const char* name, int32_t* outIndex);
  static const char* GetResourceName(int32_t index);

  bool SetResourceEnabled(int32_t index, int32_t value);
  int32_t GetResourceMode(int32_t index) const;
  bool IsResourceEnabled(int32_t index) const;
  int32_t GetResourceActive(int32_t index) const;
  uint32_t GetResourceFallbackCount(int32_t index) const;
  uint32_t GetFallbackCount() const { return m_fallbackCount; }
  const SCapabilities& GetCapabilities() const { return m_caps; }
  // The mode is fixed, so the setter ignores its argument.
  int32_t GetGraphicsMode() const { return 1; }
  void SetGraphicsMode(int32_t) {}

  bool CheckResourceCaps(int32_t index, const char** outReason = nullptr) const;
  bool RequestResource(int32_t index, bool available, const char* reason);
  void RecordFallback(int32_t index, const char* reason);
  void ClearFallback(int32_t index);

 private:
  static bool IsValidIndex(int32_t index) { return index >= 0 && index < RESOURCE_COUNT; }

  // The player's switch, 0 or 1, which is what gets saved.
  int32_t m_enabled[RESOURCE_COUNT];
  // Result of the latest request: 1 if the feature was allowed to run.
  int32_t m_active[RESOURCE_COUNT];
  int32_t m_configVersion = 0;
  // Tells a file without a version line from one that states version 0.
  bool m_versionSeen = false;
  SCapabilities m_caps;
  // Names of features held off after a failure. Membership also limits logging and counting to
  // once per failure.
  std::set<std::string> m_fallenBack;
  uint32_t m_fallbackCount = 0;
  uint32_t m_resourceFallbackCount[RESOURCE_COUNT];
  bool m_capsLogged = false;
};
