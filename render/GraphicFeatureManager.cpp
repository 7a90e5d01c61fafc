/*
 * Decides whether an optional rendering feature may run, and remembers which ones could not.
 * Settings lines come in through LoadConfigValue, after which ValidateConfig judges them by the
 * version seen among them. SetCapabilities supplies the adapter's limits; until then requests for
 * enabled features fall back. RequestResource then combines the player's switch, those limits and
 * the caller's own result. A feature that has fallen back stays off until ClearFallback,
 * SetCapabilities or ResetToDefaults forgets it.
 */
#include "render/GraphicFeatureManager.h"

#include <strings.h>

#include <cstdlib>

#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"

namespace {

// What a feature needs from the adapter, its settings key and its switch value when no usable
// settings exist.
struct SResourceRow {
  const char* name;
  const char* configKey;
  uint32_t minTextureSize;
  bool needsSceneTarget;
  int32_t defaultEnabled;
};

// Rows are looked up by the RESOURCE_ enumerators, so their order must match the enum in the
// header.
constexpr SResourceRow kResources[CGraphicFeatureManager::RESOURCE_COUNT] = {
    {"shadows", "GRAPHICS_RESOURCE_SHADOWS", 1024, true, 1},
    {"water", "GRAPHICS_RESOURCE_WATER", 512, false, 0},
    {"effects", "GRAPHICS_RESOURCE_EFFECTS", 512, false, 0},
    {"vegetation", "GRAPHICS_RESOURCE_VEGETATION", 512, false, 0},
    {"post_process", "GRAPHICS_RESOURCE_POST_PROCESS", 512, true, 0},
    {"death_camera", "GRAPHICS_RESOURCE_DEATH_CAMERA", 512, true, 1},
    {"underwater_camera", "GRAPHICS_RESOURCE_UNDERWATER_CAMERA", 512, true, 1},
    {"water_bubbles", "GRAPHICS_RESOURCE_WATER_BUBBLES", 512, true, 1},
    {"terrain_normal", "GRAPHICS_RESOURCE_TERRAIN_NORMAL", 2048, false, 0},
    {"terrain_specular", "GRAPHICS_RESOURCE_TERRAIN_SPECULAR", 2048, false, 0},
};

// The one process-wide instance; it exists before start-up reads the settings file.
CGraphicFeatureManager s_graphicFeatureManager;

}  // namespace

CGraphicFeatureManager::CGraphicFeatureManager() {
  // The switch and counter arrays have no initialisers of their own; this call fills them.
  ResetToDefaults();
  m_caps = SCapabilities{};
  m_capsLogged = false;
}

CGraphicFeatureManager::~CGraphicFeatureManager() = default;

void CGraphicFeatureManager::SetCapabilities(uint32_t maxTextureSize, bool sceneTargetSupported) {
  m_caps.known = true;
  m_caps.largeTextures = maxTextureSize >= 512;
  m_caps.value1280a = 1280;
  m_caps.value1280b = 1280;
  m_caps.maxTextureSize = maxTextureSize;
  m_caps.maxTextureSize2 = maxTextureSize;
  m_caps.value16 = 16;
  m_caps.sceneTarget = sceneTargetSupported;

  // New limits make old verdicts void, so fallbacks and their counts are forgotten and features
  // can be requested again. The player's switches are left alone.
  m_fallenBack.clear();
  for (int32_t i = 0; i < RESOURCE_COUNT; ++i) {
    m_active[i] = 0;
    m_resourceFallbackCount[i] = 0;
  }
  m_fallbackCount = 0;

  // Later calls update the limits without logging them again.
  if (!m_capsLogged) {
    LogFormat("GRAPHICS_CAPS BGFX maxTexture=%lu sceneTarget=%d\n",
              static_cast<unsigned long>(maxTextureSize), sceneTargetSupported ? 1 : 0);
    m_capsLogged = true;
  }
}

void CGraphicFeatureManager::ResetToDefaults() {
  // The adapter's capabilities are not settings and survive this reset.
  m_configVersion = 0;
  m_versionSeen = false;
  m_fallenBack.clear();
  m_fallbackCount = 0;
  for (int32_t i = 0; i < RESOURCE_COUNT; ++i) {
    m_resourceFallbackCount[i] = 0;
    m_active[i] = 0;
    m_enabled[i] = kResources[i].defaultEnabled;
  }
}

void CGraphicFeatureManager::LoadConfigValue(const char* key, const char* value) {
  if (!key || !value) return;
  if (strcasecmp(key, "GRAPHICS_CONFIG_VERSION") == 0) {
    // The version is just noted here; ValidateConfig acts on it once the lines are in, so the
    // order of lines in the file does not matter.
    m_configVersion = ClampToInt32(std::strtol(value, nullptr, 10));
    m_versionSeen = true;
    return;
  }
  if (strcasecmp(key, "GRAPHICS_MODE") == 0) return;  // written by older clients; the mode is fixed now
  for (int32_t i = 0; i < RESOURCE_COUNT; ++i) {
    if (strcasecmp(key, kResources[i].configKey) == 0) {
      // Text that is not a number parses as 0 and so switches the feature off. Unknown keys fall
      // through the loop without effect.
      SetResourceEnabled(i, ClampToInt32(std::strtol(value, nullptr, 10)));
      return;
    }
  }
}

void CGraphicFeatureManager::ValidateConfig() {
  if (!m_versionSeen) {
    // A file from before the switches were versioned: its resource lines are not trusted.
    ResetToDefaults();
    return;
  }
  if (m_configVersion == 1) {
    // Version 1 files keep their other switches, but shadows are turned on whatever the file said.
    m_enabled[RESOURCE_SHADOWS] = 1;
    return;
  }
  if (m_configVersion == CONFIG_VERSION) return;
  SysErrFormat("GRAPHICS_CONFIG invalid version=%d expected=%d; using resource defaults", m_configVersion,
               CONFIG_VERSION);
  ResetToDefaults();
}

void CGraphicFeatureManager::SaveConfig(FILE* file) const {
  if (!file) return;
  // Writes the current version and not the one that was read, so the next load takes the switches
  // as they are.
  fprintf(file, "GRAPHICS_CONFIG_VERSION\t%d\n", CONFIG_VERSION);
  for (int32_t i = 0; i < RESOURCE_COUNT; ++i)
    fprintf(file, "%s\t%d\n", kResources[i].configKey, m_enabled[i]);
}

bool CGraphicFeatureManager::FindResource(const char* name, int32_t* outIndex) {
  if (!name || !outIndex) return false;
  for (int32_t i = 0; i < RESOURCE_COUNT; ++i) {
    if (strcasecmp(name, kResources[i].name) == 0) {
      *outIndex = i;
      return true;
    }
  }
  return false;
}

const char* CGraphicFeatureManager::GetResourceName(int32_t index) {
  return IsValidIndex(index) ? kResources[index].name : "unknown";
}

bool CGraphicFeatureManager::SetResourceEnabled(int32_t index, int32_t value) {
  if (!IsValidIndex(index)) return false;
  // Anything other than 1 counts as off: a stored 2 becomes 0.
  m_enabled[index] = value == 1 ? 1 : 0;
  return true;
}

int32_t CGraphicFeatureManager::GetResourceMode(int32_t index) const {
  return IsValidIndex(index) ? m_enabled[index] : 0;
}

bool CGraphicFeatureManager::IsResourceEnabled(int32_t index) const {
  return IsValidIndex(index) && m_enabled[index] == 1;
}

int32_t CGraphicFeatureManager::GetResourceActive(int32_t index) const {
  return IsValidIndex(index) ? m_active[index] : 0;
}

uint32_t CGraphicFeatureManager::GetResourceFallbackCount(int32_t index) const {
  return IsValidIndex(index) ? m_resourceFallbackCount[index] : 0;
}

bool CGraphicFeatureManager::CheckResourceCaps(int32_t index, const char** outReason) const {
  auto fail = [outReason](const char* reason) {
    if (outReason) *outReason = reason;
    return false;
  };
  // Cleared first, so a null reason goes with success. The reasons are string literals and need no
  // freeing.
  if (outReason) *outReason = nullptr;
  if (!IsValidIndex(index)) return fail("invalid resource");
  if (!m_caps.known) return fail("GPU capabilities not detected");
  // The index has been checked by now, so the row lookup is in range. With a 1024 limit and a
  // scene target, shadows pass (1024 needed) but terrain_normal fails (2048 needed).
  const SResourceRow& row = kResources[index];
  if (row.needsSceneTarget && !m_caps.sceneTarget) return fail("BGFX color/depth render target unsupported");
  if (m_caps.maxTextureSize < row.minTextureSize || m_caps.maxTextureSize2 < row.minTextureSize)
    return fail("maximum texture size below minimum");
  return true;
}

bool CGraphicFeatureManager::RequestResource(int32_t index, bool available, const char* reason) {
  if (!IsValidIndex(index)) return false;
  // A feature the player switched off is not a fallback, so nothing is recorded or counted.
  if (m_enabled[index] != 1) {
    m_active[index] = 0;
    return false;
  }

  const char* capsReason = nullptr;
  const bool fellBackBefore = m_fallenBack.count(kResources[index].name) != 0;
  // An earlier fallback is tested first and keeps the feature off even if this request would
  // succeed, so it does not flicker between two looks.
  if (!fellBackBefore && CheckResourceCaps(index, &capsReason) && available) {
    m_active[index] = 1;
    return true;
  }

  m_active[index] = 0;
  // A request that gives no reason of its own falls back for the adapter's.
  RecordFallback(index, reason && *reason ? reason : capsReason);
  return false;
}

void CGraphicFeatureManager::RecordFallback(int32_t index, const char* reason) {
  if (!IsValidIndex(index)) return;
  // The insert fails for a feature already in the set, so repeated requests neither raise the
  // counts nor fill the log.
  if (!m_fallenBack.insert(kResources[index].name).second) return;
  ++m_fallbackCount;
  ++m_resourceFallbackCount[index];
  SysErrFormat("GRAPHICS_FALLBACK resource=%s mode=Original reason=%s", kResources[index].name,
               reason ? reason : "enhanced resource unavailable");
}

void CGraphicFeatureManager::ClearFallback(int32_t index) {
  if (!IsValidIndex(index)) return;
  // Allows a new attempt. The counts stay, so a feature that falls back again after this is
  // counted twice.
  m_fallenBack.erase(kResources[index].name);
  m_active[index] = 0;
}
