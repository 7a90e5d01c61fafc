// Steps of the character that the affect, name and emotion layers fill in. Until they do, a character
// shows no level-up or damage numbers and has no text tail, and no pair of characters is at PVP or duel;
// its affect bits and duel mode are kept, so the queries that read them answer.
#include "character/InstanceBase.h"

void CInstanceBase::ShowLevelUpEffect() {}

void CInstanceBase::ShowSkillUpEffect() {}

void CInstanceBase::SetAffectFlagContainer(const CAffectFlagContainer& flags) {
  m_kAffectFlagContainer = flags;
}

void CInstanceBase::ClearAffects() { m_kAffectFlagContainer.Clear(); }

void CInstanceBase::UpdateDamageEffects() {}

void CInstanceBase::AttachTextTail() { m_isTextTail = true; }

void CInstanceBase::DetachTextTail() { m_isTextTail = false; }

void CInstanceBase::RefreshTextTail() {}

void CInstanceBase::InsertPVPKey(uint32_t, uint32_t) {}

void CInstanceBase::RemovePVPKey(uint32_t, uint32_t) {}

void CInstanceBase::SetDuelMode(uint32_t mode) { m_dwDuelMode = mode; }

bool CInstanceBase::FindDuelKey(uint32_t, uint32_t) { return false; }

bool CInstanceBase::IsPVPInstance(CInstanceBase&) { return m_dwDuelMode != 0; }
