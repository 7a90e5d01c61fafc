#include "actor/ActorInstance.h"

void CActorInstance::UpdateAttachedEffects() {}
void CActorInstance::UpdateDefendingSpheres() {}
void CActorInstance::UpdateWeaponTraces() {}
void CActorInstance::ClearAttachedEffects() {}
