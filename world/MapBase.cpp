/*
 * Keeps the state shared by the map kinds and reads a map's property file, leaving streaming and
 * drawing to the derived class. SetName must come before LoadProperty, which builds its path from
 * the name. The environment record is borrowed, never freed here, and both setters store it before
 * they call the sky hook.
 */
#include "world/MapBase.h"

#include <map>
#include <vector>

#include "core/ErrorLog.h"
#include "resource/PackFiles.h"

CMapBase::CMapBase() { CMapBase::Clear(); }

CMapBase::~CMapBase() { CMapBase::Clear(); }

void CMapBase::Clear() {
  m_strName.clear();
  m_strParentMapName.clear();
  m_iType = MAPTYPE_NONE;
  mc_pEnvironmentData = nullptr;
  m_bReady = false;
}

void CMapBase::SetEnvironmentDataPtr(const TEnvironmentData* data) {
  mc_pEnvironmentData = data;
  RefreshEnvironmentSky();
}

void CMapBase::ResetEnvironmentDataPtr(const TEnvironmentData* data) {
  mc_pEnvironmentData = data;
  ApplyEnvironmentSky();
}

// On failure the parent name is empty and the kind keeps the value it had; Clear is what sets the
// kind back to none.
bool CMapBase::LoadProperty() {
  m_strParentMapName.clear();
  const std::string fileName = m_strName + "\\MapProperty.txt";
  std::map<std::string, std::vector<std::string>> keys;
  if (!ReadKeyedTokenFile(fileName.c_str(), keys)) {
    SysErrFormat("CMapBase::LoadProperty(FileName=%s) - LoadMultipleTextData ERROR File not found.",
                 fileName.c_str());
    return false;
  }
  const auto scriptType = keys.find("scripttype");
  if (scriptType == keys.end()) {
    SysErrFormat("CMapBase::LoadProperty(FileName=%s) - FIND 'scripttype' - FAILED", fileName.c_str());
    return false;
  }
  const auto mapType = keys.find("maptype");
  if (mapType == keys.end()) {
    SysErrFormat("CMapBase::LoadProperty(FileName=%s) - FIND 'maptype' - FAILED", fileName.c_str());
    return false;
  }
  // Checked before anything is stored, so a file of another script type changes neither the parent
  // name nor the kind.
  if (scriptType->second.empty() || scriptType->second.front() != "MapProperty") {
    SysErrFormat("CMapBase::LoadProperty(FileName=%s) - Resourse Type ERROR", fileName.c_str());
    return false;
  }
  // The parent is optional: a missing or empty entry leaves the name empty and is no error.
  const auto parent = keys.find("parentmapname");
  if (parent != keys.end() && !parent->second.empty()) m_strParentMapName = parent->second.front();
  // A map marked "Invalid" still loads as an outdoor map; any other word leaves the kind unset.
  if (!mapType->second.empty()) {
    const std::string& type = mapType->second.front();
    if (type == "Indoor")
      m_iType = MAPTYPE_INDOOR;
    else if (type == "Outdoor" || type == "Invalid")
      m_iType = MAPTYPE_OUTDOOR;
  }
  return true;
}
