#pragma once
// What the feature layer's managers reach through the application: the default font of their texts, the
// event camera of the dialogue boxes and the monster names the dialogues type.
#include "features/EventServices.h"
#include "features/FeatureText.h"

class IAbstractApplication;
class CPythonNonPlayer;

// The default font, when it is loaded and is a font.
CGraphicText* GetDefaultFeatureFont();

class CEventBoxServices : public IEventCamera {
 public:
  explicit CEventBoxServices(IAbstractApplication& application) : m_application(application) {}

  void SetEventCamera(const SEventCameraSetting& setting) override;
  void BlendEventCamera(const SEventCameraSetting& setting, float blendTime) override;
  void SetDefaultCamera() override;

 private:
  IAbstractApplication& m_application;
};

// The names of the monster table, for the dialogues' monster command.
class CMonsterTableNames : public IMonsterNames {
 public:
  explicit CMonsterTableNames(const CPythonNonPlayer& monsters) : m_monsters(monsters) {}
  bool FindMonsterName(uint32_t vnum, std::string* name) override;

 private:
  const CPythonNonPlayer& m_monsters;
};
