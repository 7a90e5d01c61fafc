#include "UserInterface/NetworkGameLayer.h"

#include "UserInterface/client/GameLayer.h"

namespace {

INetworkGameLayer* g_installed = nullptr;

}  // namespace

INetworkGameLayer& GetNetworkGameLayer() {
  // Asked by nearly every packet handler: the installed layer is returned before the guarded static.
  if (g_installed) return *g_installed;
  static CGameLayer empty{SGameLayerParts{}};
  return empty;
}

void SetNetworkGameLayer(INetworkGameLayer* layer) { g_installed = layer; }
