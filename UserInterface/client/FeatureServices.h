#pragma once
// What the feature layer's managers reach through the application: the default font of their texts, the
// event camera of the dialogue boxes and the packet senders of the player's answers (the game layer's
// senders, recorded until the game protocol sends them).
#include "features/EventServices.h"
#include "features/FeatureText.h"

class IAbstractApplication;

// The default font, when it is loaded and is a font.
CGraphicText* GetDefaultFeatureFont();

class CEventBoxServices : public IEventCamera, public IScriptPacketSenders {
 public:
  explicit CEventBoxServices(IAbstractApplication& application) : m_application(application) {}

  void SetEventCamera(const SEventCameraSetting& setting) override;
  void BlendEventCamera(const SEventCameraSetting& setting, float blendTime) override;
  void SetDefaultCamera() override;
  bool SendScriptAnswerPacket(uint8_t answer) override;
  bool SendScriptButtonPacket(uint32_t index) override;

 private:
  IAbstractApplication& m_application;
};
