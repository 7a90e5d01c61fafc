// Steps of the character that the battle, affect, name and emotion layers fill in. Until they do, a
// character collides with nothing, uses no skill, pushes no one, shows no select mark, level-up or damage
// numbers and has no text tail; its affect bits are kept, so the queries that read them answer.
#include "character/InstanceBase.h"

bool CInstanceBase::CheckInstanceCollision() { return false; }

void CInstanceBase::UseSkill(uint32_t, uint32_t, uint32_t, bool) {}

void CInstanceBase::PushOutOverlapping(CInstanceBase&, std::vector<CInstanceBase*>&) {}

void CInstanceBase::AttachSelectEffect() {}

void CInstanceBase::DetachSelectEffect() {}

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
