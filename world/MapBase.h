#pragma once
// What every map object has, whatever its kind: its folder name, its kind read from "MapProperty.txt",
// the parent map whose files it uses, whether loading has finished and the environment in force.
#include <string>

#include "render/Screen.h"
#include "world/MapCoordinates.h"

struct TEnvironmentData;

class CMapBase : public CScreen {
 public:
  enum EMapType { MAPTYPE_NONE = 0, MAPTYPE_INDOOR = 1, MAPTYPE_OUTDOOR = 2 };

  CMapBase();
  ~CMapBase() override;

  virtual void Clear();
  virtual bool Initialize() = 0;
  virtual bool Destroy() = 0;
  virtual bool Load(const TWorldPosition& position) = 0;
  // Cell streaming around the viewer.
  virtual bool UpdateLoad(const TWorldPosition& position) = 0;
  virtual void UpdateAreas(const TWorldPosition& position) = 0;
  virtual float GetHeight(float x, float y) = 0;
  virtual void Render() = 0;
  // Applies the environment's sky and lens-flare settings; the refresh rebuilds the sky box first.
  virtual void ApplyEnvironmentSky() = 0;
  virtual void RefreshEnvironmentSky() = 0;

  bool LoadProperty();

  void SetName(const std::string& name) { m_strName = name; }
  const std::string& GetName() const { return m_strName; }
  const std::string& GetParentMapName() const { return m_strParentMapName; }
  int GetType() const { return m_iType; }

  void SetReady() { m_bReady = true; }
  void ResetReady() { m_bReady = false; }
  bool IsReady() const { return m_bReady; }
  void RenderIfReady() {
    if (m_bReady) Render();
  }

  void SetEnvironmentDataPtr(const TEnvironmentData* data);
  void ResetEnvironmentDataPtr(const TEnvironmentData* data);
  const TEnvironmentData* GetEnvironmentDataPtr() const { return mc_pEnvironmentData; }
  // For the registry when it deletes the record in force.
  void ForgetEnvironmentDataPtr() { mc_pEnvironmentData = nullptr; }

 protected:
  int m_iType = MAPTYPE_NONE;
  std::string m_strName;
  std::string m_strParentMapName;
  bool m_bReady = false;
  const TEnvironmentData* mc_pEnvironmentData = nullptr;
};
