#include "actor/ActorInstance.h"

void CActorInstance::ProcessMotionEvents() {}
void CActorInstance::PlayMotionSounds(bool) {}
