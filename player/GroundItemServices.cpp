/*
 * Keeps the installed ground-item services in one unowned pointer and falls back to the
 * CPythonItem instance, looked up anew on each call.
 */
#include "player/GroundItemServices.h"

#include "player/PythonItem.h"

namespace {

IGroundItemServices* g_services = nullptr;

}  // namespace

IGroundItemServices* GetGroundItemServices() { return g_services ? g_services : CPythonItem::InstancePtr(); }

void SetGroundItemServices(IGroundItemServices* services) { g_services = services; }
