#include "UserInterface/NetworkGameLayer.h"

#include "UserInterface/client/GameLayer.h"

namespace {

INetworkGameLayer* g_installed = nullptr;

}  // namespace

INetworkGameLayer& GetNetworkGameLayer() {
  static CGameLayer empty{SGameLayerParts{}};
  return g_installed ? *g_installed : empty;
}

void SetNetworkGameLayer(INetworkGameLayer* layer) { g_installed = layer; }
