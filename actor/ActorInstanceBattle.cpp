#include "actor/ActorInstance.h"

bool CActorInstance::IsInAttackMotion() const { return false; }
