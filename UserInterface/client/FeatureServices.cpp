/*
 * The feature layer reaches the application through these small adapters. Camera requests are
 * first converted into the application's own setting type and then forwarded, while monster names
 * are read straight from the table given at construction.
 */
#include "UserInterface/client/FeatureServices.h"

#include "UserInterface/Locale.h"
#include "UserInterface/client/PythonApplication.h"
#include "character/PythonNonPlayer.h"
#include "resource/Resource.h"
#include "ui/FontTexture.h"

namespace {

IAbstractApplication::SCameraSetting ToApplication(const SEventCameraSetting& s) {
  IAbstractApplication::SCameraSetting out;
  out.target[0] = s.x;
  out.target[1] = s.y;
  out.target[2] = s.z;
  // From here the field names differ on the two sides: up, view and cross become the vertical,
  // front and lateral offsets.
  out.verticalOffset = s.up;
  out.frontOffset = s.view;
  out.lateralOffset = s.cross;
  out.rotation = s.rot;
  out.pitch = s.pitch;
  out.distance = s.distance;
  return out;
}

}  // namespace

CGraphicText* GetDefaultFeatureFont() {
  CResource* font = DefaultFont_GetResource();
  // static_cast checks nothing at run time, so the type test must come first; a missing resource
  // and one of another type both give null.
  if (!font || !font->CallOnIsType(CGraphicText::ClassTypeId())) return nullptr;
  return static_cast<CGraphicText*>(font);
}

void CEventBoxServices::SetEventCamera(const SEventCameraSetting& setting) {
  m_application.SetEventCamera(ToApplication(setting));
}

void CEventBoxServices::BlendEventCamera(const SEventCameraSetting& setting, float blendTime) {
  m_application.BlendEventCamera(ToApplication(setting), blendTime);
}

void CEventBoxServices::SetDefaultCamera() { m_application.SetDefaultCamera(); }

bool CMonsterTableNames::FindMonsterName(uint32_t vnum, std::string* name) {
  return m_monsters.FindMonsterName(vnum, name);
}
