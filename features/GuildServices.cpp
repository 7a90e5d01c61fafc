/*
 * Holds the single installed guild services pointer, which it does not own.
 */
#include "features/GuildServices.h"

namespace {
IGuildServices* g_services = nullptr;
}

IGuildServices* GetGuildServices() { return g_services; }
void SetGuildServices(IGuildServices* services) { g_services = services; }
