/*
 * Prefers the installed services and otherwise looks the minimap singleton up anew on each call,
 * so no pointer to it is kept here.
 */
#include "features/MiniMapServices.h"

#include "features/PythonMiniMap.h"

namespace {

IMiniMapServices* g_miniMapServices = nullptr;

}  // namespace

IMiniMapServices* GetMiniMapServices() {
  return g_miniMapServices ? g_miniMapServices : CPythonMiniMap::InstancePtr();
}

void SetMiniMapServices(IMiniMapServices* services) { g_miniMapServices = services; }
