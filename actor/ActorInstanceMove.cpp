#include "actor/ActorInstance.h"
